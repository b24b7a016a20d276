#include "transfer/curlsession_p.h"

#include "transfer/davpropfind.h"
#include "transfer/remoteurl.h"

#include <cstdio>

#include <sys/types.h>

namespace {

// HTTPS (WebDAV): Connect is OPTIONS on the base folder, Size a PROPFIND, Upload a PUT
// (ranged in the farm's Content-Range form when resumed), missing folders made with
// MKCOL, downloads as GET with a Range.
class CurlHttpsSession : public CurlSession
{
public:
    using CurlSession::CurlSession;
    ~CurlHttpsSession() override { freeHeaders(); }

protected:
    TransferError protocolRefusal() const override { return caFileRefusal(); }
    void setProtocolOptions(Operation operation, const TransferRequest *request, qint64 size,
                            qint64 offset) override;
    // An answer outside 200..299 fails the operation that libcurl finished.
    void checkAnswer(TransferResult *result, const QString &remotePath) override;
    qint64 answeredSize() const override { return DavPropfind::contentLength(responseBody); }
    bool takesCallerOffset(const TransferRequest &request) const override
    {
        return request.resumeOffset >= 0;
    }
    TransferResult sendFile(const QByteArray &url, const TransferRequest &request,
                            TransferCallback *callback, qint64 size, qint64 offset) override;
    bool takesQuery() const override { return true; }
    // The answer's status is looked at with its first body bytes. An error page never
    // reaches the local file, and a 200 to a ranged request (the range ignored) writes
    // the file again from 0.
    void beginDownload() override { bodyChecked = false; }
    void checkBodyStart() override;

private:
    void checkHttpStatus(TransferResult *result) const;
    // MKCOL for each folder of the path that the server lacks.
    bool makeFolders(const QString &remotePath, TransferCallback *callback);
    TransferResult put(const QByteArray &url, const TransferRequest &request, TransferCallback *callback,
                       qint64 size, qint64 offset);
    void addHeader(const QByteArray &header);
    void freeHeaders();

    // The request's own headers, the method of a Request, and the ranged PUT's range.
    curl_slist *headers = nullptr;
    QByteArray method;
    QByteArray contentRange;
};

} // namespace

std::unique_ptr<CurlSession> createHttpsSession(const TransferServer &server)
{
    return std::make_unique<CurlHttpsSession>(server);
}

void CurlHttpsSession::addHeader(const QByteArray &header)
{
    headers = curl_slist_append(headers, header.constData());
}
void CurlHttpsSession::freeHeaders()
{
    if (headers)
        curl_slist_free_all(headers);
    headers = nullptr;
}

void CurlHttpsSession::setProtocolOptions(Operation operation, const TransferRequest *request, qint64 size,
                                          qint64 offset)
{
    CURL *e = easy;
    freeHeaders();
    responseBody.clear();
    // Only https: the Basic login never travels in the clear. A file may have moved
    // (GET, PROPFIND): the redirect is followed to https alone, and libcurl sends the
    // login to the first host only (no CURLOPT_UNRESTRICTED_AUTH). Uploads and folder
    // requests are not redirected.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    const bool follow = operation == Operation::Download || operation == Operation::Size;
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    if (follow) {
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
    }
    setTlsOptions();
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlSession::keepResponse);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    switch (operation) {
    case Operation::Connect:
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "OPTIONS");
        break;
    case Operation::Size:
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PROPFIND");
        addHeader("Depth: 0");
        break;
    case Operation::Request:
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
        break;
    case Operation::Upload:
        // A PUT of the bytes from offset on; libcurl's own resume would send the standard
        // Content-Range, not the farm's.
        setReadOptions();
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(size - offset));
        addHeader("Content-Type: application/x-binary");
        if (!contentRange.isEmpty())
            addHeader("Content-Range: " + contentRange);
        curl_easy_setopt(e, CURLOPT_MAX_SEND_SPEED_LARGE,
                         curl_off_t(qMax<qint64>(0, request->maxBytesPerSecond)));
        // Large reads of the file and large writes into TLS: a read and a wake-up per
        // 512 KiB instead of per 64 KiB. Under a limit the default keeps the steps small.
        curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, request->maxBytesPerSecond > 0 ? 64L * 1024 : 512L * 1024);
        break;
    case Operation::Download:
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        setReceiveOptions(request);
        if (offset > 0)
            addHeader("Range: bytes=" + QByteArray::number(offset) + '-');
        break;
    }
    if (headers)
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
}

void CurlHttpsSession::checkAnswer(TransferResult *result, const QString &remotePath)
{
    checkHttpStatus(result);
    result->error.path = result->error.isError() ? remotePath : QString();
}

void CurlHttpsSession::checkHttpStatus(TransferResult *result) const
{
    using Code = TransferError::Code;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299)
        return;
    Code code = status >= 500 ? Code::Failed : Code::RemoteRefused;
    TransferOutcome outcome = TransferOutcome::Failed;
    switch (status) {
    case 401:
        code = Code::LoginFailed;
        outcome = TransferOutcome::NoConnection;
        break;
    case 407:
        code = Code::ProxyFailed;
        outcome = TransferOutcome::NoConnection;
        break;
    case 404:
    case 409: // a folder of the path is missing
        code = Code::RemoteNotFound;
        break;
    default:
        break;
    }
    // In words for the user where the status names the cause.
    QString text = QStringLiteral("HTTP %1").arg(status);
    if (status == 401)
        text.prepend(QStringLiteral("The server refused the login: "));
    else if (status == 507)
        text.prepend(QStringLiteral("The server's storage is full: "));
    else if (status == 403 && operation == Operation::Upload)
        text.prepend(QStringLiteral("The server refused to store the file: "));
    const QString firstLine = QString::fromUtf8(responseBody.left(4000)).simplified().left(300);
    if (!firstLine.isEmpty())
        text += QStringLiteral(": ") + firstLine;
    result->outcome = outcome;
    result->error = error(code, text, QString());
    result->error.serverReply = int(status);
    result->error.trace = trace;
}

void CurlHttpsSession::checkBodyStart()
{
    bodyChecked = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    bodyToFile = status >= 200 && status <= 299;
    if (status == 200)
        downloadOffset = 0;
}

TransferResult CurlHttpsSession::sendFile(const QByteArray &url, const TransferRequest &request,
                                          TransferCallback *callback, qint64 size, qint64 offset)
{
    contentRange.clear();
    if (request.resume && (offset > 0 || request.resumeOffset >= 0))
        contentRange = QByteArray("bytes ") + QByteArray::number(offset) + '-' + QByteArray::number(size)
                       + '/' + QByteArray::number(size);
    TransferResult result = put(url, request, callback, size, offset);
    // 409 Conflict: a folder of the path is missing.
    if (result.error.serverReply == 409 && request.createRemoteDirectories
        && makeFolders(request.remotePath, callback))
        result = put(url, request, callback, size, offset);
    return result;
}

TransferResult CurlHttpsSession::put(const QByteArray &url, const TransferRequest &request,
                                     TransferCallback *callback, qint64 size, qint64 offset)
{
    // A PUT's body starts at the resume offset.
    bodyOffset = offset;
    if (bodyOffset > 0 && fseeko(file, off_t(bodyOffset), SEEK_SET) != 0)
        return TransferResult::failure(
            TransferOutcome::Failed,
            error(TransferError::Code::LocalFileError,
                  QStringLiteral("cannot read %1: %2").arg(localPath, systemError()), request.remotePath));
    if (bodyOffset == 0)
        std::rewind(file);
    setOptions(Operation::Upload, url, &request, size, offset);
    return run(Operation::Upload, request.remotePath, callback, request.heartbeatMs, size, offset);
}

bool CurlHttpsSession::makeFolders(const QString &remotePath, TransferCallback *callback)
{
    const QStringList segments = remotePath.split(QLatin1Char('/'));
    QString folder;
    bool made = false;
    for (int i = 0; i + 1 < segments.size(); ++i) {
        if (segments.at(i).isEmpty())
            continue;
        folder += (folder.isEmpty() && !remotePath.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                  + segments.at(i);
        QString problem;
        const QByteArray url = RemoteUrl::file(server, folder, &problem);
        if (url.isEmpty())
            return false;
        method = "MKCOL";
        setOptions(Operation::Request, url + '/', nullptr, -1, 0);
        const TransferResult made1 = run(Operation::Request, folder, callback, 250, -1, 0);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // 405: the folder is there already.
        if (!made1.succeeded() && status != 405)
            return false;
        made = true;
    }
    return made;
}

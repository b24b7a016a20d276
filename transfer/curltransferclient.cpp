#include "curltransferclient.h"

#include "transfer/davpropfind.h"
#include "transfer/knownhostsfile.h"
#include "transfer/remoteurl.h"
#include "transfer/resumeplan.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <linux/sockios.h>
#endif

namespace {

const int traceLimit = 60;
const long downloadBufferBytes = 102400; // what curl(1) uses
const qint64 responseBodyLimit = 1048576;  // HTTPS answers kept for PROPFIND and errors

// Set at exit before OpenSSL's own clean-up runs. A connection still open after that (a
// plug-in's objects go when Qt unloads the libraries, after the exit handlers) is left
// to the system: closing it would run SSH and TLS code on torn-down libraries.
std::atomic<bool> librariesEnding{false};

void markLibrariesEnding()
{
    librariesEnding = true;
}

// A handle left open at exit stays reachable, so a leak checker does not count it.
void keepForExit(void *handle)
{
    static std::mutex lock;
    static auto *kept = new std::vector<void *>;
    if (!handle)
        return;
    const std::lock_guard<std::mutex> guard(lock);
    kept->push_back(handle);
}

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // OpenSSL has registered its exit handler by now: this one runs before it.
        std::atexit(&markLibrariesEnding);
    });
}

// How long a closing FTP socket waits for the server to take the last bytes.
const int lingerMs = 5000;

// Bytes sent on the socket that the peer has not acknowledged yet; 0 where unknown.
int unacknowledgedBytes(curl_socket_t socket)
{
    int bytes = 0;
#if defined(SIOCOUTQ)
    if (::ioctl(socket, SIOCOUTQ, &bytes) != 0)
        bytes = 0;
#elif defined(SO_NWRITE)
    socklen_t length = sizeof bytes;
    if (::getsockopt(socket, SOL_SOCKET, SO_NWRITE, &bytes, &length) != 0)
        bytes = 0;
#endif
    return bytes;
}

// An FTP socket is closed only once the server has taken all that was sent. Over TLS
// 1.3 the server may send its session tickets late (under load after the client has
// queued the whole file), and its close_notify comes in after the client's. Data unread
// at close(), or arriving after it, makes the kernel reset the connection and drop
// what is still in the send queue: the end of an upload, which some servers then store
// as complete. So the socket is shut for writing and what comes in is read and dropped
// until the peer has acknowledged everything (at most lingerMs: after that close() is
// no worse than before); a server that is gone or silent costs nothing.
int lingeringClose(void *, curl_socket_t socket)
{
    ::shutdown(socket, SHUT_WR);
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    for (;;) {
        ssize_t got = 0;
        while ((got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }
        const bool ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        const qint64 left = lingerMs - clock.elapsed();
        if (ended || left <= 0 || unacknowledgedBytes(socket) == 0)
            break;
        // Acknowledgements raise no event: look again every few milliseconds.
        pollfd entry{socket, POLLIN, 0};
        ::poll(&entry, 1, int(qMin<qint64>(left, 10)));
    }
    return ::close(socket);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

class CurlTransferClient::Private
{
public:
    // HTTPS: Connect is OPTIONS on the base folder, Size a PROPFIND, Upload a PUT, and
    // Request a bodyless method of its own (MKCOL).
    enum class Operation { Connect, Size, Upload, Download, Request };

    TransferServer server;
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    bool connected = false;

    // The running operation, as libcurl's callbacks see it.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QStringList trace;
    bool abortRequested = false;
    bool reusedConnection = false;
    bool hostKeyChanged = false;
    bool hostKeyChecked = false;
    QString hostKeyProblem;
    std::FILE *file = nullptr;
    QString localPath;
    qint64 downloadOffset = 0;
    QString localProblem;
    // Download limit: libcurl 7.88 reads all a socket holds before it looks at its own
    // limit (megabytes on a fast link), so the write callback keeps a budget and pauses
    // the receiving side, and TCP slows the sender down.
    qint64 receiveLimit = 0;
    qint64 received = 0;
    bool receivePaused = false;
    QElapsedTimer limitClock;
    // HTTPS: the answer's body (up to responseBodyLimit), the request's own headers, the
    // method of a Request, and where a ranged PUT's body starts in the file.
    QByteArray responseBody;
    curl_slist *headers = nullptr;
    QByteArray method;
    qint64 bodyOffset = 0;
    QByteArray contentRange;
    // HTTPS GET: the answer's status is looked at with its first body bytes. An error
    // page never reaches the local file, and a 200 to a ranged request (the range
    // ignored) writes the file again from 0.
    bool httpsBodyChecked = true;
    bool httpsBodyToFile = true;

    Private() { initialiseCurl(); }
    ~Private() { closeHandles(); }

    void closeHandles();
    bool ensureHandles();
    // What every operation starts with: the settings checked, the address of the file
    // (or of the login's folder), the handles made. False: *failure says why.
    enum class Target { LoginFolder, File };
    bool prepare(Target target, const QString &remotePath, QByteArray *url,
                 TransferResult *failure);
    TransferError refusal() const;
    TransferError error(TransferError::Code code, const QString &text, const QString &path) const;
    void setOptions(Operation operation, const QByteArray &url, const TransferRequest *request,
                    qint64 size, qint64 offset);
    void setTlsOptions();
    // An upload's body read from the open file.
    void setReadOptions();
    // A download's body written to the local file, under the request's limit.
    void setReceiveOptions(const TransferRequest *request);
    void setHttpsOptions(Operation operation, const TransferRequest *request, qint64 size, qint64 offset);
    void addHeader(const QByteArray &header);
    void freeHeaders();
    bool https() const { return server.protocol == TransferProtocol::Https; }
    // HTTPS: an answer outside 200..299 fails the operation that libcurl finished.
    void checkHttpStatus(TransferResult *result) const;
    // HTTPS: MKCOL for each folder of the path that the server lacks.
    bool makeFolders(const QString &remotePath, TransferCallback *callback);
    TransferResult put(const QByteArray &url, const TransferRequest &request, TransferCallback *callback,
                       qint64 size, qint64 offset);
    TransferResult run(Operation operation, const QString &remotePath, TransferCallback *callback,
                       int heartbeatMs, qint64 size, qint64 offset);
    bool heartbeat(Operation operation, TransferCallback *callback, qint64 size, qint64 offset,
                   qint64 sinceLastMs, curl_off_t *lastBytes, int *lastPercent);
    curl_off_t bytesMoved(Operation operation) const;
    qint64 receiveBudget() const;
    qint64 resumeReceiving();
    void classify(CURLcode code, bool loggedIn, TransferResult *result) const;
    // FTP: an upload the server answered with 226 is only done when the server's copy
    // has the local size. Some servers (pyftpdlib among them) take any end of the data
    // connection, a reset too, for the end of the file.
    void checkStoredSize(CurlTransferClient *client, const QString &remotePath, qint64 localSize,
                         TransferCallback *callback, TransferResult *result);
    bool openDownloadFile();
    bool closeFile();
    QString scrub(QString text) const;
    void addTrace(char mark, const char *data, size_t size);

    static size_t readData(char *buffer, size_t size, size_t count, void *self);
    static int seekData(void *self, curl_off_t offset, int origin);
    static size_t writeData(char *data, size_t size, size_t count, void *self);
    static size_t discardData(char *, size_t size, size_t count, void *) { return size * count; }
    static size_t keepResponse(char *data, size_t size, size_t count, void *self);
    static int progressData(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int debugData(CURL *, curl_infotype type, char *data, size_t size, void *self);
    static int socketOptions(void *self, curl_socket_t socket, curlsocktype purpose);
    static CURLcode sslContext(CURL *, void *context, void *self);
    static int hostKey(CURL *, const curl_khkey *known, const curl_khkey *found,
                       curl_khmatch match, void *self);
};

void CurlTransferClient::Private::closeHandles()
{
    freeHeaders();
    if (librariesEnding) {
        // Left to the system, as librariesEnding says.
        keepForExit(easy);
        keepForExit(multi);
        easy = nullptr;
        multi = nullptr;
    }
    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi); // closes the cached connection (FTP: QUIT)
    easy = nullptr;
    multi = nullptr;
    connected = false;
}

bool CurlTransferClient::Private::prepare(Target target, const QString &remotePath,
                                          QByteArray *url, TransferResult *failure)
{
    const TransferError refused = refusal();
    if (refused.isError()) {
        *failure = TransferResult::failure(TransferOutcome::NoConnection, refused);
        return false;
    }
    QString problem;
    *url = target == Target::LoginFolder ? RemoteUrl::root(server, &problem)
                                         : RemoteUrl::file(server, remotePath, &problem);
    if (url->isEmpty()) {
        *failure = TransferResult::failure(
            TransferOutcome::Failed, error(TransferError::Code::BadRequest, problem, remotePath));
        return false;
    }
    if (!ensureHandles()) {
        *failure = TransferResult::failure(
            TransferOutcome::NoConnection,
            error(TransferError::Code::Failed, QStringLiteral("libcurl not usable"), QString()));
        return false;
    }
    return true;
}

bool CurlTransferClient::Private::ensureHandles()
{
    if (!multi)
        multi = curl_multi_init();
    if (!easy)
        easy = curl_easy_init();
    return multi && easy;
}

TransferError CurlTransferClient::Private::error(TransferError::Code code, const QString &text,
                                                 const QString &path) const
{
    TransferError result(code, scrub(text));
    result.host = server.host;
    result.port = server.effectivePort();
    result.path = path;
    return result;
}

// Settings that make a connection pointless or unsafe, found before any network work.
TransferError CurlTransferClient::Private::refusal() const
{
    QString problem;
    RemoteUrl::root(server, &problem);
    if (!problem.isEmpty())
        return error(TransferError::Code::BadRequest, problem, QString());
    switch (server.proxy.kind) {
    case TransferProxy::Kind::FtpGateway:
        return error(TransferError::Code::ProxyUnsupported,
                     QStringLiteral("FTP proxy method %1 (\"%2\") is not supported; use an HTTP "
                                    "or SOCKS5 proxy, or no proxy")
                         .arg(server.proxy.ftpMethod)
                         .arg(TransferProxy::ftpMethodName(server.proxy.ftpMethod)),
                     QString());
    case TransferProxy::Kind::Http:
    case TransferProxy::Kind::Socks5:
        if (server.proxy.host.isEmpty() || server.proxy.port <= 0)
            return error(TransferError::Code::BadRequest,
                         QStringLiteral("proxy without a server name or port"), QString());
        break;
    case TransferProxy::Kind::None:
        break;
    }
    if (((server.protocol == TransferProtocol::Ftp && server.explicitTls) || https())
        && !server.caCertificatesFile.isEmpty()
        && !QFileInfo(server.caCertificatesFile).isReadable())
        return error(TransferError::Code::BadRequest,
                     QStringLiteral("cannot read the CA file ") + server.caCertificatesFile,
                     QString());
    if (server.protocol == TransferProtocol::Sftp && server.knownHostsFile.isEmpty())
        return error(TransferError::Code::HostKeyRejected,
                     QStringLiteral("no known-hosts file: the host key cannot be checked"),
                     QString());
    return {};
}

QString CurlTransferClient::Private::scrub(QString text) const
{
    for (const QString &secret : {server.password, server.proxy.password})
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    return text;
}

void CurlTransferClient::Private::addTrace(char mark, const char *data, size_t size)
{
    const QString text = QString::fromUtf8(data, int(qMin<size_t>(size, 4000)));
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
            line = QStringLiteral("PASS ***");
        for (const QLatin1String header : {QLatin1String("Proxy-Authorization:"),
                                           QLatin1String("Authorization:")})
            if (line.startsWith(header, Qt::CaseInsensitive))
                line = header + QStringLiteral(" ***");
        trace << QString(QLatin1Char(mark)) + QLatin1Char(' ') + scrub(line);
    }
    while (trace.size() > traceLimit)
        trace.removeFirst();
}

void CurlTransferClient::Private::setOptions(Operation operation, const QByteArray &url,
                                             const TransferRequest *request, qint64 size,
                                             qint64 offset)
{
    CURL *e = easy;
    curl_easy_reset(e); // options only: the multi handle keeps the connection
    errorBuffer[0] = 0;
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Private::debugData);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Private::progressData);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    // Credentials through their own options, never in the address.
    curl_easy_setopt(e, CURLOPT_USERNAME, server.user.toUtf8().constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, server.password.toUtf8().constData());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, server.connectTimeoutMs)));
    if (server.idleTimeoutMs > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long((server.idleTimeoutMs + 999) / 1000));
    }
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    if (server.sendBufferBytes > 0 || server.receiveBufferBytes > 0) {
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Private::socketOptions);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
    }

    const TransferProxy &proxy = server.proxy;
    if (proxy.kind == TransferProxy::Kind::Http || proxy.kind == TransferProxy::Kind::Socks5) {
        const bool http = proxy.kind == TransferProxy::Kind::Http;
        QByteArray proxyHost = proxy.host.toUtf8();
        if (proxyHost.contains(':') && !proxyHost.startsWith('['))
            proxyHost = '[' + proxyHost + ']';
        curl_easy_setopt(e, CURLOPT_PROXY,
                         ((http ? "http://" : "socks5h://") + proxyHost + ':'
                          + QByteArray::number(proxy.port))
                             .constData());
        if (http)
            curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!proxy.user.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy.user.toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy.password.toUtf8().constData());
        }
    } else {
        curl_easy_setopt(e, CURLOPT_PROXY, ""); // not even one from the environment
    }

    if (server.protocol == TransferProtocol::Ftp) {
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &lingeringClose);
        if (server.explicitTls) {
            curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
            curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
            setTlsOptions();
            if (server.clearCommandChannel)
                curl_easy_setopt(e, CURLOPT_FTP_SSL_CCC, long(CURLFTPSSL_CCC_ACTIVE));
        } else {
            curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        }
        if (server.passive)
            curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 1L);
        else
            curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
    } else if (https()) {
        setHttpsOptions(operation, request, size, offset);
        return;
    } else {
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "sftp");
        curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES,
                         long(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
        curl_easy_setopt(e, CURLOPT_SSH_KNOWNHOSTS,
                         QFile::encodeName(server.knownHostsFile).constData());
        curl_easy_setopt(e, CURLOPT_SSH_KEYFUNCTION, &Private::hostKey);
        curl_easy_setopt(e, CURLOPT_SSH_KEYDATA, this);
        curl_easy_setopt(e, CURLOPT_SSH_COMPRESSION, server.compression ? 1L : 0L);
    }

    switch (operation) {
    case Operation::Connect:
    case Operation::Size:
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        // FTP reports the size as header-like lines through the body channel.
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Private::discardData);
        break;
    case Operation::Upload:
        setReadOptions();
        // The whole size and the offset: libcurl sends the rest, with APPE (FTP) or an
        // append at the offset (SFTP), after seeking the local file.
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
        curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, curl_off_t(offset));
        if (request->createRemoteDirectories)
            curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
        curl_easy_setopt(e, CURLOPT_MAX_SEND_SPEED_LARGE,
                         curl_off_t(qMax<qint64>(0, request->maxBytesPerSecond)));
        break;
    case Operation::Download:
        setReceiveOptions(request);
        curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, curl_off_t(offset));
        break;
    }
}

void CurlTransferClient::Private::setTlsOptions()
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Private::sslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    // CURLOPT_CAINFO would replace the system store; the extra CA is added to each
    // connection's own store instead, which must then not be shared.
    if (!server.caCertificatesFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
}

void CurlTransferClient::Private::setReceiveOptions(const TransferRequest *request)
{
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Private::writeData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    receiveLimit = qMax<qint64>(0, request->maxBytesPerSecond);
    // Under a limit, small reads keep each step of the budget small.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE,
                     receiveLimit > 0 ? long(qBound<qint64>(1024, receiveLimit / 8, downloadBufferBytes))
                                      : downloadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(receiveLimit));
}

void CurlTransferClient::Private::setReadOptions()
{
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Private::readData);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Private::seekData);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
}

void CurlTransferClient::Private::addHeader(const QByteArray &header)
{
    headers = curl_slist_append(headers, header.constData());
}

void CurlTransferClient::Private::freeHeaders()
{
    if (headers)
        curl_slist_free_all(headers);
    headers = nullptr;
}

void CurlTransferClient::Private::setHttpsOptions(Operation operation, const TransferRequest *request,
                                                  qint64 size, qint64 offset)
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
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Private::keepResponse);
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

size_t CurlTransferClient::Private::keepResponse(char *data, size_t size, size_t count, void *self)
{
    auto *d = static_cast<Private *>(self);
    const qint64 room = responseBodyLimit - d->responseBody.size();
    if (room > 0)
        d->responseBody.append(data, int(qMin<qint64>(room, qint64(size * count))));
    return size * count;
}

void CurlTransferClient::Private::checkHttpStatus(TransferResult *result) const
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
    QString text = QStringLiteral("HTTP %1").arg(status);
    const QString firstLine = QString::fromUtf8(responseBody.left(4000)).simplified().left(300);
    if (!firstLine.isEmpty())
        text += QStringLiteral(": ") + firstLine;
    result->outcome = outcome;
    result->error = error(code, text, QString());
    result->error.serverReply = int(status);
    result->error.trace = trace;
}

qint64 CurlTransferClient::Private::receiveBudget() const
{
    // What the limit allows so far, plus a quarter of a second to start with.
    return receiveLimit * (limitClock.elapsed() + 250) / 1000;
}

// Milliseconds until a paused download may go on (0: now), resuming it when it may.
qint64 CurlTransferClient::Private::resumeReceiving()
{
    if (!receivePaused)
        return 0;
    const qint64 missing = received - receiveBudget();
    if (missing >= 0)
        return qMax<qint64>(1, (missing + 1) * 1000 / receiveLimit);
    receivePaused = false;
    curl_easy_pause(easy, CURLPAUSE_CONT); // may hand over the held data (and pause again)
    return 0;
}

curl_off_t CurlTransferClient::Private::bytesMoved(Operation operation) const
{
    curl_off_t bytes = 0;
    if (operation == Operation::Upload)
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &bytes);
    else if (operation == Operation::Download)
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    return bytes;
}

// One heartbeat: progress, then the abort check. True: stop.
bool CurlTransferClient::Private::heartbeat(Operation operation, TransferCallback *callback,
                                            qint64 size, qint64 offset, qint64 sinceLastMs,
                                            curl_off_t *lastBytes, int *lastPercent)
{
    if (!callback)
        return false;
    if (operation == Operation::Upload || operation == Operation::Download) {
        const curl_off_t bytes = bytesMoved(operation);
        if (bytes != *lastBytes) {
            const qint64 rate = sinceLastMs > 0 ? (bytes - *lastBytes) * 1000 / sinceLastMs : 0;
            *lastBytes = bytes;
            callback->transferRate(bytes, rate);
        }
        if (size > 0) {
            const int percent = int(qBound<qint64>(0, (offset + bytes) * 100 / size, 100));
            if (percent != *lastPercent) {
                *lastPercent = percent;
                if (callback->percentDone(percent))
                    return true;
            }
        }
    }
    return callback->abortCheck();
}

TransferResult CurlTransferClient::Private::run(Operation operation, const QString &remotePath,
                                                TransferCallback *callback, int heartbeatMs,
                                                qint64 size, qint64 offset)
{
    heartbeatMs = qBound(10, heartbeatMs, 250);
    TransferResult result;
    result.size = size;
    result.offset = offset;
    trace.clear();
    abortRequested = false;
    reusedConnection = false;
    hostKeyChanged = false;
    hostKeyChecked = false;
    hostKeyProblem.clear();
    localProblem.clear();
    received = 0;
    receivePaused = false;
    limitClock.start();
    if (operation != Operation::Download)
        receiveLimit = 0;

    if (callback && callback->abortCheck()) {
        result.outcome = TransferOutcome::Aborted;
        result.error = error(TransferError::Code::Aborted,
                             QStringLiteral("stopped by the abort check"), remotePath);
        return result;
    }

    curl_multi_add_handle(multi, easy);
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    curl_off_t lastBytes = 0;
    int lastPercent = -1;
    bool multiFailed = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            multiFailed = true;
            break;
        }
        if (!running)
            break;
        // The progress callback ends an aborted transfer at once; a state that does not
        // call it is ended by taking the handle away.
        if (abortRequested)
            break;
        const qint64 now = clock.elapsed();
        if (now - lastBeat >= heartbeatMs) {
            const qint64 since = now - lastBeat;
            lastBeat = now;
            if (heartbeat(operation, callback, size, offset, since, &lastBytes, &lastPercent)) {
                abortRequested = true;
                continue;
            }
        }
        qint64 wait = qMax<qint64>(1, heartbeatMs - (clock.elapsed() - lastBeat));
        if (receivePaused) {
            const qint64 until = resumeReceiving();
            if (until == 0)
                continue;
            wait = qMin(wait, until);
        }
        curl_multi_poll(multi, nullptr, 0, int(wait), nullptr);
    }

    CURLcode code = CURLE_OK;
    bool done = false;
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            code = message->data.result;
            done = true;
        }
    }
    curl_multi_remove_handle(multi, easy);
    if (!done && !abortRequested)
        code = multiFailed ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;

    const curl_off_t bytes = bytesMoved(operation);
    result.bytesTransferred = bytes;
    if (callback && bytes != lastBytes) {
        curl_off_t speed = 0;
        curl_easy_getinfo(easy, operation == Operation::Upload ? CURLINFO_SPEED_UPLOAD_T
                                                               : CURLINFO_SPEED_DOWNLOAD_T,
                          &speed);
        callback->transferRate(bytes, speed);
        if (size > 0) {
            const int percent = int(qBound<qint64>(0, (offset + bytes) * 100 / size, 100));
            if (percent != lastPercent)
                callback->percentDone(percent);
        }
    }
    // libcurl counts FTP data connections as new ones too: its own note on reuse is
    // the sure sign of an old login.
    result.newConnection = !reusedConnection;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // A fresh connection that never got past its set-up (login, SFTP start) failed to
    // connect; a reused one had logged in before.
    const bool loggedIn = !result.newConnection || pretransfer > 0;

    if (abortRequested) {
        result.outcome = TransferOutcome::Aborted;
        result.error = error(TransferError::Code::Aborted,
                             QStringLiteral("stopped by the abort check"), remotePath);
        connected = false; // libcurl drops a connection left in the middle of a transfer
        return result;
    }
    if (code == CURLE_OK) {
        connected = true;
        if (https()) {
            checkHttpStatus(&result);
            result.error.path = result.error.isError() ? remotePath : QString();
        }
        return result;
    }
    classify(code, loggedIn, &result);
    long proxyReply = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxyReply);
    if (server.proxy.isSet() && !loggedIn && proxyReply >= 300) {
        // libcurl 7.88 reports a refused CONNECT (407 and the like) as a receive error.
        result.outcome = TransferOutcome::NoConnection;
        result.error.code = TransferError::Code::ProxyFailed;
        result.error.text = scrub(QStringLiteral("the proxy refused the tunnel (%1): %2")
                                      .arg(proxyReply)
                                      .arg(result.error.text));
    }
    result.error.host = server.host;
    result.error.port = server.effectivePort();
    result.error.path = remotePath;
    result.error.libraryCode = int(code);
    long reply = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply);
    result.error.serverReply = int(reply);
    result.error.trace = trace;
    const TransferError::Code kind = result.error.code;
    connected = result.outcome != TransferOutcome::NoConnection
                && kind != TransferError::Code::ConnectionLost
                && kind != TransferError::Code::Timeout;
    return result;
}

void CurlTransferClient::Private::classify(CURLcode code, bool loggedIn,
                                           TransferResult *result) const
{
    using Code = TransferError::Code;
    QString text = QString::fromUtf8(errorBuffer).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    Code kind = Code::Failed;
    bool connecting = !loggedIn; // for the codes that can come before or after the login
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        kind = Code::ConnectFailed;
        connecting = true;
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
        kind = Code::ProxyFailed;
        connecting = true;
        break;
    case CURLE_LOGIN_DENIED:
        kind = Code::LoginFailed;
        connecting = true;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        if (server.protocol == TransferProtocol::Sftp) {
            kind = hostKeyChanged ? Code::HostKeyChanged : Code::HostKeyRejected;
            if (!hostKeyProblem.isEmpty())
                text = hostKeyProblem;
            else if (hostKeyChanged)
                text = QStringLiteral("the server's host key differs from the one in %1: "
                                      "refused")
                           .arg(server.knownHostsFile);
        } else {
            kind = Code::CertificateRejected;
        }
        connecting = true;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
        kind = Code::TlsFailed;
        connecting = true;
        break;
    case CURLE_USE_SSL_FAILED:
        kind = server.clearCommandChannel && text.contains(QLatin1String("CCC"))
                   ? Code::CccRefused
                   : Code::TlsFailed;
        connecting = true;
        break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        kind = Code::RemoteNotFound;
        connecting = false;
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_BAD_DOWNLOAD_RESUME:
    case CURLE_REMOTE_FILE_EXISTS:
        kind = Code::RemoteRefused;
        connecting = false;
        break;
    case CURLE_READ_ERROR:
    case CURLE_WRITE_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
        kind = Code::LocalFileError;
        if (!localProblem.isEmpty())
            text = localProblem;
        connecting = false;
        break;
    case CURLE_URL_MALFORMAT:
        kind = Code::BadRequest;
        connecting = false;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        kind = Code::Timeout;
        break;
    case CURLE_SSH:
    case CURLE_FAILED_INIT: // what libcurl reports for a failed SSH session start
        // libcurl offers only the key type recorded for a known host: a server without
        // such a key fails the key exchange before its key can even be compared.
        if (server.protocol == TransferProtocol::Sftp && !loggedIn && !hostKeyChecked
            && KnownHostsFile::knowsHost(server.knownHostsFile, server.host,
                                         server.effectivePort())) {
            kind = Code::HostKeyChanged;
            text = QStringLiteral("the server offers no host key of the type recorded in %1: "
                                  "refused (%2)")
                       .arg(server.knownHostsFile, text);
            connecting = true;
        } else {
            kind = connecting ? Code::ConnectFailed : Code::Failed;
        }
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        kind = loggedIn ? Code::ConnectionLost : Code::ConnectFailed;
        break;
    default:
        kind = connecting ? Code::ConnectFailed : Code::Failed;
        break;
    }
    result->outcome = connecting ? TransferOutcome::NoConnection : TransferOutcome::Failed;
    result->error = error(kind, text, QString());
}

void CurlTransferClient::Private::checkStoredSize(CurlTransferClient *client, const QString &remotePath,
                                                  qint64 localSize, TransferCallback *callback,
                                                  TransferResult *result)
{
    const TransferResult stored = client->remoteSize(remotePath, callback);
    if (stored.aborted()) {
        // Not known to be complete: the next run asks the size again and resumes.
        *result = TransferResult::failure(TransferOutcome::Aborted, stored.error);
        result->size = localSize;
        return;
    }
    // A server without SIZE (or whose SIZE fails) cannot be asked: its 226 stands.
    if (!stored.succeeded() || stored.size < 0 || stored.size == localSize)
        return;
    const TransferResult sent = *result;
    *result = TransferResult::failure(
        TransferOutcome::Failed,
        error(TransferError::Code::ConnectionLost,
              QStringLiteral("the server reported the upload complete but holds %1 of %2 bytes")
                  .arg(stored.size)
                  .arg(localSize),
              remotePath));
    result->error.trace = trace;
    result->size = localSize;
    result->offset = sent.offset;
    result->bytesTransferred = sent.bytesTransferred;
    result->newConnection = sent.newConnection;
}

bool CurlTransferClient::Private::openDownloadFile()
{
    if (file)
        return true;
    const QByteArray name = QFile::encodeName(localPath);
    if (downloadOffset > 0) {
        file = std::fopen(name.constData(), "r+b");
        if (file && (::ftruncate(fileno(file), off_t(downloadOffset)) != 0
                     || fseeko(file, off_t(downloadOffset), SEEK_SET) != 0)) {
            std::fclose(file);
            file = nullptr;
        }
    } else {
        file = std::fopen(name.constData(), "wb");
    }
    if (!file)
        localProblem = QStringLiteral("cannot write %1: %2").arg(localPath, systemError());
    return file != nullptr;
}

bool CurlTransferClient::Private::closeFile()
{
    if (!file)
        return true;
    const bool ok = std::fclose(file) == 0;
    file = nullptr;
    if (!ok)
        localProblem = QStringLiteral("cannot write %1: %2").arg(localPath, systemError());
    return ok;
}

size_t CurlTransferClient::Private::readData(char *buffer, size_t size, size_t count, void *self)
{
    auto *d = static_cast<Private *>(self);
    const size_t read = std::fread(buffer, 1, size * count, d->file);
    if (read == 0 && std::ferror(d->file)) {
        d->localProblem = QStringLiteral("cannot read %1: %2").arg(d->localPath, systemError());
        return CURL_READFUNC_ABORT;
    }
    return read;
}

int CurlTransferClient::Private::seekData(void *self, curl_off_t offset, int origin)
{
    auto *d = static_cast<Private *>(self);
    // A ranged PUT's body starts at bodyOffset in the file.
    const qint64 from = origin == SEEK_SET ? d->bodyOffset : 0;
    return fseeko(d->file, off_t(from + offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

size_t CurlTransferClient::Private::writeData(char *data, size_t size, size_t count, void *self)
{
    auto *d = static_cast<Private *>(self);
    if (!d->httpsBodyChecked) {
        d->httpsBodyChecked = true;
        long status = 0;
        curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &status);
        d->httpsBodyToFile = status >= 200 && status <= 299;
        if (status == 200)
            d->downloadOffset = 0;
    }
    if (!d->httpsBodyToFile)
        return keepResponse(data, size, count, self);
    if (d->receiveLimit > 0 && d->received >= d->receiveBudget()) {
        d->receivePaused = true;
        return CURL_WRITEFUNC_PAUSE; // libcurl keeps this block and hands it over again
    }
    if (!d->openDownloadFile())
        return 0;
    const size_t written = std::fwrite(data, 1, size * count, d->file);
    if (written != size * count)
        d->localProblem = QStringLiteral("cannot write %1: %2").arg(d->localPath, systemError());
    d->received += qint64(written);
    return written;
}

int CurlTransferClient::Private::progressData(void *self, curl_off_t, curl_off_t, curl_off_t,
                                              curl_off_t)
{
    return static_cast<Private *>(self)->abortRequested ? 1 : 0;
}

int CurlTransferClient::Private::debugData(CURL *, curl_infotype type, char *data, size_t size,
                                           void *self)
{
    char mark = 0;
    switch (type) {
    case CURLINFO_TEXT: mark = '*'; break;
    case CURLINFO_HEADER_IN: mark = '<'; break;
    case CURLINFO_HEADER_OUT: mark = '>'; break;
    default: return 0; // payload and TLS records stay out of the trace
    }
    auto *d = static_cast<Private *>(self);
    if (type == CURLINFO_TEXT && size > 28
        && std::strncmp(data, "Re-using existing connection", 28) == 0)
        d->reusedConnection = true;
    d->addTrace(mark, data, size);
    return 0;
}

int CurlTransferClient::Private::socketOptions(void *self, curl_socket_t socket,
                                               curlsocktype purpose)
{
    auto *d = static_cast<Private *>(self);
    if (purpose == CURLSOCKTYPE_IPCXN || purpose == CURLSOCKTYPE_ACCEPT) {
        if (d->server.sendBufferBytes > 0) {
            const int bytes = d->server.sendBufferBytes;
            setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        }
        if (d->server.receiveBufferBytes > 0) {
            const int bytes = d->server.receiveBufferBytes;
            setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        }
    }
    return CURL_SOCKOPT_OK;
}

CURLcode CurlTransferClient::Private::sslContext(CURL *, void *context, void *self)
{
    auto *d = static_cast<Private *>(self);
    auto *ssl = static_cast<SSL_CTX *>(context);
    // Verbose libcurl traces every TLS record through this callback: a sixth of the
    // FTPS throughput, for lines the trace drops anyway.
    SSL_CTX_set_msg_callback(ssl, nullptr);
    if (d->server.caCertificatesFile.isEmpty())
        return CURLE_OK;
    X509_STORE *store = SSL_CTX_get_cert_store(ssl);
    const QByteArray file = QFile::encodeName(d->server.caCertificatesFile);
    const bool loaded = store && X509_STORE_load_file(store, file.constData()) == 1;
    ERR_clear_error();
    return loaded ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

int CurlTransferClient::Private::hostKey(CURL *, const curl_khkey *, const curl_khkey *found,
                                         curl_khmatch match, void *self)
{
    auto *d = static_cast<Private *>(self);
    const TransferServer &server = d->server;
    d->hostKeyChecked = true;
    switch (match) {
    case CURLKHMATCH_OK:
        return CURLKHSTAT_FINE;
    case CURLKHMATCH_MISMATCH:
        d->hostKeyChanged = true;
        return CURLKHSTAT_REJECT;
    case CURLKHMATCH_MISSING: {
        // A host the file knows with a key of another type is not new: a server that
        // offers only another type of key is refused like a changed key.
        if (KnownHostsFile::knowsHost(server.knownHostsFile, server.host,
                                      server.effectivePort())) {
            d->hostKeyChanged = true;
            return CURLKHSTAT_REJECT;
        }
        if (!found || !found->key) {
            d->hostKeyProblem = QStringLiteral("the server sent no host key");
            return CURLKHSTAT_REJECT;
        }
        const QByteArray blob = found->len > 0
                                    ? QByteArray(found->key, int(found->len))
                                    : QByteArray::fromBase64(QByteArray(found->key));
        QString problem;
        if (!KnownHostsFile::record(server.knownHostsFile, server.host, server.effectivePort(),
                                    blob, &problem)) {
            d->hostKeyProblem = QStringLiteral("the new host key cannot be recorded: ") + problem;
            return CURLKHSTAT_REJECT;
        }
        return CURLKHSTAT_FINE;
    }
    default:
        d->hostKeyProblem = QStringLiteral("the host key cannot be checked");
        return CURLKHSTAT_REJECT;
    }
}

TransferResult CurlTransferClient::Private::put(const QByteArray &url, const TransferRequest &request,
                                                TransferCallback *callback, qint64 size, qint64 offset)
{
    // FTP and SFTP seek themselves to the resume offset; a PUT's body starts there.
    bodyOffset = https() ? offset : 0;
    if (bodyOffset > 0 && fseeko(file, off_t(bodyOffset), SEEK_SET) != 0)
        return TransferResult::failure(
            TransferOutcome::Failed,
            error(TransferError::Code::LocalFileError,
                  QStringLiteral("cannot read %1: %2").arg(localPath, systemError()), request.remotePath));
    if (https() && bodyOffset == 0)
        std::rewind(file);
    setOptions(Operation::Upload, url, &request, size, offset);
    return run(Operation::Upload, request.remotePath, callback, request.heartbeatMs, size, offset);
}

bool CurlTransferClient::Private::makeFolders(const QString &remotePath, TransferCallback *callback)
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

CurlTransferClient::CurlTransferClient()
    : d(std::make_unique<Private>())
{
}

CurlTransferClient::~CurlTransferClient() = default;

void CurlTransferClient::setServer(const TransferServer &server)
{
    if (server != d->server)
        d->closeHandles();
    d->server = server;
}

TransferServer CurlTransferClient::server() const
{
    return d->server;
}

bool CurlTransferClient::isConnected() const
{
    return d->connected;
}

void CurlTransferClient::disconnect()
{
    d->closeHandles();
}

TransferResult CurlTransferClient::connect(TransferCallback *callback)
{
    QByteArray url;
    TransferResult failure;
    if (!d->prepare(Private::Target::LoginFolder, QString(), &url, &failure))
        return failure;
    d->setOptions(Private::Operation::Connect, url, nullptr, -1, 0);
    TransferResult result = d->run(Private::Operation::Connect, QString(), callback, 250, -1, 0);
    if (result.outcome == TransferOutcome::Failed)
        result.outcome = TransferOutcome::NoConnection; // connecting was all it did
    return result;
}

TransferResult CurlTransferClient::remoteSize(const QString &remotePath, TransferCallback *callback)
{
    QByteArray url;
    TransferResult failure;
    if (!d->prepare(Private::Target::File, remotePath, &url, &failure))
        return failure;
    d->setOptions(Private::Operation::Size, url, nullptr, -1, 0);
    TransferResult result = d->run(Private::Operation::Size, remotePath, callback, 250, -1, 0);
    if (result.succeeded() && d->https()) {
        result.size = DavPropfind::contentLength(d->responseBody);
    } else if (result.succeeded()) {
        curl_off_t length = -1;
        curl_easy_getinfo(d->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        result.size = length >= 0 ? qint64(length) : -1;
    } else if (result.outcome == TransferOutcome::Failed
               && (result.error.code == TransferError::Code::RemoteNotFound
                   || result.error.libraryCode == CURLE_REMOTE_ACCESS_DENIED)) {
        // No such file (FTP: or no such folder): the server holds nothing of it.
        const bool fresh = result.newConnection;
        result = TransferResult();
        result.newConnection = fresh;
        result.size = -1;
        d->connected = true;
    }
    return result;
}

TransferResult CurlTransferClient::upload(const TransferRequest &request, TransferCallback *callback)
{
    QByteArray url;
    TransferResult failure;
    if (!d->prepare(Private::Target::File, request.remotePath, &url, &failure))
        return failure;
    d->localPath = request.localPath;
    d->file = std::fopen(QFile::encodeName(request.localPath).constData(), "rb");
    struct stat status {};
    if (!d->file || fstat(fileno(d->file), &status) != 0 || !S_ISREG(status.st_mode)) {
        const QString text = QStringLiteral("cannot read %1: %2")
                                 .arg(request.localPath,
                                      d->file ? QStringLiteral("not a file") : systemError());
        d->closeFile();
        return TransferResult::failure(
            TransferOutcome::Failed,
            d->error(TransferError::Code::LocalFileError, text, request.remotePath));
    }
    const qint64 localSize = qint64(status.st_size);

    ResumePlan plan;
    bool sizeConnected = false;
    d->contentRange.clear();
    if (request.resume && d->https() && request.resumeOffset >= 0) {
        // The caller knows where the server's copy ends.
        plan.offset = request.resumeOffset <= localSize ? request.resumeOffset : 0;
    } else if (request.resume) {
        // Asked right before sending: an append must start exactly where the copy ends.
        TransferResult remote = remoteSize(request.remotePath, callback);
        if (!remote.succeeded()) {
            d->closeFile();
            remote.size = localSize;
            return remote;
        }
        sizeConnected = remote.newConnection;
        plan = ResumePlan::decide(remote.size, localSize);
    }
    if (plan.nothingLeft) {
        d->closeFile();
        TransferResult result;
        result.size = localSize;
        result.offset = plan.offset;
        result.nothingLeft = true;
        result.newConnection = sizeConnected;
        return result;
    }
    if (d->https() && request.resume && (plan.offset > 0 || request.resumeOffset >= 0))
        d->contentRange = QByteArray("bytes ") + QByteArray::number(plan.offset) + '-'
                          + QByteArray::number(localSize) + '/' + QByteArray::number(localSize);
    if (callback)
        callback->transferBegin(request.remotePath, plan.offset, localSize);
    TransferResult result = d->put(url, request, callback, localSize, plan.offset);
    // 409 Conflict: a folder of the path is missing.
    if (d->https() && result.error.serverReply == 409 && request.createRemoteDirectories
        && d->makeFolders(request.remotePath, callback))
        result = d->put(url, request, callback, localSize, plan.offset);
    d->closeFile();
    result.newConnection = result.newConnection || sizeConnected;
    if (result.succeeded() && d->server.protocol == TransferProtocol::Ftp)
        d->checkStoredSize(this, request.remotePath, localSize, callback, &result);
    if (result.succeeded() && callback)
        callback->transferEnd(request.remotePath, result.bytesTransferred);
    return result;
}

TransferResult CurlTransferClient::download(const TransferRequest &request,
                                            TransferCallback *callback)
{
    if (request.localPath.isEmpty())
        return TransferResult::failure(
            TransferOutcome::Failed, d->error(TransferError::Code::BadRequest,
                                              QStringLiteral("no local file name"), request.remotePath));
    QByteArray url;
    TransferResult failure;
    if (!d->prepare(Private::Target::File, request.remotePath, &url, &failure))
        return failure;
    if (!request.query.isEmpty()) {
        // Only characters an encoded query may hold: nothing that ends the address or
        // starts a fragment.
        const QByteArray query = request.query.toLatin1();
        const bool clean = d->https() && QString::fromLatin1(query) == request.query
                           && std::all_of(query.cbegin(), query.cend(), [](char c) {
                                  return c > 0x20 && c < 0x7f && c != '#';
                              });
        if (!clean)
            return TransferResult::failure(
                TransferOutcome::Failed, d->error(TransferError::Code::BadRequest,
                                                  QStringLiteral("unusable query"), request.remotePath));
        url += '?' + query;
    }

    ResumePlan plan;
    qint64 remote = -1;
    bool sizeConnected = false;
    if (request.resume) {
        const QFileInfo local(request.localPath);
        TransferResult size = remoteSize(request.remotePath, callback);
        if (!size.succeeded())
            return size;
        remote = size.size;
        sizeConnected = size.newConnection;
        plan = ResumePlan::decide(local.isFile() ? local.size() : -1, remote);
    }
    if (plan.nothingLeft) {
        TransferResult result;
        result.size = remote;
        result.offset = plan.offset;
        result.nothingLeft = true;
        result.newConnection = sizeConnected;
        return result;
    }
    d->localPath = request.localPath;
    d->downloadOffset = plan.offset;
    d->httpsBodyChecked = !d->https();
    d->httpsBodyToFile = true;
    d->setOptions(Private::Operation::Download, url, &request, remote, plan.offset);
    if (callback)
        callback->transferBegin(request.remotePath, plan.offset, remote);
    TransferResult result = d->run(Private::Operation::Download, request.remotePath, callback,
                                   request.heartbeatMs, remote, plan.offset);
    // An empty remote file still makes its local file.
    if (result.succeeded() && !d->file && !d->openDownloadFile()) {
        result.outcome = TransferOutcome::Failed;
        result.error = d->error(TransferError::Code::LocalFileError, d->localProblem,
                                request.remotePath);
    }
    if (!d->closeFile() && result.succeeded()) {
        result.outcome = TransferOutcome::Failed;
        result.error = d->error(TransferError::Code::LocalFileError, d->localProblem,
                                request.remotePath);
    }
    if (remote < 0) {
        curl_off_t length = -1;
        curl_easy_getinfo(d->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0)
            result.size = d->downloadOffset + qint64(length);
    }
    result.offset = d->downloadOffset; // 0 when the server sent the whole file again
    result.newConnection = result.newConnection || sizeConnected;
    if (result.succeeded() && callback)
        callback->transferEnd(request.remotePath, result.bytesTransferred);
    return result;
}

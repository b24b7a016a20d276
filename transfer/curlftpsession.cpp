#include "transfer/curlsession_p.h"

#include <QElapsedTimer>

#include <algorithm>

#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <linux/sockios.h>
#endif

namespace {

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

// The reply code of a server line of the trace ("< 550 No such file"), 0 for others.
int replyCode(const QString &line)
{
    if (line.size() < 6 || !line.startsWith(QLatin1String("< ")) || line.at(5) != QLatin1Char(' '))
        return 0;
    bool number = false;
    const int code = line.mid(2, 3).toInt(&number);
    return number && code >= 100 && code <= 599 ? code : 0;
}

// FTP with explicit TLS (AUTH TLS, protected data, optional CCC), passive mode, SIZE and
// REST/APPE resume, missing folders made; through an FTP gateway for the methods that
// change only USER/PASS (TransferProxy).
class CurlFtpSession : public CurlSession
{
public:
    using CurlSession::CurlSession;
    ~CurlFtpSession() override;

protected:
    TransferError protocolRefusal() const override;
    TransferServer addressedServer() const override;
    QByteArray loginName() const override;
    void setProtocolOptions(Operation operation, const TransferRequest *request, qint64 size,
                            qint64 offset) override;
    // An upload the server answered with 226 is only done when the server's copy has the
    // local size. Some servers (pyftpdlib among them) take any end of the data
    // connection, a reset too, for the end of the file. The size is asked in the upload
    // itself, right after the 226 on the same connection (a "SIZE" after the transfer,
    // whose refusal fails nothing), instead of in an operation of its own, which would
    // add a "REST 0" and its round trip to every file.
    void checkUpload(const QString &remotePath, qint64 localSize, TransferCallback *callback,
                     TransferResult *result) override;
    // The server's own refusal ("550 ...") in the error, in words for the user.
    void describeFailure(CURLcode code, int reply, TransferResult *result) const override;
    // libcurl keeps a control connection after some failures (a STOR refused while it
    // waits for another reply) with a reply unread: the next command would read that
    // one. So after any failure the connection is closed and the next operation logs in
    // afresh.
    void afterFailure(Operation operation, const TransferResult &result) override;
    // libcurl 7.88 on a reused login does not always wake when the data connection has
    // connected: it sleeps until its next timer, up to a second (a heartbeat here), for
    // about one file in ten.
    bool pollsBrieflyBeforeBody(Operation operation) const override
    {
        return operation == Operation::Upload || operation == Operation::Download;
    }

private:
    bool gateway() const { return server.proxy.kind == TransferProxy::Kind::FtpGateway; }
    // The last refusal (4xx/5xx) the server sent in this operation, as sent.
    QString lastRefusal() const;
    // After an upload: whether the size was asked (the 226 had come), and the size
    // the server answered (-1: refused or not answered).
    bool sizeAsked(qint64 *size) const;

    curl_slist *sizeAfterUpload = nullptr; // the upload's after-transfer command
};

} // namespace

std::unique_ptr<CurlSession> createFtpSession(const TransferServer &server)
{
    return std::make_unique<CurlFtpSession>(server);
}

CurlFtpSession::~CurlFtpSession()
{
    // Handles first: the running options may still point at the list.
    closeHandles();
    curl_slist_free_all(sizeAfterUpload);
}

TransferError CurlFtpSession::protocolRefusal() const
{
    return server.explicitTls ? caFileRefusal() : TransferError();
}

TransferServer CurlFtpSession::addressedServer() const
{
    if (!gateway())
        return server;
    TransferServer addressed = server;
    addressed.host = server.proxy.host;
    addressed.port = server.proxy.port;
    return addressed;
}

QByteArray CurlFtpSession::loginName() const
{
    if (!gateway())
        return server.user.toUtf8();
    QString site = server.host;
    if (site.contains(QLatin1Char(':')))
        site = QLatin1Char('[') + site + QLatin1Char(']');
    if (server.effectivePort() != 21)
        site += QLatin1Char(':') + QString::number(server.effectivePort());
    return (server.user + QLatin1Char('@') + site).toUtf8();
}

QString CurlFtpSession::lastRefusal() const
{
    // Only the last reply: an earlier refusal (a CWD before its MKD) caused nothing.
    for (auto line = trace.crbegin(); line != trace.crend(); ++line) {
        const int code = replyCode(*line);
        if (code > 0)
            return code >= 400 ? line->mid(2) : QString();
    }
    return QString();
}

void CurlFtpSession::describeFailure(CURLcode code, int reply, TransferResult *result) const
{
    using Code = TransferError::Code;
    TransferError &failure = result->error;
    const QString refusal = lastRefusal();
    const int refusalCode = refusal.isEmpty() ? 0 : refusal.left(3).toInt();
    if (refusalCode == 0) {
        CurlSession::describeFailure(code, reply, result);
        return;
    }
    // The reply names the cause, not what libcurl made of it (a "Bad PASV/EPSV response"
    // for a refused STOR); the library's code and the trace stay in the record.
    QString words = QStringLiteral("The server answered");
    const bool sending = operation == Operation::Upload;
    if (failure.code == Code::LoginFailed || refusalCode == 530) {
        words = QStringLiteral("The server refused the login");
        failure.code = Code::LoginFailed;
        result->outcome = TransferOutcome::NoConnection;
    } else if (refusalCode == 552 || refusalCode == 452) {
        words = QStringLiteral("The server's storage is full");
    } else if (sending && (refusalCode == 550 || refusalCode == 553)) {
        words = QStringLiteral("The server refused to store the file");
    }
    // A refusal after the login (libcurl may not count a fresh connection as logged in
    // when the STOR it refused came first) is the server's answer to the request.
    const bool afterLogin = std::any_of(trace.cbegin(), trace.cend(),
                                        [](const QString &line) { return replyCode(line) == 230; });
    if (failure.code != Code::LoginFailed && afterLogin && result->outcome == TransferOutcome::NoConnection) {
        result->outcome = TransferOutcome::Failed;
        failure.code = Code::Failed;
    }
    if (failure.code == Code::Failed || failure.code == Code::ConnectionLost)
        failure.code = Code::RemoteRefused;
    failure.text = scrub(words + QStringLiteral(": ") + refusal);
}

void CurlFtpSession::afterFailure(Operation operation, const TransferResult &result)
{
    // Nothing there: the size's answer leaves the connection in step.
    if (operation == Operation::Size
        && (result.error.code == TransferError::Code::RemoteNotFound
            || result.error.libraryCode == CURLE_REMOTE_ACCESS_DENIED))
        return;
    // Its read side shut first, the QUIT of the close reads an end at once instead of
    // waiting for a server that may be frozen.
    if (keptSocket != CURL_SOCKET_BAD)
        ::shutdown(keptSocket, SHUT_RD);
    closeHandles();
}

void CurlFtpSession::setProtocolOptions(Operation operation, const TransferRequest *request, qint64 size,
                                        qint64 offset)
{
    CURL *e = easy;
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &lingeringClose);
    if (server.explicitTls) {
        curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        setTlsOptions();
        // proftpd and vsftpd take a TLS data connection only when it resumes the control
        // connection's TLS session. libcurl 7.88 keeps the session of each data connection
        // in place of the control connection's under TLS 1.3, so every data connection
        // after the first is refused (425): TLS 1.2 it is, as for the queue connection.
        curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2));
        if (server.clearCommandChannel)
            curl_easy_setopt(e, CURLOPT_FTP_SSL_CCC, long(CURLFTPSSL_CCC_ACTIVE));
    } else {
        curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    }
    // A server that stops answering is a stall too (the 226 after the last byte).
    if (server.idleTimeoutMs > 0)
        curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((server.idleTimeoutMs + 999) / 1000));
    if (gateway() && server.proxy.ftpMethod == 4 && !server.proxy.password.isEmpty())
        curl_easy_setopt(e, CURLOPT_FTP_ACCOUNT, server.proxy.password.toUtf8().constData());
    if (server.passive)
        curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 1L);
    else
        curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
    if (operation == Operation::Upload && request) {
        // libcurl stores the file from within its folder (a CWD for each level), where
        // the command then runs: the name alone. The "*" keeps a refusal from failing the
        // upload. The path has no control characters (RemoteUrl refuses them).
        curl_slist_free_all(sizeAfterUpload);
        const QString name = request->remotePath.section(QLatin1Char('/'), -1);
        sizeAfterUpload = curl_slist_append(nullptr, ("*SIZE " + name.toUtf8()).constData());
        curl_easy_setopt(e, CURLOPT_POSTQUOTE, sizeAfterUpload);
    }
    setTransferOptions(operation, request, size, offset);
}

bool CurlFtpSession::sizeAsked(qint64 *size) const
{
    *size = -1;
    const auto asked = std::find_if(trace.crbegin(), trace.crend(),
                                    [](const QString &line) { return line.startsWith(QLatin1String("> SIZE ")); });
    if (asked == trace.crend())
        return false;
    // Sent after the transfer's end: its 226 (or 250) came before.
    if (std::none_of(asked, trace.crend(), [](const QString &line) {
            const int code = replyCode(line);
            return code == 226 || code == 250;
        }))
        return false;
    // The first reply after it.
    for (auto line = asked.base(); line != trace.cend(); ++line) {
        const int code = replyCode(*line);
        if (code == 0)
            continue;
        bool number = false;
        const qint64 answered = line->mid(6).trimmed().toLongLong(&number);
        if (code == 213 && number && answered >= 0)
            *size = answered;
        break;
    }
    return true;
}

void CurlFtpSession::checkUpload(const QString &remotePath, qint64 localSize, TransferCallback *,
                                 TransferResult *result)
{
    qint64 stored = -1;
    if (!sizeAsked(&stored))
        return; // no 226: the upload's own outcome stands
    if (!result->succeeded()) {
        // The 226 came; the connection failed while its size was asked (closed by now):
        // as from a server whose SIZE fails, the 226 stands.
        if (result->aborted())
            return; // not known to be complete: the next run asks the size and resumes
        TransferResult done;
        done.size = localSize;
        done.offset = result->offset;
        done.bytesTransferred = result->bytesTransferred;
        done.newConnection = result->newConnection;
        *result = done;
        return;
    }
    // A server without SIZE (or whose SIZE fails) cannot be asked: its 226 stands.
    if (stored < 0 || stored == localSize)
        return;
    const TransferResult sent = *result;
    *result = TransferResult::failure(
        TransferOutcome::Failed,
        error(TransferError::Code::ConnectionLost,
              QStringLiteral("the server reported the upload complete but holds %1 of %2 bytes")
                  .arg(stored)
                  .arg(localSize),
              remotePath));
    result->error.trace = trace;
    result->size = localSize;
    result->offset = sent.offset;
    result->bytesTransferred = sent.bytesTransferred;
    result->newConnection = sent.newConnection;
}

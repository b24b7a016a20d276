#include "transfer/curlsession_p.h"

#include <QElapsedTimer>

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

// FTP with explicit TLS (AUTH TLS, protected data, optional CCC), passive mode, SIZE and
// REST/APPE resume, missing folders made.
class CurlFtpSession : public CurlSession
{
public:
    using CurlSession::CurlSession;

protected:
    TransferError protocolRefusal() const override;
    void setProtocolOptions(Operation operation, const TransferRequest *request, qint64 size,
                            qint64 offset) override;
    // An upload the server answered with 226 is only done when the server's copy has the
    // local size. Some servers (pyftpdlib among them) take any end of the data
    // connection, a reset too, for the end of the file.
    void checkUpload(const QString &remotePath, qint64 localSize, TransferCallback *callback,
                     TransferResult *result) override;
};

} // namespace

std::unique_ptr<CurlSession> createFtpSession(const TransferServer &server)
{
    return std::make_unique<CurlFtpSession>(server);
}

TransferError CurlFtpSession::protocolRefusal() const
{
    return server.explicitTls ? caFileRefusal() : TransferError();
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
        if (server.clearCommandChannel)
            curl_easy_setopt(e, CURLOPT_FTP_SSL_CCC, long(CURLFTPSSL_CCC_ACTIVE));
    } else {
        curl_easy_setopt(e, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    }
    if (server.passive)
        curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 1L);
    else
        curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
    setTransferOptions(operation, request, size, offset);
}

void CurlFtpSession::checkUpload(const QString &remotePath, qint64 localSize, TransferCallback *callback,
                                 TransferResult *result)
{
    const TransferResult stored = remoteSize(remotePath, callback);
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

#include "transfer/curlsession_p.h"

#include "transfer/knownhostsfile.h"

#include <QFile>

namespace {

// An upload hands libssh2 this much at a time. It cuts each piece into write requests of
// 30000 bytes and sends them all before it waits for their answers: so this is also what
// is in flight. 64 KiB (libcurl's default) makes two full requests and one of 5536 bytes
// per piece, and no more than 64 KiB awaiting answers; 34 full requests per piece make
// fewer, fuller SSH packets (each one compressed, encrypted and answered on its own) and
// keep more unanswered at once, as a line with a longer round trip needs: on the loopback
// with compression 4-6 % faster than curl(1) and 3 % less CPU.
const long uploadPieceBytes = 34 * 30000;

// SFTP through libssh2, the host key checked against a known-hosts file.
class CurlSftpSession : public CurlSession
{
public:
    using CurlSession::CurlSession;

protected:
    TransferError protocolRefusal() const override;
    void setProtocolOptions(Operation operation, const TransferRequest *request, qint64 size,
                            qint64 offset) override;
    bool classifyProtocol(CURLcode code, bool loggedIn, TransferError::Code *kind, QString *text,
                          bool *connecting) const override;
    // The SSH window, not the writes, paces an SFTP download: direct writes measured
    // faster.
    bool writesInBlocks() const override { return false; }

private:
    static int hostKey(CURL *, const curl_khkey *known, const curl_khkey *found, curl_khmatch match,
                       void *self);

    bool hostKeyChanged = false;
    bool hostKeyChecked = false;
    QString hostKeyProblem;
};

} // namespace

std::unique_ptr<CurlSession> createSftpSession(const TransferServer &server)
{
    return std::make_unique<CurlSftpSession>(server);
}

TransferError CurlSftpSession::protocolRefusal() const
{
    if (server.knownHostsFile.isEmpty())
        return error(TransferError::Code::HostKeyRejected,
                     QStringLiteral("no known-hosts file: the host key cannot be checked"), QString());
    return {};
}

void CurlSftpSession::setProtocolOptions(Operation operation, const TransferRequest *request, qint64 size,
                                         qint64 offset)
{
    hostKeyChanged = false;
    hostKeyChecked = false;
    hostKeyProblem.clear();
    CURL *e = easy;
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "sftp");
    curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    curl_easy_setopt(e, CURLOPT_SSH_KNOWNHOSTS, QFile::encodeName(server.knownHostsFile).constData());
    curl_easy_setopt(e, CURLOPT_SSH_KEYFUNCTION, &CurlSftpSession::hostKey);
    curl_easy_setopt(e, CURLOPT_SSH_KEYDATA, this);
    curl_easy_setopt(e, CURLOPT_SSH_COMPRESSION, server.compression ? 1L : 0L);
    setTransferOptions(operation, request, size, offset);
    // Under a limit libcurl's default keeps each burst small.
    if (operation == Operation::Upload && request && request->maxBytesPerSecond <= 0)
        curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, uploadPieceBytes);
}

bool CurlSftpSession::classifyProtocol(CURLcode code, bool loggedIn, TransferError::Code *kind,
                                       QString *text, bool *connecting) const
{
    using Code = TransferError::Code;
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
        *kind = hostKeyChanged ? Code::HostKeyChanged : Code::HostKeyRejected;
        if (!hostKeyProblem.isEmpty())
            *text = hostKeyProblem;
        else if (hostKeyChanged)
            *text = QStringLiteral("the server's host key differs from the one in %1: refused")
                        .arg(server.knownHostsFile);
        *connecting = true;
        return true;
    case CURLE_SSH:
    case CURLE_FAILED_INIT: // what libcurl reports for a failed SSH session start
        // libcurl offers only the key type recorded for a known host: a server without
        // such a key fails the key exchange before its key can even be compared.
        if (!loggedIn && !hostKeyChecked
            && KnownHostsFile::knowsHost(server.knownHostsFile, server.host, server.effectivePort())) {
            *kind = Code::HostKeyChanged;
            *text = QStringLiteral("the server offers no host key of the type recorded in %1: "
                                   "refused (%2)")
                        .arg(server.knownHostsFile, *text);
            *connecting = true;
            return true;
        }
        return false;
    default:
        return false;
    }
}

int CurlSftpSession::hostKey(CURL *, const curl_khkey *, const curl_khkey *found, curl_khmatch match,
                             void *self)
{
    auto *d = static_cast<CurlSftpSession *>(self);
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

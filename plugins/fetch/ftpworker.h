#pragma once

#include "clientdownloadworker.h"

#include <QPointer>

class Ftp2Object;

namespace fetch {

// Downloads over FTP, with explicit TLS while "Network/ftpEncryptionDown" is on. The
// FTP client is replaced by a fresh one whenever that setting changed since it was made.
class FtpWorker : public ClientDownloadWorker
{
    Q_OBJECT
public:
    explicit FtpWorker(PeskSettings *settings, QObject *parent = nullptr);
    // Tests hand in the clients the worker makes.
    FtpWorker(PeskSettings *settings, TransferClientFactory factory, QObject *parent = nullptr);

protected:
    TransferClient *clientFor(const TransferServer &server) override;
    TransferClient *currentClient() const override;

private:
    TransferClientFactory m_factory;
    QPointer<Ftp2Object> m_ftp;
    bool m_clientForTls = false;
};

} // namespace fetch

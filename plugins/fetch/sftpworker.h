#pragma once

#include "clientdownloadworker.h"

#include <memory>

namespace fetch {

// Downloads over SFTP, with the host key checked against the known-hosts file.
class SftpWorker : public ClientDownloadWorker
{
    Q_OBJECT
public:
    explicit SftpWorker(PeskSettings *settings, QObject *parent = nullptr);
    SftpWorker(PeskSettings *settings, std::unique_ptr<TransferClient> client, QObject *parent = nullptr);
    ~SftpWorker() override;

protected:
    TransferClient *clientFor(const TransferServer &server) override;
    TransferClient *currentClient() const override;

private:
    std::unique_ptr<TransferClient> m_sftp;
};

} // namespace fetch

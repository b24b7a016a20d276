#pragma once

#include "uploadservers.h"
#include "uploadworker.h"

#include <memory>

class Ftp2Object;
class TransferClient;

// Sends files over FTP or FTPS (explicit TLS, optional CCC) to the FTP server of the
// file's upload data centre, keeping one logged-in connection between files.
class FtpWorkerUpload : public UploadWorker
{
    Q_OBJECT
public:
    FtpWorkerUpload(PeskSettings *settings, QObject *parent = nullptr);
    // Tests hand in their own client, and may shorten the stall limit.
    FtpWorkerUpload(PeskSettings *settings, std::unique_ptr<TransferClient> client, QObject *parent = nullptr,
                    int stallLimitMs = UploadServers::ftpStallLimitMs);

    Ftp2Object *ftp;
    bool connected = false;
    int connectionDataCentre = 1;

public slots:
    void disconnectFtpSlot() override;

protected:
    void fileTaken() override;
    void transfer() override;

private:
    bool connectFtp();
    TransferServer ftpServer() const;

    const int stallLimitMs;
};

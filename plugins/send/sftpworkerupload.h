#pragma once

#include "uploadworker.h"

#include <memory>

class TransferClient;

// Sends files over SFTP (host key checked against the known-hosts file) to the SFTP
// server of the file's upload data centre, keeping one logged-in connection between
// files; waits for the server to unpack a large zipped file.
class SftpWorkerUpload : public UploadWorker
{
    Q_OBJECT
public:
    SftpWorkerUpload(PeskSettings *settings, QObject *parent = nullptr);
    // Tests hand in their own client.
    SftpWorkerUpload(PeskSettings *settings, std::unique_ptr<TransferClient> client, QObject *parent = nullptr);
    ~SftpWorkerUpload() override;

    bool connected = false;
    int connectionDataCentre = 1;

public slots:
    void disconnectFtpSlot() override;

protected:
    void transfer() override;

private:
    bool connectSftp();
    // The server's size of a file, -1 when unknown.
    qint64 remoteSizeOf(const QString &remotePath);
    void waitForUnpacking(qint64 firstSize);

    std::unique_ptr<TransferClient> m_sftp;};

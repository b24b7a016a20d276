#pragma once

#include "uploadworker.h"

#include "transfer/transferserver.h"

#include <memory>

class TransferClient;

// Sends files with one PUT each to the farm's HTTPS file service of the file's upload
// data centre (Basic login over TLS, certificate and host name verified). A resumed
// file sends the rest from its known offset with the farm's Content-Range form; a
// resume the server refuses (a 4xx answer) or that leaves a copy of the wrong size
// (PROPFIND after the PUT) is sent once more whole. HTTPS knows no result 2: a server
// that cannot be reached is a failed transfer.
class HttpWorkerUpload : public UploadWorker
{
    Q_OBJECT
public:
    HttpWorkerUpload(PeskSettings *settings, QObject *parent = nullptr);
    // Tests hand in their own client.
    HttpWorkerUpload(PeskSettings *settings, std::unique_ptr<TransferClient> client, QObject *parent = nullptr);
    ~HttpWorkerUpload() override;

    // Prepares the client before every file.
    bool connectHttp();
    // The size of the service's copy of a file, -1 when unknown.
    qint64 GetFileSize64(const QString &name);

    QString serverHost;
    QString serverPath;
    int serverPort = 443;

protected:
    void fileTaken() override;
    void transfer() override;

private:
    TransferResult send(bool resume);

    std::unique_ptr<TransferClient> http;
    TransferServer m_server;
};

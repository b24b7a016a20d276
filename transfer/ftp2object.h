#pragma once

#include "transfer/transferclient.h"

#include <QObject>

#include <memory>

// The FTP client object that the upload and download workers own: a QObject (so it can
// be parented and deleted later like the workers' other children) that is a
// TransferClient. It hands every operation to the client it holds: libcurl's by
// default, a scripted fake in tests.
class Ftp2Object : public QObject, public TransferClient
{
    Q_OBJECT
public:
    explicit Ftp2Object(QObject *parent = nullptr);
    Ftp2Object(std::unique_ptr<TransferClient> client, QObject *parent = nullptr);
    ~Ftp2Object() override;

    void setServer(const TransferServer &server) override;
    TransferServer server() const override;
    TransferResult connect(TransferCallback *callback = nullptr) override;
    bool isConnected() const override;
    void disconnect() override;
    TransferResult remoteSize(const QString &remotePath,
                              TransferCallback *callback = nullptr) override;
    TransferResult upload(const TransferRequest &request, TransferCallback *callback) override;
    TransferResult download(const TransferRequest &request, TransferCallback *callback) override;

private:
    std::unique_ptr<TransferClient> m_client;
};

#pragma once

#include "transfer/transferclient.h"

#include <memory>

class CurlSession;

// TransferClient on libcurl: FTP with explicit TLS (AUTH TLS, protected data, optional
// CCC), passive mode, SIZE and REST/APPE resume, missing folders made, bandwidth limits;
// SFTP through libssh2 with the host key checked against a known-hosts file; HTTPS
// (WebDAV). One curl multi handle per client holds the logged-in connection between
// operations. Every operation runs on the multi interface and polls at most one
// heartbeat at a time, so the abort check runs on schedule also while no data moves.
// The server's protocol picks the session that speaks it (curl*session.cpp); libcurl
// types stay in the source files.
class CurlTransferClient : public TransferClient
{
public:
    CurlTransferClient();
    ~CurlTransferClient() override;
    CurlTransferClient(const CurlTransferClient &) = delete;
    CurlTransferClient &operator=(const CurlTransferClient &) = delete;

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
    std::unique_ptr<CurlSession> d;
};

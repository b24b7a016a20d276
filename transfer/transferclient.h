#pragma once

#include "transfer/transfercallback.h"
#include "transfer/transferrequest.h"
#include "transfer/transferresult.h"
#include "transfer/transferserver.h"

#include <functional>
#include <memory>

// One FTP/FTPS or SFTP client: one server, at most one logged-in connection, used from
// one thread at a time. Every operation blocks until it ends, calls the callback (which
// may be null) in the calling thread and reports a TransferResult; none throws.
// Operations connect on demand and reuse the open connection, so a slot logs in once
// for many files.
class TransferClient
{
public:
    virtual ~TransferClient();

    // A server that differs from the current one in any field closes the connection.
    virtual void setServer(const TransferServer &server) = 0;
    virtual TransferServer server() const = 0;

    // Connects and logs in (a no-op on an open connection).
    virtual TransferResult connect(TransferCallback *callback = nullptr) = 0;
    // True while a logged-in connection is open as far as the client knows. A connection
    // the server dropped while idle is found before reuse and replaced silently.
    virtual bool isConnected() const = 0;
    virtual void disconnect() = 0;

    // Size of a remote file: result.size, -1 when the server does not have it.
    virtual TransferResult remoteSize(const QString &remotePath,
                                      TransferCallback *callback = nullptr) = 0;
    virtual TransferResult upload(const TransferRequest &request, TransferCallback *callback) = 0;
    virtual TransferResult download(const TransferRequest &request, TransferCallback *callback) = 0;
};

using TransferClientFactory = std::function<std::unique_ptr<TransferClient>()>;

// The libcurl client (FTP, FTPS and SFTP, chosen by the server's protocol).
std::unique_ptr<TransferClient> createTransferClient();

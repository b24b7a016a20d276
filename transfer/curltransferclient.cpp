/*
 * Forwards each operation to one session object, which holds the server settings and the
 * connection state. The constructor makes one for a default TransferServer, so calls before
 * setServer() already have a session to go to. Setting an equal server keeps the session and its
 * connection.
 */
#include "curltransferclient.h"

#include "transfer/curlsession_p.h"

CurlTransferClient::CurlTransferClient()
    : d(CurlSession::create(TransferServer()))
{
}

CurlTransferClient::~CurlTransferClient() = default;

void CurlTransferClient::setServer(const TransferServer &server)
{
    // Another server, another login: the old session closes its connection.
    if (server != d->server) {
        // Reset first, because assignment alone would build the new session while the old one
        // still existed.
        d.reset();
        d = CurlSession::create(server);
    }
}

TransferServer CurlTransferClient::server() const
{
    return d->server;
}

bool CurlTransferClient::isConnected() const
{
    return d->connected;
}

void CurlTransferClient::disconnect()
{
    d->closeHandles();
}

TransferResult CurlTransferClient::connect(TransferCallback *callback)
{
    return d->connect(callback);
}

TransferResult CurlTransferClient::remoteSize(const QString &remotePath, TransferCallback *callback)
{
    return d->remoteSize(remotePath, callback);
}

TransferResult CurlTransferClient::upload(const TransferRequest &request, TransferCallback *callback)
{
    return d->upload(request, callback);
}

TransferResult CurlTransferClient::download(const TransferRequest &request, TransferCallback *callback)
{
    return d->download(request, callback);
}

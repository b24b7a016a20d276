/*
 * Passes each transfer operation unchanged to one owned client and returns that client's result as
 * it is. No connection state is kept here, so what a call needs beforehand, such as a server being
 * set, is up to the held client.
 */
#include "ftp2object.h"

Ftp2Object::Ftp2Object(QObject *parent)
    : Ftp2Object(createTransferClient(), parent)
{
}

// A null client is replaced by the default one, because the methods below use m_client without
// checking it.
Ftp2Object::Ftp2Object(std::unique_ptr<TransferClient> client, QObject *parent)
    : QObject(parent)
    , m_client(client ? std::move(client) : createTransferClient())
{
}

Ftp2Object::~Ftp2Object() = default;

void Ftp2Object::setServer(const TransferServer &server) { m_client->setServer(server); }
TransferServer Ftp2Object::server() const { return m_client->server(); }
TransferResult Ftp2Object::connect(TransferCallback *callback) { return m_client->connect(callback); }
bool Ftp2Object::isConnected() const { return m_client->isConnected(); }
void Ftp2Object::disconnect() { m_client->disconnect(); }

TransferResult Ftp2Object::remoteSize(const QString &remotePath, TransferCallback *callback)
{
    return m_client->remoteSize(remotePath, callback);
}

TransferResult Ftp2Object::upload(const TransferRequest &request, TransferCallback *callback)
{
    return m_client->upload(request, callback);
}

TransferResult Ftp2Object::download(const TransferRequest &request, TransferCallback *callback)
{
    return m_client->download(request, callback);
}

/*
 * Works out the port to connect to and compares two server settings, using that port rather than
 * the stored one.
 */
#include "transferserver.h"

int TransferServer::effectivePort() const
{
    // Zero and negative ports both mean the protocol's default.
    if (port > 0)
        return port;
    switch (protocol) {
    case TransferProtocol::Sftp: return 22;
    case TransferProtocol::Https: return 443;
    case TransferProtocol::Ftp: break;
    }
    return 21;
}

bool operator==(const TransferServer &a, const TransferServer &b)
{
    // An FTP server with port 0 equals one with port 21, so writing out the default is no change.
    return a.protocol == b.protocol && a.host == b.host && a.effectivePort() == b.effectivePort()
           && a.user == b.user && a.password == b.password && a.explicitTls == b.explicitTls
           && a.clearCommandChannel == b.clearCommandChannel && a.passive == b.passive
           && a.caCertificatesFile == b.caCertificatesFile && a.basePath == b.basePath
           && a.knownHostsFile == b.knownHostsFile && a.compression == b.compression
           && a.proxy == b.proxy && a.connectTimeoutMs == b.connectTimeoutMs
           && a.idleTimeoutMs == b.idleTimeoutMs && a.sendBufferBytes == b.sendBufferBytes
           && a.receiveBufferBytes == b.receiveBufferBytes;
}

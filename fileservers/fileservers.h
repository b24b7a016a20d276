#pragma once

// Header only, between the core's settings and the transfer layer: neither depends on
// the other, the plug-ins that include this (uploads and downloads) link both.

#include "pesksettings.h"

#include "base/appfolder.h"
#include "transfer/transferserver.h"

// The farm's file servers as the settings describe them, per data centre (2: data centre
// 2, any other value: data centre 1), for uploads and downloads alike. Both directions
// log in with the user name and the login password; what differs by direction (the FTP
// encryption setting, the socket buffer) comes from `direction`, timeouts and the HTTPS
// proxy the callers set themselves.
namespace FileServers {

enum class Direction { Upload, Download };

inline TransferProxy proxyOf(TransferProxy::Kind kind, const QString &host, int port, bool login,
                             const QString &user, const QString &password)
{
    TransferProxy proxy;
    proxy.kind = kind;
    proxy.host = host;
    proxy.port = port;
    if (login) {
        proxy.user = user;
        proxy.password = password;
    }
    return proxy;
}

// The HTTP proxy of the proxy page: manual, or automatic with a system proxy; none otherwise.
inline TransferProxy httpProxy(const PeskSettings &settings)
{
    const bool on = settings.proxySettingHttp == 2
                    || (settings.proxySettingHttp == 0 && !settings.applicationProxy.hostName().isEmpty());
    if (!on)
        return TransferProxy();
    return proxyOf(TransferProxy::Kind::Http, settings.proxyHttpAddress, settings.proxyHttpPort,
                   settings.proxyHttpLogin, settings.proxyHttpUsername, settings.proxyHttpPassword);
}

// The SFTP host keys beside the settings: a new host is recorded on first use, a changed
// key refused.
inline QString knownHostsFile()
{
    return AppFolder::filePath(QStringLiteral("sftp_known_hosts"));
}

inline TransferServer login(const PeskSettings &settings, TransferProtocol protocol, const QString &host, int port,
                            Direction direction)
{
    TransferServer server;
    server.protocol = protocol;
    server.host = host;
    server.port = port;
    server.user = settings.username;
    server.password = settings.password;
    if (direction == Direction::Upload)
        server.sendBufferBytes = settings.sftpSendBuffer;
    else
        server.receiveBufferBytes = settings.sftpReceiveBuffer;
    return server;
}

// FTP, FTPS when the direction's encryption setting is on, through the FTP gateway of the
// proxy page when that is on (the transfer layer refuses the methods it cannot speak, by
// name).
inline TransferServer ftp(const PeskSettings &settings, int dataCentre, Direction direction)
{
    const bool second = dataCentre == 2;
    TransferServer server = login(settings, TransferProtocol::Ftp, second ? settings.serverFtp2 : settings.serverFtp,
                                  second ? settings.serverFtpPort2 : settings.serverFtpPort, direction);
    const bool encrypted = direction == Direction::Upload ? settings.ftpEncryptionUp : settings.ftpEncryptionDown;
    server.explicitTls = encrypted;
    server.clearCommandChannel = encrypted && settings.ftpCCC;
    server.passive = true;
    server.caCertificatesFile = settings.caCertificatesFile;
    if (settings.proxySettingFtp == 2 || (settings.proxySettingFtp == 0 && settings.proxySettingFtpAutoDetected)) {
        server.proxy = proxyOf(TransferProxy::Kind::FtpGateway, settings.proxyFtpAddress, settings.proxyFtpPort,
                               settings.proxyFtpLogin, settings.proxyFtpUsername, settings.proxyFtpPassword);
        server.proxy.ftpMethod = settings.proxyFtpMethod;
    }
    return server;
}

// SFTP with compression, 5 s to connect, 10 s without data, the HTTP proxy only with
// "Network/useProxyForSftp".
inline TransferServer sftp(const PeskSettings &settings, int dataCentre, Direction direction)
{
    const bool second = dataCentre == 2;
    TransferServer server = login(settings, TransferProtocol::Sftp, second ? settings.serverSftp2 : settings.serverSftp,
                                  second ? settings.serverSftpPort2 : settings.serverSftpPort, direction);
    server.knownHostsFile = knownHostsFile();
    server.compression = true;
    server.connectTimeoutMs = 5000;
    server.idleTimeoutMs = 10000;
    if (settings.useProxyForSftp)
        server.proxy = httpProxy(settings);
    return server;
}

// The HTTPS file service: host, port and base path of the data centre as stored, the
// CA-file setting trusted; no proxy.
inline TransferServer https(const PeskSettings &settings, int dataCentre, Direction direction)
{
    const bool second = dataCentre == 2;
    TransferServer server = login(settings, TransferProtocol::Https,
                                  second ? settings.serverHttpsHost2 : settings.serverHttpsHost,
                                  second ? settings.serverHttpsPort2 : settings.serverHttpsPort, direction);
    server.basePath = second ? settings.serverHttpsPath2 : settings.serverHttpsPath;
    server.caCertificatesFile = settings.caCertificatesFile;
    return server;
}

} // namespace FileServers

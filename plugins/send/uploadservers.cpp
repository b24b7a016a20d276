#include "uploadservers.h"

#include "pesksettings.h"

#include "base/appfolder.h"

namespace {

TransferServer common(const PeskSettings &settings, TransferProtocol protocol, const QString &host, int port)
{
    TransferServer server;
    server.protocol = protocol;
    server.host = host;
    server.port = port;
    server.user = settings.username;
    server.password = settings.password;
    server.sendBufferBytes = settings.sftpSendBuffer;
    return server;
}

TransferProxy proxy(TransferProxy::Kind kind, const QString &host, int port, bool login, const QString &user,
                    const QString &password)
{
    TransferProxy result;
    result.kind = kind;
    result.host = host;
    result.port = port;
    if (login) {
        result.user = user;
        result.password = password;
    }
    return result;
}

} // namespace

TransferServer UploadServers::ftp(const PeskSettings &settings, int dataCentre)
{
    const bool second = dataCentre == 2;
    TransferServer server = common(settings, TransferProtocol::Ftp, second ? settings.serverFtp2 : settings.serverFtp,
                                   second ? settings.serverFtpPort2 : settings.serverFtpPort);
    server.explicitTls = settings.ftpEncryptionUp;
    server.clearCommandChannel = settings.ftpEncryptionUp && settings.ftpCCC;
    server.passive = true;
    server.caCertificatesFile = settings.caCertificatesFile;
    if (settings.proxySettingFtp == 2 || (settings.proxySettingFtp == 0 && settings.proxySettingFtpAutoDetected)) {
        // The gateway methods of the FTP proxy setting; the transfer layer refuses the
        // ones it cannot speak with an error of their own.
        server.proxy = proxy(TransferProxy::Kind::FtpGateway, settings.proxyFtpAddress, settings.proxyFtpPort,
                             settings.proxyFtpLogin, settings.proxyFtpUsername, settings.proxyFtpPassword);
        server.proxy.ftpMethod = settings.proxyFtpMethod;
    }
    return server;
}

TransferServer UploadServers::sftp(const PeskSettings &settings, int dataCentre)
{
    const bool second = dataCentre == 2;
    TransferServer server = common(settings, TransferProtocol::Sftp, second ? settings.serverSftp2 : settings.serverSftp,
                                   second ? settings.serverSftpPort2 : settings.serverSftpPort);
    server.knownHostsFile = knownHostsFile();
    server.compression = true;
    server.connectTimeoutMs = 5000;
    server.idleTimeoutMs = 10000;
    server.proxy = httpProxy(settings);
    return server;
}

TransferServer UploadServers::https(const PeskSettings &settings, int dataCentre)
{
    const bool second = dataCentre == 2;
    TransferServer server = common(settings, TransferProtocol::Https,
                                   second ? settings.serverHttpsHost2 : settings.serverHttpsHost,
                                   second ? settings.serverHttpsPort2 : settings.serverHttpsPort);
    server.basePath = second ? settings.serverHttpsPath2 : settings.serverHttpsPath;
    server.caCertificatesFile = settings.caCertificatesFile;
    server.connectTimeoutMs = 15000;
    server.idleTimeoutMs = 20000;
    server.proxy = httpProxy(settings);
    return server;
}

TransferProxy UploadServers::httpProxy(const PeskSettings &settings)
{
    // The HTTP proxy serves SFTP and HTTPS alike, when the proxy page says so.
    const bool httpProxy = settings.proxySettingHttp == 2
                           || (settings.proxySettingHttp == 0 && !settings.applicationProxy.hostName().isEmpty());
    if (!settings.useProxyForSftp || !httpProxy)
        return {};
    return proxy(TransferProxy::Kind::Http, settings.proxyHttpAddress, settings.proxyHttpPort, settings.proxyHttpLogin,
                 settings.proxyHttpUsername, settings.proxyHttpPassword);
}

QString UploadServers::knownHostsFile()
{
    return AppFolder::filePath(QStringLiteral("sftp_known_hosts"));
}

QString UploadServers::remotePath(const QString &filePath)
{
    QString path = filePath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

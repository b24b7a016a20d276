#include "downloadoptions.h"

#include "pesksettings.h"

#include "base/appfolder.h"

namespace fetch {

namespace {

// The download limit counts kilobits per second.
constexpr qint64 kBytesPerKilobit = 125;
// A server that sends nothing this long must not hold a slot for ever (FTP and HTTPS).
constexpr int kFtpIdleTimeoutMs = 60000;

TransferServer common(const PeskSettings &settings, TransferProtocol protocol, const QString &host, int port)
{
    TransferServer server;
    server.protocol = protocol;
    server.host = host;
    server.port = port;
    server.user = settings.username;
    server.password = settings.password;
    server.receiveBufferBytes = settings.sftpReceiveBuffer;
    return server;
}

TransferProxy proxyOf(TransferProxy::Kind kind, const QString &host, int port, bool login, const QString &user,
                      const QString &password)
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

// The HTTP proxy as the settings describe it (manual, or automatic with a system proxy).
TransferProxy httpProxy(const PeskSettings &settings)
{
    const bool on = settings.proxySettingHttp == 2
                    || (settings.proxySettingHttp == 0 && !settings.applicationProxy.hostName().isEmpty());
    if (!on)
        return TransferProxy();
    return proxyOf(TransferProxy::Kind::Http, settings.proxyHttpAddress, settings.proxyHttpPort,
                   settings.proxyHttpLogin, settings.proxyHttpUsername, settings.proxyHttpPassword);
}

} // namespace

TransferServer DownloadOptions::ftpServer(const PeskSettings &settings, int dataCentre)
{
    const bool second = dataCentre == 2;
    TransferServer server = common(settings, TransferProtocol::Ftp, second ? settings.serverFtp2 : settings.serverFtp,
                                   second ? settings.serverFtpPort2 : settings.serverFtpPort);
    server.explicitTls = settings.ftpEncryptionDown;
    server.clearCommandChannel = settings.ftpEncryptionDown && settings.ftpCCC;
    server.passive = true;
    server.caCertificatesFile = settings.caCertificatesFile;
    server.idleTimeoutMs = kFtpIdleTimeoutMs;
    if (settings.proxySettingFtp == 2 || (settings.proxySettingFtp == 0 && settings.proxySettingFtpAutoDetected)) {
        // The transfer layer refuses the gateway methods it cannot speak, by name.
        server.proxy = proxyOf(TransferProxy::Kind::FtpGateway, settings.proxyFtpAddress, settings.proxyFtpPort,
                               settings.proxyFtpLogin, settings.proxyFtpUsername, settings.proxyFtpPassword);
        server.proxy.ftpMethod = settings.proxyFtpMethod;
    }
    return server;
}

TransferServer DownloadOptions::sftpServer(const PeskSettings &settings, int dataCentre)
{
    const bool second = dataCentre == 2;
    TransferServer server = common(settings, TransferProtocol::Sftp, second ? settings.serverSftp2 : settings.serverSftp,
                                   second ? settings.serverSftpPort2 : settings.serverSftpPort);
    server.knownHostsFile = knownHostsFile();
    server.compression = true;
    server.connectTimeoutMs = 5000;
    server.idleTimeoutMs = 10000;
    if (settings.useProxyForSftp)
        server.proxy = httpProxy(settings);
    return server;
}

TransferServer DownloadOptions::httpsServer(const PeskSettings &settings, int dataCentre)
{
    const bool second = dataCentre == 2;
    TransferServer server = common(settings, TransferProtocol::Https,
                                   second ? settings.serverHttpsHost2 : settings.serverHttpsHost,
                                   second ? settings.serverHttpsPort2 : settings.serverHttpsPort);
    const QString path = second ? settings.serverHttpsPath2 : settings.serverHttpsPath;
    server.basePath = path.isEmpty() ? QStringLiteral("/filetransfers/") : path;
    server.caCertificatesFile = settings.caCertificatesFile;
    server.idleTimeoutMs = kFtpIdleTimeoutMs;
    server.proxy = httpProxy(settings);
    return server;
}

QString DownloadOptions::knownHostsFile()
{
    return AppFolder::filePath(QStringLiteral("sftp_known_hosts"));
}

DownloadOptions DownloadOptions::forTransport(const PeskSettings &settings, int transportType, int dataCentre)
{
    DownloadOptions options;
    options.dataCentre = dataCentre == 2 ? 2 : 1;
    if (transportType == 0)
        options.server = ftpServer(settings, options.dataCentre);
    else if (transportType == 1)
        options.server = httpsServer(settings, options.dataCentre);
    else if (transportType == 2)
        options.server = sftpServer(settings, options.dataCentre);
    if (settings.bandwidthLimitDownload)
        options.maxBytesPerSecond = qint64(settings.bandwidthLimitDownloadValue) * kBytesPerKilobit;
    options.errorTest = settings.errorTest;
    return options;
}

} // namespace fetch

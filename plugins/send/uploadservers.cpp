/*
 * Each call takes the shared FileServers description for the upload direction and overrides at
 * most its time limits and proxy, keeping no state between calls.
 */
#include "uploadservers.h"

#include "fileservers/fileservers.h"
#include "pesksettings.h"

TransferServer UploadServers::ftp(const PeskSettings &settings, int dataCentre)
{
    TransferServer server = FileServers::ftp(settings, dataCentre, FileServers::Direction::Upload);
    server.idleTimeoutMs = ftpStallLimitMs;
    return server;
}

TransferServer UploadServers::sftp(const PeskSettings &settings, int dataCentre)
{
    return FileServers::sftp(settings, dataCentre, FileServers::Direction::Upload);
}

TransferServer UploadServers::https(const PeskSettings &settings, int dataCentre)
{
    TransferServer server = FileServers::https(settings, dataCentre, FileServers::Direction::Upload);
    server.connectTimeoutMs = 15000;
    server.idleTimeoutMs = 20000;
    // Replaces any proxy already in the description; with useProxyForSftp off, an empty
    // TransferProxy goes in.
    server.proxy = httpProxy(settings);
    return server;
}

TransferProxy UploadServers::httpProxy(const PeskSettings &settings)
{
    // The HTTP proxy serves SFTP and HTTPS alike, when the proxy page says so.
    if (!settings.useProxyForSftp)
        return {};
    return FileServers::httpProxy(settings);
}

QString UploadServers::knownHostsFile()
{
    return FileServers::knownHostsFile();
}

QString UploadServers::remotePath(const QString &filePath)
{
    QString path = filePath;
    // Strips repeated slashes too: "//a/b.max" becomes "a/b.max", and a path of slashes only comes
    // back empty.
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

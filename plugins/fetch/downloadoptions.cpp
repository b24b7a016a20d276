/*
 * Turns the settings and a data centre number into the plain values a worker needs for one file.
 * forTransport settles the data centre, has the matching builder describe the server, and adds the
 * rate limit and the test switch. The builders start from what FileServers returns and add the
 * download's own time-outs, folder and proxy.
 */
#include "downloadoptions.h"

#include "fileservers/fileservers.h"
#include "pesksettings.h"

namespace fetch {

namespace {

// The download limit counts kilobits per second.
constexpr qint64 kBytesPerKilobit = 125;
// A server that sends nothing this long must not hold a slot for ever (FTP and HTTPS).
constexpr int kFtpIdleTimeoutMs = 60000;

} // namespace

TransferServer DownloadOptions::ftpServer(const PeskSettings &settings, int dataCentre)
{
    TransferServer server = FileServers::ftp(settings, dataCentre, FileServers::Direction::Download);
    server.idleTimeoutMs = kFtpIdleTimeoutMs;
    return server;
}

TransferServer DownloadOptions::sftpServer(const PeskSettings &settings, int dataCentre)
{
    return FileServers::sftp(settings, dataCentre, FileServers::Direction::Download);
}

TransferServer DownloadOptions::httpsServer(const PeskSettings &settings, int dataCentre)
{
    TransferServer server = FileServers::https(settings, dataCentre, FileServers::Direction::Download);
    if (server.basePath.isEmpty())
        server.basePath = QStringLiteral("/filetransfers/");
    server.idleTimeoutMs = kFtpIdleTimeoutMs;
    server.proxy = FileServers::httpProxy(settings);
    return server;
}

QString DownloadOptions::knownHostsFile()
{
    return FileServers::knownHostsFile();
}

DownloadOptions DownloadOptions::forTransport(const PeskSettings &settings, int transportType, int dataCentre)
{
    DownloadOptions options;
    // Any number but 2 becomes 1, so 0 or 3 also means data centre 1. The client workers compare
    // this value with that of their open connection.
    options.dataCentre = dataCentre == 2 ? 2 : 1;
    // Transport 3 matches no branch and keeps a default server; ExpedatWorker reads its host and
    // port from the settings.
    if (transportType == 0)
        options.server = ftpServer(settings, options.dataCentre);
    else if (transportType == 1)
        options.server = httpsServer(settings, options.dataCentre);
    else if (transportType == 2)
        options.server = sftpServer(settings, options.dataCentre);
    // A limit of 800 gives 800 * 125 = 100000 bytes per second, multiplied in 64 bits. A value of
    // 0 means no limit even when the switch is on.
    if (settings.bandwidthLimitDownload)
        options.maxBytesPerSecond = qint64(settings.bandwidthLimitDownloadValue) * kBytesPerKilobit;
    options.errorTest = settings.errorTest;
    return options;
}

} // namespace fetch

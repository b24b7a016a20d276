#pragma once

#include "transfer/transferserver.h"

#include <QMetaType>
#include <QtGlobal>

class PeskSettings;

namespace fetch {

// What a worker needs of the settings and the job for one file, copied in the GUI
// thread: the transfer threads read neither the settings store nor the job.
struct DownloadOptions
{
    TransferServer server;      // the file server of the file's data centre
    int dataCentre = 1;         // the job's download data centre, 1 or 2
    qint64 maxBytesPerSecond = 0; // 0: no limit
    bool errorTest = false;     // "Debug/errorTest"

    // Options for a worker of the transport (0 FTP/FTPS, 1 HTTPS, 2 SFTP; others get no server).
    static DownloadOptions forTransport(const PeskSettings &settings, int transportType, int dataCentre);
    // The file servers as the settings describe them; both log in with the user name and
    // the login password.
    static TransferServer ftpServer(const PeskSettings &settings, int dataCentre);
    static TransferServer sftpServer(const PeskSettings &settings, int dataCentre);
    // HTTPS: the data centre's file service ("/filetransfers/" unless the settings name
    // another folder), idle for 60 s at most, the HTTP proxy.
    static TransferServer httpsServer(const PeskSettings &settings, int dataCentre);
    // The SFTP host keys beside the settings (shared with the uploads): a new host is
    // recorded on first use, a changed key refused.
    static QString knownHostsFile();
};

} // namespace fetch

Q_DECLARE_METATYPE(fetch::DownloadOptions)

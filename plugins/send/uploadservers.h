#pragma once

#include "transfer/transferserver.h"

#include <QString>

class PeskSettings;

// The file servers of the uploads as the settings describe them, per data centre
// (2: data centre 2, any other value: data centre 1). Both log in with the user name
// and the login password.
class UploadServers
{
public:
    // FTP/FTPS: a transfer that moves no byte for ftpStallLimitMs fails (as downloads).
    static constexpr int ftpStallLimitMs = 60000;
    static TransferServer ftp(const PeskSettings &settings, int dataCentre);
    static TransferServer sftp(const PeskSettings &settings, int dataCentre);
    // The farm's HTTPS file service: host, port and base path "/filetransfers/" of the
    // data centre, the CA-file setting trusted, 15 s to connect, 20 s without data.
    static TransferServer https(const PeskSettings &settings, int dataCentre);
    // The SFTP host keys, beside the settings: a new host is recorded on first use, a
    // changed key refused.
    static QString knownHostsFile();
    // A file's name on the server, relative to the login's folder: a leading "/" would
    // make the transfer layer take it from the server's root.
    static QString remotePath(const QString &filePath);
    // "Network/useProxyForSftp" with the HTTP proxy of the proxy page; none otherwise.
    static TransferProxy httpProxy(const PeskSettings &settings);
};

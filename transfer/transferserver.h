#pragma once

#include "transfer/transferproxy.h"

#include <QMetaType>
#include <QString>

enum class TransferProtocol { Ftp, Sftp, Https };

// Where a client connects and how it logs in. Remote paths of the requests are relative
// to the login's folder. A client keeps one logged-in connection to one server; handing
// it a server that differs in any field closes that connection, so a changed setting
// (encryption on or off, another data centre) always gets a fresh login.
class TransferServer
{
public:
    TransferProtocol protocol = TransferProtocol::Ftp;
    QString host;
    int port = 0;       // 0: 21 for FTP, 22 for SFTP, 443 for HTTPS
    QString user;
    QString password;

    // FTP
    bool explicitTls = true;          // AUTH TLS on the plain port, data protected too
    // CCC after the login (TLS only); a server that refuses it keeps the channel encrypted.
    bool clearCommandChannel = false;
    bool passive = true;              // EPSV/PASV; false: the client opens the data port
    // Trusted in addition to the system store (FTPS); empty: the system store alone.
    QString caCertificatesFile;

    // HTTPS (WebDAV): the folder on the server that remote paths are relative to, such
    // as "/filetransfers/". The certificate and the host name are always verified, with
    // caCertificatesFile trusted as for FTPS; the login goes as Basic authentication,
    // only ever over TLS. Downloads and size requests follow redirects to https only,
    // and the login goes to the first host alone.
    QString basePath;

    // SFTP: the known-hosts file (OpenSSH format). A new host is recorded there on first
    // use, a changed key is refused. Without a file no SFTP connection is made.
    QString knownHostsFile;
    bool compression = false;

    TransferProxy proxy;

    int connectTimeoutMs = 30000;
    int idleTimeoutMs = 0;     // a transfer that moves no byte this long fails; 0: never
    int sendBufferBytes = 0;   // socket buffers; 0: the system's own tuning
    int receiveBufferBytes = 0;

    int effectivePort() const;
    friend bool operator==(const TransferServer &a, const TransferServer &b);
    friend bool operator!=(const TransferServer &a, const TransferServer &b) { return !(a == b); }
};

Q_DECLARE_METATYPE(TransferServer)

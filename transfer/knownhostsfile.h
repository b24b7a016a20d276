#pragma once

#include <QByteArray>
#include <QString>

// The SFTP known-hosts file, in OpenSSH's format, so that ssh-keygen -F and libssh2
// read it too. The key check itself is libssh2's; this class records new hosts.
class KnownHostsFile
{
public:
    // "host" for port 22, "[host]:port" otherwise, as OpenSSH writes them.
    static QString hostPattern(const QString &host, int port);
    // The key type that an SSH public key blob names ("ssh-ed25519", "ssh-rsa",
    // "ecdsa-sha2-nistp256" ...); empty when the blob is malformed.
    static QString keyType(const QByteArray &blob);
    // "<pattern> <type> <base64>"; empty when the blob is malformed.
    static QString line(const QString &host, int port, const QByteArray &blob);
    // True when the file names the host (plain or hashed pattern) with any key.
    static bool knowsHost(const QString &fileName, const QString &host, int port);
    // Appends the host's line (folders made as needed) unless the file has it already.
    // Safe against the other transfer threads of the process.
    static bool record(const QString &fileName, const QString &host, int port,
                       const QByteArray &blob, QString *error);
};

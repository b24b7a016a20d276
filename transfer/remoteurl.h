#pragma once

#include "transfer/transferserver.h"

#include <QByteArray>
#include <QString>

// Addresses handed to libcurl. They never carry a user name or a password (those go
// through their own options), so an address in an error text gives nothing away. Path
// segments are percent-encoded, so "#", "?" or "%" in a file name stay part of the
// name; control characters (a line break would end an FTP command) are refused.
class RemoteUrl
{
public:
    // The login's folder: "ftp://host:port/", "sftp://host:port/~/",
    // "https://host:port/<base path>/".
    static QByteArray root(const TransferServer &server, QString *error);
    // A file below the login's folder (relative path) or an absolute one ("/" first).
    static QByteArray file(const TransferServer &server, const QString &remotePath,
                           QString *error);

private:
    static QByteArray prefix(const TransferServer &server, QString *error);
};

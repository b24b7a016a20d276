#pragma once

#include <QString>

// The error records the download workers write into the application folder, where the
// log upload finds them: one name for the writer and the reader.
class DownloadRecords
{
public:
    static QString ftpConnectError() { return QStringLiteral("ftpLogDownConnectError.xml"); }
    static QString ftpTransferError() { return QStringLiteral("ftpLogDown.xml"); }
    static QString sftpConnectError() { return QStringLiteral("sftpLogDownConnectError.txt"); }
    static QString sftpTransferError() { return QStringLiteral("sftpLogDown.xml"); }
};

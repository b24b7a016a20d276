#pragma once

// The error records the download workers write into the application folder, where the
// log upload finds them: one name for the writer and the reader.
struct DownloadRecords
{
    static constexpr const char *ftpConnectError = "ftpLogDownConnectError.xml";
    static constexpr const char *ftpTransferError = "ftpLogDown.xml";
    static constexpr const char *sftpConnectError = "sftpLogDownConnectError.txt";
    static constexpr const char *sftpTransferError = "sftpLogDown.xml";
};

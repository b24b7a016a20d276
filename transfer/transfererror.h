#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// What went wrong in one transfer operation, in our own terms. It names the server and
// the path but never a password: texts taken from the transfer library are scrubbed
// before they land here, and the trace carries "PASS ***" in place of the login.
class TransferError
{
public:
    enum class Code {
        None,
        BadRequest,         // a request the layer refuses before any network work
        ProxyUnsupported,   // an FTP gateway method libcurl cannot speak
        ConnectFailed,      // name lookup, refused or unreachable, connect time-out
        ProxyFailed,
        LoginFailed,        // user name or password refused
        TlsFailed,          // AUTH TLS or the handshake failed
        CertificateRejected,// server certificate or host name not trusted
        CccRefused,         // the server refused to clear the command channel
        HostKeyChanged,     // SFTP: the known-hosts file holds another key for the host
        HostKeyRejected,    // SFTP: the host key could not be checked or recorded
        RemoteNotFound,
        RemoteRefused,      // permission denied, upload refused, quota
        LocalFileError,     // the local file cannot be read or written
        ConnectionLost,
        Timeout,
        Aborted,            // the abort check asked to stop
        ZipFailed,
        Failed              // anything else
    };

    TransferError() = default;
    TransferError(Code code, const QString &text) : code(code), text(text) {}

    Code code = Code::None;
    QString text;
    QString host;
    int port = 0;
    QString path;
    int libraryCode = 0;   // the transfer library's own code, 0 when none
    int serverReply = 0;   // last FTP reply code, 0 when none
    QStringList trace;     // the last protocol lines before the failure

    bool isError() const { return code != Code::None; }
    static QString codeName(Code code);

    // One readable block: code, text, server, path, library code and the trace.
    QString toText() const;
    // Writes toText() to the file (the workers' error files); false when it cannot.
    bool save(const QString &fileName) const;
};

Q_DECLARE_METATYPE(TransferError)

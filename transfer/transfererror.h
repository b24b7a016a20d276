#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// What went wrong in one transfer operation, in our own terms. It names the server and
// the path but never a password: texts taken from the transfer library are scrubbed
// before they land here, and the trace carries "PASS ***" in place of the login.
//
// `text` is written for the user's eyes, so callers can put it in the log and in the
// job's error text as it stands: for a full local disk "No space left on the disk ...",
// for a refused login "The server refused the login: 530 ...", for a refused write or
// a quota the server's own reply ("The server refused to store the file: 550 ...",
// "The server's storage is full: 552 ..."), for a proxy method that cannot be spoken
// the sentence that says so.
//
// isPermanent() tells the failures that no retry mends (the local file to send is gone
// or unreadable, the login refused, an FTP proxy method that cannot be spoken, a
// request or setting the layer refuses before any network work, a certificate not
// trusted, a changed host key) from those a later attempt may mend (connection lost,
// time-out, a stall, the server refusing for now, a full local disk that the user may
// clear): a caller retries the second kind with a growing delay and shows the first at
// once.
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
    // Set by the layer for a failure that its code alone does not mark permanent (the
    // local file to send cannot be read).
    bool permanent = false;

    bool isError() const { return code != Code::None; }
    bool isPermanent() const;
    // The codes that are permanent whatever caused them.
    static bool isPermanentCode(Code code);
    static QString codeName(Code code);

    // One readable block: code, text, server, path, library code and the trace.
    QString toText() const;
    // Writes toText() to the file (the workers' error files); false when it cannot.
    bool save(const QString &fileName) const;
};

Q_DECLARE_METATYPE(TransferError)

/*
 * Puts a failed transfer into words, judges whether a retry can mend it, and writes it out as a
 * text block. isPermanent() joins the flag set on one error with the fixed verdict of
 * isPermanentCode(). save() stores what toText() builds, which in turn takes its first line from
 * codeName().
 */
#include "transfererror.h"

#include <QFile>
#include <QSaveFile>

QString TransferError::codeName(Code code)
{
    switch (code) {
    case Code::None: return QStringLiteral("none");
    case Code::BadRequest: return QStringLiteral("bad request");
    case Code::ProxyUnsupported: return QStringLiteral("proxy unsupported");
    case Code::ConnectFailed: return QStringLiteral("connect failed");
    case Code::ProxyFailed: return QStringLiteral("proxy failed");
    case Code::LoginFailed: return QStringLiteral("login failed");
    case Code::TlsFailed: return QStringLiteral("TLS failed");
    case Code::CertificateRejected: return QStringLiteral("certificate rejected");
    case Code::CccRefused: return QStringLiteral("CCC refused");
    case Code::HostKeyChanged: return QStringLiteral("host key changed");
    case Code::HostKeyRejected: return QStringLiteral("host key rejected");
    case Code::RemoteNotFound: return QStringLiteral("remote file not found");
    case Code::RemoteRefused: return QStringLiteral("refused by the server");
    case Code::LocalFileError: return QStringLiteral("local file error");
    case Code::ConnectionLost: return QStringLiteral("connection lost");
    case Code::Timeout: return QStringLiteral("time-out");
    case Code::Aborted: return QStringLiteral("aborted");
    case Code::ZipFailed: return QStringLiteral("zip failed");
    case Code::Failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new code has no name.
    return QStringLiteral("failed");
}

bool TransferError::isPermanentCode(Code code)
{
    switch (code) {
    case Code::BadRequest:
    case Code::ProxyUnsupported:
    case Code::LoginFailed:
    case Code::CertificateRejected:
    case Code::HostKeyChanged:
        return true;
    // A LocalFileError lands here too: it counts as permanent only when the error's own flag is
    // set.
    default:
        return false;
    }
}

bool TransferError::isPermanent() const
{
    // Without an error the flag is ignored, so a Code::None object is never permanent.
    return isError() && (permanent || isPermanentCode(code));
}

QString TransferError::toText() const
{
    // Both values go in with one arg() call, so a "%1" inside the text is not taken for a
    // placeholder.
    QString out = QStringLiteral("error: %1\ntext: %2\n").arg(codeName(code), text);
    if (!host.isEmpty())
        out += QStringLiteral("server: %1:%2\n").arg(host).arg(port);
    if (!path.isEmpty())
        out += QStringLiteral("path: %1\n").arg(path);
    if (libraryCode)
        out += QStringLiteral("library code: %1\n").arg(libraryCode);
    if (serverReply)
        out += QStringLiteral("server reply: %1\n").arg(serverReply);
    if (!trace.isEmpty())
        out += QStringLiteral("trace:\n") + trace.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return out;
}

bool TransferError::save(const QString &fileName) const
{
    // The text goes to a temporary file first, and an existing file is replaced only by commit().
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // A failed write needs no check here: QSaveFile remembers it and commit() then returns false.
    file.write(toText().toUtf8());
    return file.commit();
}

/*
 * Translates a TransferError into a sentence for the user and answers two questions about it:
 * whether resending an upload is pointless and whether the local disk is full. plainWords() takes
 * the sentence from sentenceFor() and adds the layer's own text in brackets. Since the error holds
 * no errno, system causes are recognised by their wording in its text.
 */
#include "transfermessage.h"

#include <cerrno>
#include <cstring>

namespace {

// Looks for the C library's message for the errno value. This matches only when the text was made
// with the same wording, so in the same message language.
bool mentionsSystemError(const QString &text, int code)
{
    return text.contains(QString::fromLocal8Bit(std::strerror(code)), Qt::CaseInsensitive);
}

// Either the reply code or the wording is enough: a reply 452 with the text "Disk full" counts as
// well.
bool remoteStorageFull(const TransferError &error)
{
    // 552: the FTP server's storage allocation exceeded; 507: WebDAV insufficient storage.
    return error.serverReply == 552 || error.serverReply == 507
           || error.text.contains(QLatin1String("quota"), Qt::CaseInsensitive)
           || error.text.contains(QLatin1String("disk full"), Qt::CaseInsensitive)
           || error.text.contains(QLatin1String("insufficient storage"), Qt::CaseInsensitive);
}

// Returns an empty string when no sentence fits, and plainWords() then shows the detail alone.
QString sentenceFor(const TransferError &error, TransferMessage::Direction direction)
{
    using Code = TransferError::Code;
    const bool upload = direction == TransferMessage::Direction::Upload;
    switch (error.code) {
    case Code::LoginFailed:
        return QStringLiteral("The file server refused the login: check the user name and password.");
    case Code::ProxyUnsupported:
        return QStringLiteral("The FTP proxy's login method cannot be used: choose another proxy method.");
    case Code::RemoteRefused:
        // Asked before the direction, as a full store has a more exact sentence than a plain
        // refusal.
        if (remoteStorageFull(error))
            return QStringLiteral("The file server has no room left for the file (storage quota full).");
        return upload ? QStringLiteral("The file server refused to write the file.")
                      : QStringLiteral("The file server refused to send the file.");
    case Code::RemoteNotFound:
        return upload ? QStringLiteral("The file server cannot find the folder for the file.")
                      : QStringLiteral("The file is not on the file server.");
    case Code::LocalFileError:
        // The full disk comes first, ahead of the permission and missing-file tests, and reads the
        // same in both directions.
        if (TransferMessage::localDiskFull(error))
            return QStringLiteral("The disk is full: no space left on the disk for the file.");
        if (mentionsSystemError(error.text, EACCES) || mentionsSystemError(error.text, EROFS)
            || mentionsSystemError(error.text, EPERM))
            return upload ? QStringLiteral("The local file cannot be read: permission denied.")
                          : QStringLiteral("The download folder cannot be written: permission denied.");
        // Only for uploads, where the local file is the source. A download with ENOENT gets the
        // general folder sentence below.
        if (upload && mentionsSystemError(error.text, ENOENT))
            return QStringLiteral("The local file is gone.");
        return upload ? QStringLiteral("The local file cannot be read.")
                      : QStringLiteral("The file cannot be written to the download folder.");
    case Code::ConnectFailed:
        return QStringLiteral("The file server cannot be reached.");
    case Code::Timeout:
        return QStringLiteral("The file server stopped answering.");
    case Code::ConnectionLost:
        return QStringLiteral("The connection to the file server was lost.");
    case Code::CertificateRejected:
    case Code::HostKeyChanged:
    case Code::HostKeyRejected:
        return QStringLiteral("The file server could not be verified.");
    default:
        return QString();
    }
}

} // namespace

QString TransferMessage::plainWords(const TransferError &error, Direction direction)
{
    if (!error.isError())
        return QString();
    QString detail = error.text;
    // The reply code is added only when its digits are not in the text yet: "530 Login incorrect"
    // with reply 530 stays as it is, while "Denied" with reply 550 becomes "Denied, server reply
    // 550".
    if (error.serverReply > 0 && !detail.contains(QString::number(error.serverReply)))
        detail += (detail.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("server reply %1").arg(error.serverReply);
    const QString sentence = sentenceFor(error, direction);
    if (sentence.isEmpty())
        return detail;
    return detail.isEmpty() ? sentence : sentence + QStringLiteral(" (") + detail + QLatin1Char(')');
}

bool TransferMessage::uploadRetryCannotMend(const TransferError &error)
{
    // The layer's own verdict, and any local file error: sending again reads the same file.
    return error.isPermanent() || error.code == TransferError::Code::LocalFileError;
}

// The code must be LocalFileError, so the same words in a server's reply do not count as a full
// local disk.
bool TransferMessage::localDiskFull(const TransferError &error)
{
    return error.code == TransferError::Code::LocalFileError
           && (mentionsSystemError(error.text, ENOSPC) || mentionsSystemError(error.text, EDQUOT));
}

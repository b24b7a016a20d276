// The log upload for the support: the diagnostic files of the application folder, once
// per run, each as one "sendFile" request.
#include "vanelink.h"

#include "base/appfolder.h"
#include "base/downloadrecords.h"
#include "base/logqueue.h"
#include "pesksettings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

const char *const kLogFiles[] = {
    "logFile.log",
    "plugin.log",
    "logFile.log.old",
    "logFileUpload.log",
    "logFileUpload.log.old",
    "logFileDownload.log",
    "logFileDownload.log.old",
    "sftpLogUpConnectError.xml",
    "sftpLogUpError.xml",
    "FtpLogUpError.xml",
    DownloadRecords::ftpTransferError,
    "sftpLogInitialize.xml",
    "httperror.xml",
    DownloadRecords::ftpConnectError,
    DownloadRecords::sftpConnectError,
    DownloadRecords::sftpTransferError,
    "settings.ini",
    "version.txt",
};

const qint64 kWholeFileLimit = 20000;
const int kTailLines = 5000;

// Sent with their values emptied.
const char *const kPasswordKeys[] = {"UserData/password", "UserData/passwordFiles",
                                     "Network/proxyHttpPassword", "Network/proxyFtpPassword"};
// Never sent: the installation's cipher for the stored passwords.
const char *const kCipherKeys[] = {"System/cipherKey", "System/cipherIv"};

template <std::size_t N>
bool listed(const QString &key, const char *const (&keys)[N])
{
    for (const char *k : keys) {
        if (key == QLatin1String(k))
            return true;
    }
    return false;
}

// A group or key of the INI text as QSettings reads it: "%XX" and "%UXXXX" escapes,
// "\" as the separator of a key's parts.
QString unescapedIniName(const QString &text)
{
    QString name;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            bool ok = false;
            if (i + 5 < text.size() && text.at(i + 1) == QLatin1Char('U')) {
                const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
                if (ok) {
                    name += QChar(code);
                    i += 5;
                    continue;
                }
            }
            const ushort code = text.mid(i + 1, 2).toUShort(&ok, 16);
            if (ok && i + 2 < text.size()) {
                name += QChar(code);
                i += 2;
                continue;
            }
        }
        name += c == QLatin1Char('\\') ? QLatin1Char('/') : c;
    }
    return name;
}

// A line that ends in an odd number of backslashes goes on in the next one.
bool continues(const QString &line)
{
    int backslashes = 0;
    for (int i = line.size() - 1; i >= 0 && line.at(i) == QLatin1Char('\\'); --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

// The settings text as it may leave the machine: the four password values empty, the
// cipher key and IV left out, every other line as it was.
QString settingsCopy(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString out;
    QString group;
    bool dropping = false;  // the continuation of a line left out
    bool blanking = false;  // the continuation of a password value
    for (int i = 0; i < lines.size(); ++i) {
        const QString &raw = lines.at(i);
        const QString end = i + 1 < lines.size() ? QStringLiteral("\n") : QString();
        QString line = raw;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (dropping || blanking) {
            dropping = dropping && continues(line);
            blanking = blanking && continues(line);
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            const int close = trimmed.indexOf(QLatin1Char(']'));
            group = unescapedIniName(trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed());
            if (group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                group.clear();
            out += raw + end;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && !trimmed.startsWith(QLatin1Char(';'))) {
            const QString name = unescapedIniName(line.left(equals).trimmed());
            const QString key = group.isEmpty() ? name : group + QLatin1Char('/') + name;
            if (listed(key, kCipherKeys)) {
                dropping = continues(line);
                continue;
            }
            if (listed(key, kPasswordKeys)) {
                out += line.left(equals + 1) + raw.mid(line.size()) + end;
                blanking = continues(line);
                continue;
            }
        }
        out += raw + end;
    }
    return out;
}

// A large file's last lines, each ending in CRLF; the first pass only counts them.
QString lastLines(QTextStream &stream)
{
    qint64 count = 0;
    while (!stream.atEnd()) {
        stream.readLine();
        ++count;
    }
    stream.seek(0);
    for (qint64 skip = qMax<qint64>(count - kTailLines, 0); skip > 0; --skip)
        stream.readLine();
    QString body;
    while (!stream.atEnd())
        body += stream.readLine() + QStringLiteral("\r\n");
    return body;
}

// Decoded by its length: the QByteArray overload stops at the first NUL.
QString utf8Text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

} // namespace

void VaneLink::uploadLogFilesSlot()
{
    if (!settings || settings->logFilesUploaded)
        return;
    // The transport keeps one message while not logged in, so each file would replace
    // the one before: the files wait for the login, and the mark stays clear till then.
    if (!settings->websocketIsLoggedIn || reconnectingForSubdomain) {
        if (!logUploadWaiting)
            emit writeToLog(QStringLiteral("log files wait for the login"), 0);
        logUploadWaiting = true;
        return;
    }
    logUploadWaiting = false;
    // Before the first file: a second request during the upload finds it done.
    settings->logFilesUploaded = true;

    for (const char *fileName : kLogFiles) {
        const QString name = QString::fromLatin1(fileName);
        const QString path = AppFolder::filePath(name);
        if (!QFileInfo::exists(path))
            continue;
        qDebug().noquote() << "upload " << path;
        emit writeToLog(QStringLiteral("upload: ") + path, 0);
        LogQueue::flush(); // the file as logged up to here

        QFile file(path);
        const bool opened = file.open(QIODevice::ReadOnly);
        const QFileInfo info(path);
        const qint64 size = info.size();
        qDebug() << "size: " << size;
        QString content = QStringLiteral("file date: ") + info.lastModified().toString(Qt::TextDate)
                          + QStringLiteral("\r\n");
        if (opened && name == QLatin1String("settings.ini")) {
            // Cleaned whole, before any lines are left out: a password line keeps its group.
            QString text = settingsCopy(utf8Text(file.readAll()));
            if (size > kWholeFileLimit) {
                QTextStream stream(&text, QIODevice::ReadOnly);
                text = lastLines(stream);
            }
            content += text;
        } else if (opened) {
            // Our logs are written in UTF-8, whatever the locale's codec.
            if (size > kWholeFileLimit) {
                QTextStream stream(&file);
                stream.setCodec("UTF-8");
                content += lastLines(stream);
            } else {
                content += utf8Text(file.readAll());
            }
        }
        makeRequest(QStringLiteral("sendFile"),
                    QJsonObject{{QStringLiteral("filename"), name}, {QStringLiteral("content"), content}});
    }
}

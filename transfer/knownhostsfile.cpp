/*
 * Reads and extends a text file of SSH host keys, one entry per line: host pattern, key type,
 * base64 key. Lookup and recording build the pattern with the same function, so an entry written
 * for a host and port is found again under both. Lookup compares names only, while recording
 * compares the whole line, key included.
 */
#include "knownhostsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMessageAuthenticationCode>
#include <QMutexLocker>
#include <QtEndian>

QString KnownHostsFile::hostPattern(const QString &host, int port)
{
    // Port 22, zero and negative ports give the bare host; port 2222 on example.org gives
    // "[example.org]:2222".
    if (port == 22 || port <= 0)
        return host;
    return QStringLiteral("[%1]:%2").arg(host).arg(port);
}

QString KnownHostsFile::keyType(const QByteArray &blob)
{
    // The blob starts with the type as an SSH string: a 32-bit length and the bytes.
    if (blob.size() < 4)
        return {};
    const quint32 length = qFromBigEndian<quint32>(blob.constData());
    // The size check above keeps the subtraction from wrapping. For "ssh-ed25519" the length is
    // 11, so the blob needs at least 15 bytes.
    if (length == 0 || length > 64 || length > quint32(blob.size() - 4))
        return {};
    const QByteArray type = blob.mid(4, int(length));
    // No space or line break can pass, so the type stays one field of the entry.
    for (const char c : type)
        if (!(QChar::fromLatin1(c).isLetterOrNumber() || c == '-' || c == '@' || c == '.'))
            return {};
    return QString::fromLatin1(type);
}

QString KnownHostsFile::line(const QString &host, int port, const QByteArray &blob)
{
    const QString type = keyType(blob);
    if (type.isEmpty() || host.isEmpty())
        return {};
    return hostPattern(host, port) + QLatin1Char(' ') + type + QLatin1Char(' ')
           + QString::fromLatin1(blob.toBase64());
}

bool KnownHostsFile::knowsHost(const QString &fileName, const QString &host, int port)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pattern = hostPattern(host, port).toUtf8();
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith('@'))
            continue;
        const QByteArray names = line.left(line.indexOf(' '));
        if (names.startsWith("|1|")) {
            // Hashed name: "|1|" salt "|" HMAC-SHA1(salt, name), both in base64.
            const QList<QByteArray> parts = names.mid(3).split('|');
            // The salt is the HMAC key and the pattern its message, so a hashed name can only be
            // tested against a known host, not read back.
            if (parts.size() == 2
                && QMessageAuthenticationCode::hash(pattern, QByteArray::fromBase64(parts.at(0)),
                                                    QCryptographicHash::Sha1)
                       == QByteArray::fromBase64(parts.at(1)))
                return true;
            continue;
        }
        for (const QByteArray &name : names.split(','))
            if (name == pattern)
                return true;
    }
    return false;
}

bool KnownHostsFile::record(const QString &fileName, const QString &host, int port,
                            const QByteArray &blob, QString *error)
{
    static QMutex mutex;
    const QString entry = line(host, port, blob);
    if (entry.isEmpty()) {
        if (error)
            *error = QStringLiteral("malformed host key");
        return false;
    }
    // Held over both the search and the append, so two threads recording the same key do not both
    // miss it and write it twice.
    QMutexLocker lock(&mutex);
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray wanted = entry.toLatin1();
        // An identical entry counts as success. The same host with another key differs here and
        // gets a line of its own.
        while (!file.atEnd())
            if (file.readLine().trimmed() == wanted)
                return true;
        file.close();
    }
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    // A file that does not end in a line break (edited by hand) gets one first.
    if (file.size() > 0) {
        // A second handle does the reading, since the first is open for writing only.
        QFile reader(fileName);
        if (reader.open(QIODevice::ReadOnly) && reader.seek(reader.size() - 1)
            && reader.read(1) != "\n")
            file.write("\n");
    }
    // Flushing here brings out a failed buffered write while it can still be reported.
    if (file.write(entry.toLatin1() + '\n') < 0 || !file.flush()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

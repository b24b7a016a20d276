/*
 * Gives an HTTPS server a temporary folder to serve and places files there under the owner the
 * server needs. putFile() passes each folder and file it makes through handToServer(), which asks
 * serverUid() whether the owner has to change at all. transferServer() copies the port as it
 * stands at the call.
 */
#include "httpstestpeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

HttpsTestPeer::HttpsTestPeer()
    : TestLogin(QStringLiteral("pesk"))
{
    // mktemp-style folders are 0700: the server's user must come in.
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
    QDir().mkpath(root());
}

HttpsTestPeer::~HttpsTestPeer() = default;

QString HttpsTestPeer::root() const
{
    return m_folder.path() + QStringLiteral("/root");
}

QString HttpsTestPeer::filePath(const QString &remotePath) const
{
    return root() + QLatin1Char('/') + remotePath;
}

bool HttpsTestPeer::handToServer(const QString &path) const
{
    const int uid = serverUid();
    if (uid < 0)
        return true;
    // The group -1 leaves the group as it is; only the owner changes.
    return ::chown(QFile::encodeName(path).constData(), uid_t(uid), gid_t(-1)) == 0;
}

bool HttpsTestPeer::putFile(const QString &remotePath, const QByteArray &data) const
{
    const QString path = filePath(remotePath);
    QString folder = root();
    const QStringList parts = remotePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Stops before the last part, which is the file itself: for a/b/c.bin it makes a and a/b.
    // Folders that exist already keep their owner.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        folder += QLatin1Char('/') + parts.at(i);
        if (!QFileInfo(folder).isDir() && (!QDir().mkdir(folder) || !handToServer(folder)))
            return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        return false;
    file.close();
    return handToServer(path);
}

TransferServer HttpsTestPeer::transferServer(const QString &caFile) const
{
    TransferServer server;
    server.protocol = TransferProtocol::Https;
    server.host = host();
    server.port = m_port;
    server.basePath = basePath();
    server.user = user();
    server.password = password();
    server.caCertificatesFile = caFile;
    server.connectTimeoutMs = 10000;
    return server;
}

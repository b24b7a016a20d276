/*
 * Keeps one temporary folder per server and derives the login folder, the log path and a
 * connection record from it. The login folder is made at construction, but a temporary folder that
 * failed is only reported once haveFolder() is asked. transferServer() copies the port as it
 * stands at the call, so the record is of use only after m_port has left its initial 0.
 */
#include "ftptestpeer.h"

#include <QDir>
#include <QFile>

FtpTestPeer::FtpTestPeer()
    : TestLogin(QStringLiteral("pesk"))
{
    QDir().mkpath(root());
}

FtpTestPeer::~FtpTestPeer() = default;

QString FtpTestPeer::path(const QString &name) const
{
    return m_folder.path() + QLatin1Char('/') + name;
}

QString FtpTestPeer::root() const
{
    return path(QStringLiteral("root"));
}

QString FtpTestPeer::filePath(const QString &remotePath) const
{
    return root() + QLatin1Char('/') + remotePath;
}

bool FtpTestPeer::haveFolder()
{
    if (m_folder.isValid())
        return true;
    m_error = QStringLiteral("cannot create a temporary folder");
    return false;
}

void FtpTestPeer::stopProcess()
{
    if (m_process)
        m_process->stop();
    m_process.reset();
}

QStringList FtpTestPeer::commands() const
{
    // A log that cannot be opened, such as one not written yet, reads as no commands.
    QFile file(path(QStringLiteral("commands.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TransferServer FtpTestPeer::transferServer(bool explicitTls, const QString &caFile) const
{
    TransferServer server;
    server.protocol = TransferProtocol::Ftp;
    server.host = host();
    server.port = m_port;
    server.user = user();
    server.password = password();
    server.explicitTls = explicitTls;
    server.caCertificatesFile = caFile;
    server.connectTimeoutMs = 10000;
    return server;
}

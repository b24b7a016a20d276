/*
 * Gives tests a real SFTP server by combining a temporary folder, a throwaway account and an
 * SshdRunner that does the work on sshd. start() creates the account and then launches sshd; after
 * that the accessors describe the running server, and transferServer() packs the same details into
 * the record that the transfer layer takes.
 */
#include "testsftpserver.h"

#include <QProcess>
#include <QUuid>

TestSftpServer::TestSftpServer()
    : m_sshd(m_folder.path())
    , m_user(SshdRunner::throwawayUserName(QStringLiteral("pesk")))
    , m_password(SshdRunner::throwawayPassword())
{
}

TestSftpServer::~TestSftpServer()
{
    stop();
}

bool TestSftpServer::canRun(QString *why)
{
    return SshdRunner::canRun(why);
}

QString TestSftpServer::home() const
{
    return m_folder.path() + QStringLiteral("/home");
}

QString TestSftpServer::filePath(const QString &remotePath) const
{
    return home() + QLatin1Char('/') + remotePath;
}

QByteArray TestSftpServer::newKeyBlob(const QString &folder, const QString &type)
{
    // Eight random hex digits keep the name new on each call, as ssh-keygen would stop to ask
    // before overwriting a file.
    const QString key = folder + QStringLiteral("/key_") + type + QLatin1Char('_')
                        + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QProcess process;
    process.start(QStringLiteral("/usr/bin/ssh-keygen"),
                  {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"),
                   QString(), QStringLiteral("-C"), QString(), QStringLiteral("-f"), key});
    // A time-out, a failed launch and a non-zero exit all end in an empty blob.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return SshdRunner::blobOfPublicKeyFile(key + QStringLiteral(".pub"));
}

bool TestSftpServer::start()
{
    stop();
    // The account comes first; if it cannot be made, sshd is not started.
    if (!m_sshd.createUser(m_user, m_password, home(), QStringLiteral("/usr/sbin/nologin")))
        return false;
    // The forced command serves SFTP whatever the client asks to run, and being internal to sshd
    // it does not need the login shell, which is nologin.
    return m_sshd.start(QStringLiteral("Subsystem sftp internal-sftp\n"
                                       "ForceCommand internal-sftp\n"));
}

void TestSftpServer::stop()
{
    m_sshd.stop();
}

void TestSftpServer::kill()
{
    m_sshd.kill();
}

QByteArray TestSftpServer::hostKeyBlob() const
{
    return m_sshd.hostKeyBlob();
}

QString TestSftpServer::knownHostsLine() const
{
    return QStringLiteral("[%1]:%2 ssh-ed25519 %3")
        .arg(host())
        .arg(port())
        .arg(QString::fromLatin1(hostKeyBlob().toBase64()));
}

QString TestSftpServer::log() const
{
    return m_sshd.log();
}

int TestSftpServer::acceptedLogins() const
{
    return m_sshd.acceptedLogins();
}

TransferServer TestSftpServer::transferServer(const QString &knownHostsFile) const
{
    TransferServer server;
    server.protocol = TransferProtocol::Sftp;
    server.host = host();
    server.port = port();
    server.user = m_user;
    server.password = m_password;
    server.knownHostsFile = knownHostsFile;
    server.connectTimeoutMs = 10000;
    return server;
}

#include "testsftpserver.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString sshd = QStringLiteral("/usr/sbin/sshd");

int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QByteArray blobOfPublicKeyFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    return fields.size() >= 2 ? QByteArray::fromBase64(fields.at(1)) : QByteArray();
}

} // namespace

TestSftpServer::TestSftpServer()
    : m_password(QUuid::createUuid().toString(QUuid::Id128).left(20))
{
    static QAtomicInt counter;
    // Unique per process and fixture, short enough for useradd.
    m_user = QStringLiteral("pesk%1x%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    // sshd reads the files as root, the user writes into home(): both need the way in.
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
}

TestSftpServer::~TestSftpServer()
{
    stop();
    removeUser();
}

bool TestSftpServer::canRun(QString *why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("SFTP tests need root (they create a throwaway user for sshd)");
        return false;
    }
    for (const QString &program : {sshd, QStringLiteral("/usr/sbin/useradd"),
                                   QStringLiteral("/usr/sbin/chpasswd"),
                                   QStringLiteral("/usr/bin/ssh-keygen")}) {
        if (!QFileInfo(program).isExecutable()) {
            *why = program + QStringLiteral(" is missing (scripts/setup installs it)");
            return false;
        }
    }
    return true;
}

QString TestSftpServer::home() const
{
    return m_folder.path() + QStringLiteral("/home");
}

QString TestSftpServer::configFolder() const
{
    return m_folder.path() + QStringLiteral("/etc");
}

QString TestSftpServer::filePath(const QString &remotePath) const
{
    return home() + QLatin1Char('/') + remotePath;
}

bool TestSftpServer::run(const QString &program, const QStringList &arguments,
                         const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        m_error = program + QStringLiteral(" does not start");
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2")
                      .arg(program, QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

// Users this fixture made in a test process that died before it could remove them
// ("pesk<pid>x<n>", home in the temporary folder, that process gone).
void TestSftpServer::removeStaleUsers()
{
    static const QRegularExpression ours(QStringLiteral("^pesk(\\d+)x\\d+$"));
    QStringList stale;
    setpwent();
    while (const passwd *entry = getpwent()) {
        const QRegularExpressionMatch match = ours.match(QString::fromLocal8Bit(entry->pw_name));
        if (match.hasMatch()
            && QString::fromLocal8Bit(entry->pw_dir).startsWith(QDir::tempPath() + QLatin1Char('/'))
            && ::kill(pid_t(match.captured(1).toLongLong()), 0) != 0 && errno == ESRCH)
            stale << QString::fromLocal8Bit(entry->pw_name);
    }
    endpwent();
    for (const QString &name : qAsConst(stale))
        run(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("-f"), name});
}

bool TestSftpServer::createUser()
{
    if (m_userCreated)
        return true;
    removeStaleUsers();
    // useradd fails while another process holds the passwd lock: try a few times.
    bool added = false;
    for (int attempt = 0; attempt < 20 && !added; ++attempt) {
        added = run(QStringLiteral("/usr/sbin/useradd"),
                    {QStringLiteral("-M"), QStringLiteral("-d"), home(), QStringLiteral("-s"),
                     QStringLiteral("/usr/sbin/nologin"), m_user});
        if (!added)
            QThread::msleep(100);
    }
    if (!added)
        return false;
    m_userCreated = true;
    if (!run(QStringLiteral("/usr/sbin/chpasswd"), {}, (m_user + QLatin1Char(':') + m_password + QLatin1Char('\n')).toUtf8()))
        return false;
    const passwd *entry = ::getpwnam(m_user.toLocal8Bit().constData());
    if (!entry) {
        m_error = QStringLiteral("the new user is not found");
        return false;
    }
    QDir().mkpath(home());
    if (::chown(QFile::encodeName(home()).constData(), entry->pw_uid, entry->pw_gid) != 0) {
        m_error = QStringLiteral("cannot hand the home folder to the user");
        return false;
    }
    return true;
}

void TestSftpServer::removeUser()
{
    if (!m_userCreated)
        return;
    // Session processes of a closed connection end by themselves; give them a moment.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (run(QStringLiteral("/usr/sbin/userdel"), {m_user})) {
            m_userCreated = false;
            return;
        }
        QThread::msleep(200);
    }
    m_userCreated = !run(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("-f"), m_user});
}

QByteArray TestSftpServer::newKeyBlob(const QString &folder, const QString &type)
{
    const QString key = folder + QStringLiteral("/key_") + type + QLatin1Char('_')
                        + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QProcess process;
    process.start(QStringLiteral("/usr/bin/ssh-keygen"),
                  {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"),
                   QString(), QStringLiteral("-C"), QString(), QStringLiteral("-f"), key});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return blobOfPublicKeyFile(key + QStringLiteral(".pub"));
}

bool TestSftpServer::start()
{
    stop();
    QString why;
    if (!canRun(&why)) {
        m_error = why;
        return false;
    }
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    QDir().mkpath(configFolder());
    QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege-separation folder
    const QString hostKey = configFolder() + QStringLiteral("/ssh_host_ed25519_key");
    if (!QFile::exists(hostKey)
        && !run(QStringLiteral("/usr/bin/ssh-keygen"),
                {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                 QStringLiteral("-N"), QString(), QStringLiteral("-C"), QString(),
                 QStringLiteral("-f"), hostKey}))
        return false;
    if (!createUser())
        return false;

    const QString logFile = m_folder.path() + QStringLiteral("/sshd.log");
    // sshd takes no port 0: pick a free one, and try again if another process took it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        const QString config = configFolder() + QStringLiteral("/sshd_config");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            m_error = QStringLiteral("cannot write ") + config;
            return false;
        }
        file.write(QStringLiteral("Port %1\n"
                                  "ListenAddress 127.0.0.1\n"
                                  "HostKey %2\n"
                                  "PidFile none\n"
                                  "UsePAM no\n"
                                  "PasswordAuthentication yes\n"
                                  "KbdInteractiveAuthentication no\n"
                                  "PubkeyAuthentication no\n"
                                  "AuthorizedKeysFile none\n"
                                  "PermitRootLogin no\n"
                                  "AllowUsers %3\n"
                                  "StrictModes no\n"
                                  "UseDNS no\n"
                                  "PrintMotd no\n"
                                  "MaxStartups 50\n"
                                  "LogLevel VERBOSE\n"
                                  "Subsystem sftp internal-sftp\n"
                                  "ForceCommand internal-sftp\n")
                       .arg(m_port)
                       .arg(hostKey, m_user)
                       .toUtf8());
        file.close();
        QFile::remove(logFile);
        m_process = std::make_unique<FixtureProcess>(m_folder.path() + QStringLiteral("/stderr.log"));
        m_process->start(sshd, {QStringLiteral("-D"), QStringLiteral("-f"),
                                config, QStringLiteral("-E"), logFile});
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("sshd does not start");
            return false;
        }
        if (m_process->waitForFileText(logFile, QStringLiteral("Server listening on"), 10000))
            return true;
        QFile log(logFile);
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("sshd did not start: ") + QString::fromLocal8Bit(log.readAll())
                  + m_process->errorText();
        m_process->stop();
    }
    m_port = 0;
    return false;
}

void TestSftpServer::stop()
{
    if (m_process)
        m_process->stop();
    m_process.reset();
}

QByteArray TestSftpServer::hostKeyBlob() const
{
    return blobOfPublicKeyFile(configFolder() + QStringLiteral("/ssh_host_ed25519_key.pub"));
}

QString TestSftpServer::knownHostsLine() const
{
    return QStringLiteral("[%1]:%2 ssh-ed25519 %3")
        .arg(host())
        .arg(m_port)
        .arg(QString::fromLatin1(hostKeyBlob().toBase64()));
}

QString TestSftpServer::log() const
{
    QFile file(m_folder.path() + QStringLiteral("/sshd.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll());
}

int TestSftpServer::acceptedLogins() const
{
    return log().count(QStringLiteral("Accepted password for ") + m_user + QLatin1Char(' '));
}

TransferServer TestSftpServer::transferServer(const QString &knownHostsFile) const
{
    TransferServer server;
    server.protocol = TransferProtocol::Sftp;
    server.host = host();
    server.port = m_port;
    server.user = m_user;
    server.password = m_password;
    server.knownHostsFile = knownHostsFile;
    server.connectTimeoutMs = 10000;
    return server;
}

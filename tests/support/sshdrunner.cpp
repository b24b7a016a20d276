/*
 * Runs a real sshd for tests: it makes a local account, writes a host key and a configuration
 * below the fixture folder, starts the server and waits until the log says that it listens.
 * createUser() has to come before start(), because the configuration names m_user as the one user
 * allowed in. Helper programs go through run(), which leaves the reason of a failure in m_error.
 * Logins are counted from the log file, which start() deletes before each attempt, so the count
 * begins again with every start.
 */
#include "sshdrunner.h"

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

// The letters before the process id: "abc4711x2" gives "abc". A name of another form gives an
// empty string, and removeStaleUsers() then does nothing.
QString prefixOf(const QString &user)
{
    static const QRegularExpression form(QStringLiteral("^([a-z]+)\\d+x\\d+$"));
    const QRegularExpressionMatch match = form.match(user);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QString SshdRunner::throwawayUserName(const QString &prefix)
{
    // Shared by all runners of the process, so their names differ in the last number; the process
    // id keeps parallel test processes apart.
    static QAtomicInt counter;
    return QStringLiteral("%1%2x%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++counter);
}

QString SshdRunner::throwawayPassword()
{
    // Id128 is 32 hex digits without braces or dashes, so the password has no line break that
    // would end chpasswd's input line early.
    return QUuid::createUuid().toString(QUuid::Id128).left(20);
}

SshdRunner::SshdRunner(const QString &folder)
    : m_folder(folder)
{
    // sshd reads the files as root, the user works below the folder: both need the way in.
    ::chmod(QFile::encodeName(m_folder).constData(), 0755);
}

SshdRunner::~SshdRunner()
{
    // The server goes first: userdel without -f refuses an account that still has running
    // processes.
    stop();
    removeUser();
}

bool SshdRunner::canRun(QString *why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("sshd tests need root (they create a throwaway user for sshd)");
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

QString SshdRunner::baseConfiguration(int port, const QString &hostKeyFile, const QString &user)
{
    // The key path and the user go in through one arg() call, so a "%3" inside the path is not
    // taken for a placeholder.
    return QStringLiteral("Port %1\n"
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
                          "LogLevel VERBOSE\n")
        .arg(port)
        .arg(hostKeyFile, user);
}

int SshdRunner::freePort()
{
    // Port 0 lets the system choose. The probe closes on return, so another process can take the
    // port before sshd binds it; start() tries again for that reason.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QByteArray SshdRunner::blobOfPublicKeyFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The file holds "<type> <base64> <comment>", and the second field is the blob. Fewer than two
    // fields give an empty result.
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    return fields.size() >= 2 ? QByteArray::fromBase64(fields.at(1)) : QByteArray();
}

QString SshdRunner::configFolder() const
{
    return m_folder + QStringLiteral("/etc");
}

QString SshdRunner::hostKeyFile() const
{
    return configFolder() + QStringLiteral("/ssh_host_ed25519_key");
}

bool SshdRunner::run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    // Error output joins standard output, so readAll() below puts the program's own message into
    // m_error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        m_error = program + QStringLiteral(" does not start");
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    // Ends the program's input once the data is written; chpasswd reads until then.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2")
                      .arg(program, QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

// Users a fixture made in a test process that died before it could remove them
// ("<prefix><pid>x<n>", home in the temporary folder, that process gone).
void SshdRunner::removeStaleUsers(const QString &prefix)
{
    // Without a prefix the pattern would match any account named like "12x3".
    if (prefix.isEmpty())
        return;
    const QRegularExpression ours(QLatin1Char('^') + prefix + QStringLiteral("(\\d+)x\\d+$"));
    // Names are collected first and deleted after endpwent(), so userdel does not change the
    // account list while it is being read.
    QStringList stale;
    setpwent();
    while (const passwd *entry = getpwent()) {
        const QRegularExpressionMatch match = ours.match(QString::fromLocal8Bit(entry->pw_name));
        // Signal 0 only asks whether the process exists. ESRCH means it is gone, while EPERM would
        // mean that it lives under another user. For "abc4711x2" process 4711 is asked; if that id
        // is in use again, the account stays for a later run.
        if (match.hasMatch()
            && QString::fromLocal8Bit(entry->pw_dir).startsWith(QDir::tempPath() + QLatin1Char('/'))
            && ::kill(pid_t(match.captured(1).toLongLong()), 0) != 0 && errno == ESRCH)
            stale << QString::fromLocal8Bit(entry->pw_name);
    }
    endpwent();
    for (const QString &name : qAsConst(stale))
        run(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("-f"), name});
}

bool SshdRunner::createUser(const QString &user, const QString &password, const QString &home,
                            const QString &shell)
{
    // A runner holds one user at a time: until removeUser() succeeds, another call returns true
    // and ignores its arguments.
    if (m_userCreated)
        return true;
    QString why;
    if (!canRun(&why)) {
        m_error = why;
        return false;
    }
    removeStaleUsers(prefixOf(user));
    // useradd fails while another process holds the passwd lock: try a few times.
    bool added = false;
    // Up to 20 tries with 100 ms between them, so about two seconds of waiting besides the runs of
    // useradd.
    for (int attempt = 0; attempt < 20 && !added; ++attempt) {
        added = run(QStringLiteral("/usr/sbin/useradd"),
                    {QStringLiteral("-M"), QStringLiteral("-d"), home, QStringLiteral("-s"), shell, user});
        if (!added)
            QThread::msleep(100);
    }
    if (!added)
        return false;
    // Noted before the remaining steps, so the destructor removes the account even if one of them
    // fails.
    m_user = user;
    m_userCreated = true;
    if (!run(QStringLiteral("/usr/sbin/chpasswd"), {}, (user + QLatin1Char(':') + password + QLatin1Char('\n')).toUtf8()))
        return false;
    const passwd *entry = ::getpwnam(user.toLocal8Bit().constData());
    if (!entry) {
        m_error = QStringLiteral("the new user is not found");
        return false;
    }
    // useradd ran with -M and made no home folder. Created here it belongs to root, so the user
    // could not write to it without the chown below.
    QDir().mkpath(home);
    if (::chown(QFile::encodeName(home).constData(), entry->pw_uid, entry->pw_gid) != 0) {
        m_error = QStringLiteral("cannot hand the home folder to the user");
        return false;
    }
    return true;
}

void SshdRunner::removeUser()
{
    // Ten plain tries 200 ms apart wait about two seconds before -f forces the removal. If that
    // fails too, m_userCreated stays true and a later call, at the latest the destructor's, tries
    // again.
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

bool SshdRunner::start(const QString &fixtureConfig)
{
    stop();
    QString why;
    if (!canRun(&why)) {
        m_error = why;
        return false;
    }
    if (!QFileInfo(m_folder).isDir()) {
        m_error = QStringLiteral("no fixture folder");
        return false;
    }
    QDir().mkpath(configFolder());
    QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege-separation folder
    // An existing key is kept, so a server started again in the same folder shows clients the same
    // host key.
    if (!QFile::exists(hostKeyFile())
        && !run(QStringLiteral("/usr/bin/ssh-keygen"),
                {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                 QStringLiteral("-N"), QString(), QStringLiteral("-C"), QString(),
                 QStringLiteral("-f"), hostKeyFile()}))
        return false;

    const QString logFile = m_folder + QStringLiteral("/sshd.log");
    // sshd takes no port 0: pick a free one, and try again if another process took it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        const QString configFile = configFolder() + QStringLiteral("/sshd_config");
        QFile file(configFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            m_error = QStringLiteral("cannot write ") + configFile;
            return false;
        }
        // sshd generally keeps the first value it reads for a keyword, so the fixture's lines can
        // add settings but mostly not replace those of the base configuration.
        file.write(baseConfiguration(m_port, hostKeyFile(), m_user).toUtf8()
                   + fixtureConfig.toUtf8());
        // Closing writes the buffered text out; sshd reads the file right after.
        file.close();
        // A log from an earlier start already holds the "listening" line and would end the wait
        // below too soon.
        QFile::remove(logFile);
        m_process = std::make_unique<FixtureProcess>(m_folder + QStringLiteral("/stderr.log"));
        // -D keeps sshd from detaching, so the process id known to m_process is the listener's,
        // which kill() builds on.
        m_process->start(sshd, {QStringLiteral("-D"), QStringLiteral("-f"), configFile,
                                QStringLiteral("-E"), logFile});
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("sshd does not start");
            return false;
        }
        if (m_process->waitForFileText(logFile, QStringLiteral("Server listening on"), 10000))
            return true;
        // The reason is read now, since the next attempt deletes the log. After five failures
        // m_error holds the text of the last one.
        QFile log(logFile);
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("sshd did not start: ") + QString::fromLocal8Bit(log.readAll())
                  + m_process->errorText();
        m_process->stop();
    }
    m_port = 0;
    return false;
}

void SshdRunner::stop()
{
    // The log file and m_port stay as they are, so log() and acceptedLogins() still work after the
    // server has stopped.
    if (m_process)
        m_process->stop();
    m_process.reset();
}

void SshdRunner::kill()
{
    if (!m_process || m_process->processId() <= 0) {
        stop();
        return;
    }
    // sshd forks a process per session, and those serve on when the listener goes: the
    // descendants of the one we started, found by their parents in /proc, go too.
    QList<qint64> family{m_process->processId()};
    // The list grows while it is walked, which finds grandchildren too: listener 100 adds its
    // child 120, and a later round for 120 adds 125. Each round reads /proc anew.
    for (int i = 0; i < family.size(); ++i) {
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || family.contains(pid))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A process can end between the listing and this open; it is then left out.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // "pid (name) state ppid ...": the name may hold spaces, not the ")".
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            // For "120 (sshd) S 100 ..." the split starts at "S", so field 1 is the parent, 100.
            if (fields.size() > 1 && fields.at(1).toLongLong() == family.at(i))
                family << pid;
        }
    }
    // The whole family is known before the first signal, because children of a dead process get
    // another parent and could no longer be traced. Index 0 is the listener, which stop() ends.
    for (int i = 1; i < family.size(); ++i)
        ::kill(pid_t(family.at(i)), SIGKILL);
    stop();
}

QByteArray SshdRunner::hostKeyBlob() const
{
    return blobOfPublicKeyFile(hostKeyFile() + QStringLiteral(".pub"));
}

int SshdRunner::acceptedLogins() const
{
    // The space after the name keeps "abc4711x1" from also counting logins of "abc4711x12".
    return log().count(QStringLiteral("Accepted password for ") + m_user + QLatin1Char(' '));
}

QString SshdRunner::log() const
{
    QFile file(m_folder + QStringLiteral("/sshd.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll());
}

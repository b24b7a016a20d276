/*
 * Runs the farm's file servers as child processes kept by name in m_children: two Python servers
 * (ftp and torva), sshd and Apache. start() asks unavailableReason(), stops the child already
 * under that name, then calls the matching starter, which launches a new child and enters its port
 * in m_ports. That entry outlives a stop, so a restarted server comes back on the port it had. To
 * clean up after a crash, children.pids in the state folder lists the running children, and each
 * farm's Apache also has a record under /run/pesk-farm. killLeftovers() has to run before the
 * first start() or stop(), because both rewrite children.pids and the old PIDs would be lost.
 */
#include "farmservers.h"

#include "farmaccount.h"
#include "farmstate.h"
#include "sshdrunner.h"
#include "testcertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kModules = "/usr/lib/apache2/modules";
// Names as they stand in both LoadModule and the file name, without "mod_". They are loaded in
// this order, and dav stays before dav_fs, which uses its symbols.
const char *const kApacheModules[] = {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user",
                                      "auth_basic", "alias", "dav", "dav_fs", "ssl", "socache_shmcb",
                                      "dir", "mime"};
constexpr int kHttpsPort = 443; // the client has no setting for another one

// Tests by binding the port on the loopback address; the probe lets go of it on return, so another
// program can still take it before the server starts. Port 0 is refused first, since listening on
// it would succeed on an arbitrary port and make "no stored port" look free.
bool portIsFree(int port)
{
    QTcpServer probe;
    return port > 0 && probe.listen(QHostAddress::LocalHost, quint16(port));
}

// Lets the system pick a port and returns its number, or 0 if listening fails. The port is no
// longer held once this returns, which is one reason startSftp() makes several attempts.
int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Where each farm records its Apache: port 443 is one per machine, and a crashed farm's
// state folder may be gone with the test that made it.
const char *const kApacheRecords = "/run/pesk-farm";

// Signal 0 delivers nothing and only tests whether the process can be signalled. The guard matters
// because kill() takes 0 and negative numbers as process groups. A zombie still counts as alive
// here, unlike in runsApacheOn().
bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Whether pid runs /usr/sbin/apache2 on this configuration (a zombie runs nothing).
bool runsApacheOn(qint64 pid, const QString &config)
{
    if (pid <= 1 || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != QLatin1String("/usr/sbin/apache2"))
        return false;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    // The kernel separates the arguments with NUL bytes, so paths with spaces stay whole. The
    // argument after "-f" must equal the configuration path byte for byte; value() gives an empty
    // array if "-f" comes last.
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    const int at = arguments.indexOf("-f");
    return at >= 0 && arguments.value(at + 1) == QFile::encodeName(config);
}

bool isFarm(qint64 pid)
{
    // The program may have been built anew meanwhile: "<path> (deleted)".
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return alive(pid) && (program.endsWith(QLatin1String("/pesk-farm")) || program.endsWith(QLatin1String("/pesk-farm (deleted)")));
}

// Ends an Apache of a farm by its PID, only while it still runs on that configuration.
void endApache(qint64 pid, const QString &config)
{
    if (!runsApacheOn(pid, config))
        return;
    ::kill(pid_t(pid), SIGKILL);
    // SIGKILL takes effect a little later, and the port stays bound until the process is gone. The
    // wait, at most 10 seconds, lets startHttps() probe port 443 right afterwards.
    const QDeadlineTimer deadline(10000);
    while (runsApacheOn(pid, config) && !deadline.hasExpired())
        QThread::msleep(20);
}

// Replaces the whole file. False if it cannot be opened or takes fewer bytes than given; an empty
// text is valid and leaves an empty file.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A missing or unreadable file gives an empty string. Callers that parse a PID from it then get 0,
// which runsApacheOn() and killLeftovers() refuse, so they need no check of their own.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Runs a program to its end with `input` on its standard input, waiting up to 10 seconds for the
// start and 30 for the finish. `output` may be null when the caller does not want the text;
// `error` must not be, and is set only on failure.
bool runTool(const QString &program, const QStringList &arguments, const QByteArray &input, QByteArray *output,
             QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *error = program + QStringLiteral(" does not start");
        return false;
    }
    process.write(input);
    // Closing the channel gives the tool its end of input; one that reads to the end would
    // otherwise wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

} // namespace

FarmServers::FarmServers(FarmState &state, FarmAccount &account, const QString &user)
    : m_state(state)
    , m_account(account)
    , m_user(user)
{
}

// Children do not outlive this object: each one still in m_children goes through stop(), so
// Apache's record is removed too.
FarmServers::~FarmServers()
{
    stopAll();
}

// An empty string means the server can be started. start() relies on the last line to turn away
// unknown names, so a new server needs a branch here as well as in start().
QString FarmServers::unavailableReason(const QString &name) const
{
    const bool root = ::geteuid() == 0;
    if (name == QLatin1String("ftp"))
        return QString();
    if (name == QLatin1String("torva"))
        return QString();
    if (name == QLatin1String("sftp")) {
        if (!root || !m_account.exists())
            return QStringLiteral("SFTP needs a system account, which only root can make");
        if (!QFileInfo(QStringLiteral("/usr/sbin/sshd")).isExecutable())
            return QStringLiteral("/usr/sbin/sshd is missing (scripts/setup installs it)");
        return QString();
    }
    if (name == QLatin1String("https")) {
        if (!root)
            return QStringLiteral("HTTPS file transfers use port 443, which only root can open");
        if (!QFileInfo(QStringLiteral("/usr/sbin/apache2")).isExecutable())
            return QStringLiteral("/usr/sbin/apache2 is missing (scripts/setup installs it)");
        return QString();
    }
    return QStringLiteral("no such server");
}

QString FarmServers::logFile(const QString &name) const
{
    return m_state.path(QStringLiteral("logs/") + name + QStringLiteral(".log"));
}

// A port already used in this run is returned without a test, so a starter has to remove it from
// m_ports when it fails, or every retry would ask for it again. Next comes the port stored with
// the state, if free. With 2121 stored and nothing in m_ports the result is 2121, or `fallback` if
// another program holds 2121.
int FarmServers::portFor(const QString &name, int fallback) const
{
    if (m_ports.contains(name))
        return m_ports.value(name);
    const int stored = m_state.storedPort(name);
    if (portIsFree(stored))
        return stored;
    return fallback;
}

// The map owns the child and the returned pointer is only borrowed. A second call with the same
// name replaces the entry and can destroy the earlier child, so pointers from before must not be
// used again. `asAccount` passes on the account's user and group; sshd and Apache are started
// without them.
FarmChild *FarmServers::newChild(const QString &name, bool asAccount)
{
    const int uid = asAccount ? m_account.uid() : -1;
    const int gid = asAccount ? m_account.gid() : -1;
    auto child = std::make_shared<FarmChild>(m_state.path(QStringLiteral("logs/") + name + QStringLiteral(".stderr")),
                                             uid, gid);
    m_children.insert(name, child);
    return child.get();
}

// Writes the list anew as one "name pid" line per child that has not ended, for example "sftp
// 812". killLeftovers() of a later farm reads this layout.
void FarmServers::recordPids() const
{
    QByteArray text;
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it.value()->state() != QProcess::NotRunning)
            text += it.key().toUtf8() + ' ' + QByteArray::number(it.value()->processId()) + '\n';
    }
    writeText(m_state.path(QStringLiteral("children.pids")), text);
}

QString FarmServers::apacheConfig() const
{
    return m_state.path(QStringLiteral("apache/httpd.conf"));
}

QString FarmServers::apacheRecord() const
{
    return QStringLiteral("%1/https-%2").arg(QLatin1String(kApacheRecords)).arg(::getpid());
}

void FarmServers::stopLeftoverApaches() const
{
    // This state's own, left by a farm that crashed on it.
    endApache(readText(m_state.path(QStringLiteral("apache/logs/httpd.pid"))).trimmed().toLongLong(), apacheConfig());
    // Those of other farms that crashed; a farm that still runs keeps its own.
    const QFileInfoList records = QDir(QLatin1String(kApacheRecords)).entryInfoList({QStringLiteral("https-*")}, QDir::Files);
    for (const QFileInfo &record : records) {
        // Skips the six characters of "https-": "https-4211" belongs to the farm with PID 4211. A
        // name without a valid number gives 0, which isFarm() rejects, so its record is treated as
        // a leftover.
        const qint64 farm = record.fileName().mid(6).toLongLong();
        if (farm == ::getpid() || isFarm(farm))
            continue;
        const QStringList lines = readText(record.filePath()).split(QLatin1Char('\n'));
        // A record holds Apache's PID on its first line and the configuration path on its second.
        // Both have to match a live process before endApache() kills anything, so a reused PID is
        // left alone and only the record goes.
        endApache(lines.value(0).toLongLong(), lines.value(1));
        QFile::remove(record.filePath());
    }
}

// Ends what an earlier farm on this state folder left running. Apache is handled apart and only as
// root; the others come from children.pids, which is removed at the end.
void FarmServers::killLeftovers()
{
    if (::geteuid() == 0)
        stopLeftoverApaches();
    const QString text = readText(m_state.path(QStringLiteral("children.pids")));
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The second field of the line: "sftp 812" gives 812. A line without one gives 0 and is
        // skipped, as is PID 1.
        const qint64 pid = line.section(QLatin1Char(' '), 1, 1).toLongLong();
        if (pid <= 1)
            continue;
        // Only a process that still runs on this state folder: the PID may be reused.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(QFile::encodeName(m_state.folder())))
            ::kill(pid_t(pid), SIGKILL);
    }
    QFile::remove(m_state.path(QStringLiteral("children.pids")));
}

// On failure `error` says why and no child stays under the name. A server that was running is
// stopped before the new one is tried, so a failed restart leaves none, but an unavailable server
// is turned down before anything is touched.
bool FarmServers::start(const QString &name, QString *error)
{
    const QString why = unavailableReason(name);
    if (!why.isEmpty()) {
        *error = why;
        return false;
    }
    stop(name);
    bool ok = false;
    if (name == QLatin1String("ftp"))
        ok = startFtp(error);
    else if (name == QLatin1String("sftp"))
        ok = startSftp(error);
    else if (name == QLatin1String("https"))
        ok = startHttps(error);
    else if (name == QLatin1String("torva"))
        ok = startTorva(error);
    // Drops the child of the failed attempt before the PIDs are recorded, so that isRunning() and
    // children.pids do not show it.
    if (!ok)
        m_children.remove(name);
    recordPids();
    return ok;
}

// Does nothing to a name without a child except rewrite children.pids. The port stays in m_ports
// on purpose of a restart: portFor() hands it out again to the next start of the same server.
void FarmServers::stop(const QString &name)
{
    const auto child = m_children.take(name);
    if (child) {
        if (child->isFrozen())
            child->thaw();
        // Read before stop(), since the number may no longer be available once the child has
        // ended, and endApache() needs it below.
        const qint64 pid = child->processId();
        child->stop();
        if (name == QLatin1String("https")) {
            // Apache changes to the account's user, which clears the signal it would get
            // at the farm's death: it is ended by its PID, and its record goes with it.
            endApache(pid, apacheConfig());
            endApache(readText(m_state.path(QStringLiteral("apache/logs/httpd.pid"))).trimmed().toLongLong(), apacheConfig());
            QFile::remove(apacheRecord());
        }
    }
    recordPids();
}

// True only if the child reports itself frozen afterwards; false for an unknown name or a child
// that is not running.
bool FarmServers::freeze(const QString &name)
{
    const auto child = m_children.value(name);
    if (!child || child->state() != QProcess::Running)
        return false;
    child->freeze();
    return child->isFrozen();
}

// False also for a child that was not frozen, so a caller can tell a real thaw from a call without
// effect.
bool FarmServers::thaw(const QString &name)
{
    const auto child = m_children.value(name);
    if (!child || !child->isFrozen())
        return false;
    child->thaw();
    return !child->isFrozen();
}

void FarmServers::stopAll()
{
    // keys() returns a list of its own, so stop() can take entries out of the map while the loop
    // goes on.
    for (const QString &name : m_children.keys())
        stop(name);
}

// A child that is still starting does not count as running.
bool FarmServers::isRunning(const QString &name) const
{
    const auto child = m_children.value(name);
    return child && child->state() == QProcess::Running;
}

// Tries a new connection about every 50 milliseconds, each given 200 to succeed. Success only
// means that something accepts on the port, not that it is this child; startHttps() settles that
// with apacheBound().
bool FarmServers::waitForPort(FarmChild *child, int port, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && child->state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool FarmServers::startFtp(QString *error)
{
    // The server runs as the account and has to write this log, so the file is created first and
    // handed over. An existing log keeps its content.
    const QString log = logFile(QStringLiteral("ftp"));
    if (!QFile::exists(log))
        writeText(log, QByteArray());
    m_account.hand(log);
    const TestCertificates &certificates = m_state.certificates();
    for (int attempt = 0; attempt < 3; ++attempt) {
        FarmChild *child = newChild(QStringLiteral("ftp"), true);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Passed in the environment so that the password does not appear among the command line
        // arguments.
        environment.insert(QStringLiteral("PESK_FTP_PASSWORD"), m_state.password());
        // Each read of a data connection allocates a buffer of 256 KiB. glibc's adaptive
        // threshold would, after a run of short reads (a client with a small send buffer),
        // keep mapping and unmapping that buffer, a fresh page fault per 4 KiB, and halve
        // the server's pace for the life of the process, by chance. Fixed thresholds keep
        // the buffers on the heap whoever sends.
        environment.insert(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QStringLiteral("4194304"));
        // 16 MiB may lie free at the top of the heap before glibc returns it to the system, so a
        // freed 256 KiB buffer stays for the next read. The 4 MiB above is sixteen times that
        // buffer, which keeps it from being mapped on its own.
        environment.insert(QStringLiteral("MALLOC_TRIM_THRESHOLD_"), QStringLiteral("16777216"));
        // With no earlier or stored port to go back to, 0 is passed. The port that counts is the
        // one startPythonServer() returns, which goes into m_ports.
        const int wanted = portFor(QStringLiteral("ftp"), 0);
        const int port = child->startPythonServer(
            QStringLiteral("peskfarm/farmftp.py"),
            {QStringLiteral("--root"), m_state.root(), QStringLiteral("--user"), m_user, QStringLiteral("--log"), log,
             QStringLiteral("--cert"), certificates.certificateFile(), QStringLiteral("--key"),
             certificates.keyFile(), QStringLiteral("--port"), QString::number(wanted)},
            environment, error);
        if (port > 0) {
            m_ports.insert(QStringLiteral("ftp"), port);
            return true;
        }
        // A stored port that another program took meanwhile: any free one.
        m_ports.remove(QStringLiteral("ftp"));
        QThread::msleep(200);
    }
    return false;
}

bool FarmServers::startSftp(QString *error)
{
    const QString folder = m_state.path(QStringLiteral("sshd"));
    QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege-separation folder
    // The key is made only once per state, so the server keeps its identity over restarts and a
    // client that remembers the host key still accepts it.
    if (!QFile::exists(m_state.hostKeyFile())
        && !runTool(QStringLiteral("/usr/bin/ssh-keygen"),
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                     QString(), QStringLiteral("-C"), QString(), QStringLiteral("-f"), m_state.hostKeyFile()},
                    QByteArray(), nullptr, error))
        return false;
    const QString log = logFile(QStringLiteral("sftp"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The configuration needs a real port number, hence freePort() as the fallback where the
        // Python servers get 0.
        const int port = portFor(QStringLiteral("sftp"), freePort());
        // ForceCommand gives every session the built-in SFTP server, whatever command the client
        // asks for, so there is no shell. sshd uses the first value it meets for such a keyword,
        // so these appended lines cannot override one that baseConfiguration() already sets.
        const QString config = SshdRunner::baseConfiguration(port, m_state.hostKeyFile(), m_user)
            + QStringLiteral("AllowTcpForwarding no\n"
                             "X11Forwarding no\n"
                             "Subsystem sftp internal-sftp -l INFO\n"
                             "ForceCommand internal-sftp -l INFO\n");
        const QString configFile = folder + QStringLiteral("/sshd_config");
        if (!writeText(configFile, config.toUtf8())) {
            *error = QStringLiteral("cannot write ") + configFile;
            return false;
        }
        // sshd appends to the log, so an earlier run's "Server listening on" is still in it. Only
        // text after this offset counts: with 5000 ASCII characters already there, the search
        // begins at 5000. A missing log has size 0.
        const qint64 logStart = QFileInfo(log).size();
        FarmChild *child = newChild(QStringLiteral("sftp"), false);
        // -D keeps sshd in the foreground, so the process started here is the server itself and
        // its state and PID stay meaningful. -E sends its messages to the log that the loop below
        // reads.
        child->start(QStringLiteral("/usr/sbin/sshd"),
                     {QStringLiteral("-D"), QStringLiteral("-f"), configFile, QStringLiteral("-E"), log});
        if (!child->waitForStarted(10000)) {
            *error = QStringLiteral("sshd does not start");
            return false;
        }
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && child->state() == QProcess::Running
               && !readText(log).mid(int(logStart)).contains(QStringLiteral("Server listening on")))
            QThread::msleep(50);
        if (child->state() == QProcess::Running && readText(log).mid(int(logStart)).contains(QStringLiteral("Server listening on"))) {
            m_ports.insert(QStringLiteral("sftp"), port);
            return true;
        }
        *error = QStringLiteral("sshd did not start: ") + readText(log).mid(int(logStart)).right(2000) + child->errorText();
        child->stop();
        // Without this, portFor() would return the failed port again untested. Now the next
        // attempt probes the stored port and otherwise takes a new free one.
        m_ports.remove(QStringLiteral("sftp"));
    }
    return false;
}

bool FarmServers::startHttps(QString *error)
{
    const QString base = m_state.path(QStringLiteral("apache"));
    QDir().mkpath(base + QStringLiteral("/logs"));
    QDir().mkpath(base + QStringLiteral("/lock"));
    QDir().mkpath(base + QStringLiteral("/htdocs"));
    // Apache keeps its DAV lock database here and writes it after changing to the account's user.
    m_account.hand(base + QStringLiteral("/lock"));
    // The portal pages and the update host point here: one small local page.
    writeText(base + QStringLiteral("/htdocs/index.html"),
              "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>QuilmPesk local farm</title></head>"
              "<body><h1>QuilmPesk local farm</h1><p>This page stands in for the portal: the farm runs on this "
              "machine only.</p></body></html>\n");
    QByteArray hashed;
    // openssl reads the password from standard input as one line and prints its hash, in the form
    // Apache accepts in a password file. The newline it prints is trimmed below.
    if (!runTool(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-apr1"), QStringLiteral("-stdin")},
                 m_state.password().toUtf8() + '\n', &hashed, error))
        return false;
    const QString users = base + QStringLiteral("/htpasswd");
    // One "user:hash" line. Apache opens the file while answering requests, by then as the
    // account's user, so the file must belong to that account for mode 0600 to leave it readable.
    if (!writeText(users, m_user.toUtf8() + ':' + hashed.trimmed() + '\n') || !m_account.hand(users)
        || ::chmod(QFile::encodeName(users).constData(), 0600) != 0) {
        *error = QStringLiteral("cannot write ") + users;
        return false;
    }
    const TestCertificates &certificates = m_state.certificates();
    QString config;
    config += QStringLiteral("ServerRoot \"%1\"\nServerName localhost\nListen 127.0.0.1:%2\n").arg(base).arg(kHttpsPort);
    config += QStringLiteral("PidFile \"%1/logs/httpd.pid\"\nErrorLog \"%1/logs/error.log\"\nLogLevel notice\n").arg(base);
    // Each name fills both places: "dav_fs" gives LoadModule dav_fs_module with mod_dav_fs.so from
    // kModules.
    for (const char *name : kApacheModules)
        config += QStringLiteral("LoadModule %1_module \"%2/mod_%1.so\"\n").arg(QLatin1String(name), QLatin1String(kModules));
    if (m_account.uid() >= 0) {
        // getgrgid() returns null for a group without an entry; the user's name then serves as the
        // group name.
        const group *entry = ::getgrgid(gid_t(m_account.gid()));
        config += QStringLiteral("User %1\nGroup %2\n").arg(m_user, entry ? QString::fromLocal8Bit(entry->gr_name) : m_user);
    }
    config += QStringLiteral("TypesConfig /etc/mime.types\nDirectoryIndex index.html\n");
    // Logs method, path, final status, three request headers and the size of the response body. A
    // header that was not sent appears as "-", so a ranged download may read: GET
    // /filetransfers/output/a 206 "-" "bytes=0-99" "-" 100.
    config += QStringLiteral("LogFormat \"%m %U %>s \\\"%{Content-Range}i\\\" \\\"%{Range}i\\\" \\\"%{Content-Length}i\\\" %B\" farm\n");
    config += QStringLiteral("CustomLog \"%1\" farm\n").arg(logFile(QStringLiteral("https")));
    config += QStringLiteral("SSLEngine on\nSSLCertificateFile \"%1\"\nSSLCertificateKeyFile \"%2\"\nSSLSessionCache none\n")
                  .arg(certificates.certificateFile(), certificates.keyFile());
    // LimitRequestBody 0 lifts the size limit, so large uploads are not refused for their length.
    config += QStringLiteral("DAVLockDB \"%1/lock/davlock\"\nLimitRequestBody 0\nTimeout 60\n").arg(base);
    config += QStringLiteral("DocumentRoot \"%1/htdocs\"\n<Directory \"%1/htdocs\">\n  Require all granted\n</Directory>\n").arg(base);
    // Puts the state's file root under /filetransfers: a request for /filetransfers/output/a
    // reaches output/a in that root. The Directory block below turns on WebDAV for it and admits
    // only m_user.
    config += QStringLiteral("Alias \"/filetransfers\" \"%1\"\n").arg(m_state.root());
    config += QStringLiteral("<Directory \"%1\">\n  Dav On\n  AuthType Basic\n  AuthName \"QuilmPesk local farm\"\n"
                             "  AuthUserFile \"%2/htpasswd\"\n  Require user %3\n</Directory>\n")
                  .arg(m_state.root(), base, m_user);
    if (!writeText(apacheConfig(), config.toUtf8())) {
        *error = QStringLiteral("cannot write the Apache configuration");
        return false;
    }
    // Port 443 may still be held by the Apache of a farm that crashed.
    stopLeftoverApaches();
    if (!portIsFree(kHttpsPort)) {
        *error = QStringLiteral("port 443 on 127.0.0.1 is taken: HTTPS is left out");
        return false;
    }
    const QString pidFile = base + QStringLiteral("/logs/httpd.pid");
    // An old file could name a PID that apacheBound() would take for the new server's. It is
    // removed only now because stopLeftoverApaches() reads it to find this state's former Apache.
    QFile::remove(pidFile);
    FarmChild *child = newChild(QStringLiteral("https"), false);
    // -X runs Apache as a single process that does not detach. The child's PID is therefore the
    // one in the pid file, which apacheBound() compares, and the one worth recording.
    child->start(QStringLiteral("/usr/sbin/apache2"), {QStringLiteral("-f"), apacheConfig(), QStringLiteral("-X")});
    if (child->waitForStarted(10000)) {
        // Recorded before it binds, so a crash from here on leaves it findable.
        QDir().mkpath(QLatin1String(kApacheRecords));
        // The PID comes first and the configuration path second, the order in which
        // stopLeftoverApaches() reads them.
        writeText(apacheRecord(), QByteArray::number(child->processId()) + '\n' + QFile::encodeName(apacheConfig()) + '\n');
    }
    // The port is tried first, as it shows when any server answers; the pid file then shows that
    // it is this one. Both must hold before the port is entered in m_ports.
    if (child->state() == QProcess::Running && waitForPort(child, kHttpsPort, 20000)
        && apacheBound(child, pidFile, 10000)) {
        m_ports.insert(QStringLiteral("https"), kHttpsPort);
        return true;
    }
    *error = QStringLiteral("apache2 did not start: ") + child->errorText()
             + readText(base + QStringLiteral("/logs/error.log")).right(2000);
    child->stop();
    return false;
}

// The port answers for any Apache: another farm's may take it between the check and the
// start, and ours then ends at once. Ours holds it once its pid file names it: Apache
// writes that file after it has bound its listeners.
bool FarmServers::apacheBound(FarmChild *child, const QString &pidFile, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // A missing or half-written file does not match and is read again in the next round;
        // waitForFinished() below also serves as the 20 millisecond pause.
        if (readText(pidFile).trimmed().toLongLong() == child->processId())
            return true;
        // Also how an ended child is seen here, with no event loop to tell.
        if (child->waitForFinished(20))
            return false;
    }
    return false;
}

bool FarmServers::startTorva(QString *error)
{
    const QString folder = m_state.path(QStringLiteral("logs/torva"));
    QDir().mkpath(folder);
    // The server runs as the account and is given its log and faults paths in this folder, so the
    // folder is handed over first.
    m_account.hand(folder);
    FarmChild *child = newChild(QStringLiteral("torva"), true);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PESK_EXPEDAT_PASSWORD"), m_state.password());
    const TestCertificates &certificates = m_state.certificates();
    // The same for each attempt; only the port is added inside the loop, since it can change after
    // a failure.
    const QStringList arguments{QStringLiteral("--root"), m_state.root(),
                                QStringLiteral("--log"), folder + QStringLiteral("/requests.log"),
                                QStringLiteral("--faults"), folder + QStringLiteral("/faults.json"),
                                QStringLiteral("--cert"), certificates.certificateFile(),
                                QStringLiteral("--key"), certificates.keyFile(),
                                QStringLiteral("--user"), m_user};
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Back on its own port, as the client keeps the one the login named.
        const int wanted = portFor(QStringLiteral("torva"), 0);
        const int port = child->startPythonServer(QStringLiteral("expedatserver.py"),
                                                  arguments + QStringList{QStringLiteral("--port"), QString::number(wanted)},
                                                  environment, error);
        if (port > 0) {
            m_ports.insert(QStringLiteral("torva"), port);
            return true;
        }
        // A stored port that another program took meanwhile: any free one.
        m_ports.remove(QStringLiteral("torva"));
        // Each attempt gets a child of its own. The variable has to be set again, because
        // newChild() replaces the map's entry and the previous pointer may no longer be valid.
        child = newChild(QStringLiteral("torva"), true);
        QThread::msleep(200);
    }
    return false;
}

/*
 * Writes an Apache configuration into the test's folder, runs apache2 with it on loopback and
 * reads the logs it leaves. start() ends an earlier server, writes the files once and then tries
 * up to three ports; the port travels in an environment variable, so the same httpd.conf serves
 * each attempt. The log formats set in writeConfiguration() decide what requests() and
 * tlsSessions() return. Redirects are written into the file too, so they must be added before
 * start().
 */
#include "testdavserver.h"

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

#include <pwd.h>
#include <unistd.h>

namespace {

const char *const kApache = "/usr/sbin/apache2";
const char *const kModules = "/usr/lib/apache2/modules";
const char *const kModuleNames[] = {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user",
                                    "auth_basic", "alias", "dav", "dav_fs", "ssl", "socache_shmcb", "headers"};

// For "dav_fs" this gives "/usr/lib/apache2/modules/mod_dav_fs.so".
QString modulePath(const char *name)
{
    return QString::fromLatin1(kModules) + QStringLiteral("/mod_") + QLatin1String(name) + QStringLiteral(".so");
}

// Listening on port 0 lets the system pick a free port. The probe closes on return, so the port is
// free only at that moment and may be taken before Apache binds it; start() tries again for that
// reason. 0 means that no port was found.
int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

TestDavServer::TestDavServer() = default;

TestDavServer::~TestDavServer()
{
    stop();
}

// Checks the same module list that writeConfiguration() loads, so a module added there is tested
// here too. *why is written only when the result is false, and must not be null.
bool TestDavServer::canRun(QString *why)
{
    if (!QFileInfo(QString::fromLatin1(kApache)).isExecutable()) {
        *why = QStringLiteral("apache2 is not installed (scripts/setup)");
        return false;
    }
    for (const char *name : kModuleNames) {
        if (!QFileInfo::exists(modulePath(name))) {
            *why = QStringLiteral("Apache module missing: ") + modulePath(name);
            return false;
        }
    }
    return true;
}

// -1 means that the server keeps the test's own user: either the test is not root or there is no
// www-data account. writeConfiguration() then leaves out the User and Group lines.
int TestDavServer::serverUid() const
{
    if (::geteuid() != 0)
        return -1;
    const passwd *entry = ::getpwnam("www-data");
    return entry ? int(entry->pw_uid) : -1;
}

bool TestDavServer::writeConfiguration(const TestCertificates &certificates)
{
    const QString base = folder();
    QDir().mkpath(base + QStringLiteral("/logs"));
    QDir().mkpath(base + QStringLiteral("/lock"));
    // Apache, perhaps running as www-data, must write uploads below root() and its DAVLockDB below
    // lock.
    if (!handToServer(root()) || !handToServer(base + QStringLiteral("/lock"))) {
        m_error = QStringLiteral("cannot hand the folders to www-data");
        return false;
    }

    // The password goes through standard input, never a command line.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-apr1"), QStringLiteral("-stdin")});
    openssl.write(password().toUtf8() + '\n');
    // Ends the input, so that openssl sees its end after the one password line.
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        m_error = QStringLiteral("openssl passwd failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    QFile users(base + QStringLiteral("/htpasswd"));
    if (!users.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // An htpasswd line is "name:hash"; trimmed() takes off the newline that openssl prints after
    // the hash.
    users.write(user().toUtf8() + ':' + openssl.readAllStandardOutput().trimmed() + '\n');
    users.close();

    QString config;
    // Apache itself replaces ${PESK_DAV_PORT} from its environment when it reads the file; arg()
    // fills in only %1.
    config += QStringLiteral("ServerRoot \"%1\"\nServerName localhost\nListen 127.0.0.1:${PESK_DAV_PORT}\n").arg(base);
    config += QStringLiteral("PidFile \"%1/logs/httpd.pid\"\nErrorLog \"%1/logs/error.log\"\nLogLevel notice\n").arg(base);
    for (const char *name : kModuleNames)
        config += QStringLiteral("LoadModule %1_module \"%2\"\n").arg(QLatin1String(name), modulePath(name));
    if (serverUid() >= 0)
        config += QStringLiteral("User www-data\nGroup www-data\n");
    // A plain PUT of 5 bytes that creates a file is logged as: PUT /filetransfers/a 201 "-" "-"
    // "5" "-" "". Tests read these fields by position, so their order must stay as the header
    // describes it.
    config += QStringLiteral("LogFormat \"%m %U %>s \\\"%{Content-Range}i\\\" \\\"%{Depth}i\\\" \\\"%{Content-Length}i\\\" \\\"%{Range}i\\\" \\\"%q\\\"\" pesk\n");
    config += QStringLiteral("CustomLog \"%1/logs/access.log\" pesk\n").arg(base);
    config += QStringLiteral("CustomLog \"%1/logs/tls.log\" \"%{SSL_SESSION_RESUMED}x %m %U\"\n").arg(base);
    // Without a session cache on the server, a session can be resumed only through a TLS session
    // ticket, which the client keeps.
    config += QStringLiteral("SSLEngine on\nSSLCertificateFile \"%1\"\nSSLCertificateKeyFile \"%2\"\nSSLSessionCache none\n")
                  .arg(certificates.certificateFile(), certificates.keyFile());
    config += QStringLiteral("DAVLockDB \"%1/lock/davlock\"\nLimitRequestBody 0\nTimeout 60\n").arg(base);
    // Both lines name root(), so "/a" and "/filetransfers/a" lead to the same file.
    // LimitRequestBody 0 above lifts the limit on the size of an upload.
    config += QStringLiteral("DocumentRoot \"%1\"\nAlias \"/filetransfers\" \"%1\"\n").arg(root());
    config += QStringLiteral("<Directory \"%1\">\n  Dav On\n  AuthType Basic\n  AuthName \"pesk\"\n"
                             "  AuthUserFile \"%2/htpasswd\"\n  Require valid-user\n</Directory>\n")
                  .arg(root(), base);
    // A server that ignores ranges, and files that moved elsewhere.
    config += QStringLiteral("<Location \"%1\">\n  RequestHeader unset Range\n</Location>\n").arg(rangeIgnoringPath());
    for (const auto &redirect : qAsConst(m_redirects))
        config += QStringLiteral("Redirect \"%1\" \"%2\"\n").arg(redirect.first, redirect.second);
    QFile file(base + QStringLiteral("/httpd.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(config.toUtf8());
    return true;
}

// Tries a plain TCP connection, without a TLS handshake, for up to 200 ms at a time with 50 ms
// between tries. It gives up early once the process has ended, for example because its port was
// taken, so start() need not sit out the whole time before the next attempt.
bool TestDavServer::waitUntilListening(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

bool TestDavServer::start(const TestCertificates &certificates)
{
    stop();
    if (!writeConfiguration(certificates)) {
        // Some failures in writeConfiguration(), such as a file that cannot be opened, return
        // without a text of their own.
        if (m_error.isEmpty())
            m_error = QStringLiteral("cannot write the Apache configuration");
        return false;
    }
    // Apache takes no port 0: a free one is chosen first, and another if it was taken
    // meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        m_process = std::make_unique<FixtureProcess>(folder() + QStringLiteral("/logs/stderr.log"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PESK_DAV_PORT"), QString::number(m_port));
        m_process->setProcessEnvironment(environment);
        m_process->start(QString::fromLatin1(kApache),
                         {QStringLiteral("-f"), folder() + QStringLiteral("/httpd.conf"), QStringLiteral("-X")});
        if (m_process->waitForStarted(10000) && waitUntilListening(20000))
            return true;
        // Apache reports many start errors only in its error log. The last 2000 bytes are enough
        // for a message and hold the newest lines, since the log goes on growing over the
        // attempts.
        QFile log(folder() + QStringLiteral("/logs/error.log"));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("apache2 did not start: ") + m_process->errorText() + QString::fromLocal8Bit(log.readAll().right(2000));
        m_process->stop();
    }
    // After three failures no port is left behind that looks usable.
    m_port = 0;
    return false;
}

// Does nothing without a process, so start() and the destructor call it unconditionally. The logs
// stay readable afterwards.
void TestDavServer::stop()
{
    if (m_process)
        m_process->stop();
    m_process.reset();
}

QStringList TestDavServer::requests() const
{
    QFile file(folder() + QStringLiteral("/logs/access.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// clearRequests() does not empty this log, so its lines go on adding up and need not match those
// of requests().
QStringList TestDavServer::tlsSessions() const
{
    QFile file(folder() + QStringLiteral("/logs/tls.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Opening with Truncate is all that is needed. Apache appends to its logs, so the next request is
// written at the start of the emptied file.
void TestDavServer::clearRequests()
{
    QFile file(folder() + QStringLiteral("/logs/access.log"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

/*
 * Writes a password file, a group file and a configuration for proftpd, runs it in the foreground
 * and reads its logs. start() picks a port, writes all three files for it and waits for the
 * startup message, with up to five attempts. The LogFormat line in writeConfiguration() and the
 * parsing in replies() and commands() belong together: a change to one needs the other.
 */
#include "testproftpdserver.h"

#include "sshdrunner.h"
#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace {

const char *const proftpd = "/usr/sbin/proftpd";
const char *const modTls = "/usr/lib/proftpd/mod_tls.so";

} // namespace

// The configuration denies STOR and APPE in this folder, so a test can provoke a refused upload
// there.
TestProftpdServer::TestProftpdServer()
{
    QDir().mkpath(root() + QStringLiteral("/readonly"));
}

// start() calls this with &m_error, so the reason for a refusal also becomes the errorString().
// *why is written only on false.
bool TestProftpdServer::canRun(QString *why)
{
    if (!QFileInfo(QString::fromLatin1(proftpd)).isExecutable() || !QFileInfo::exists(QString::fromLatin1(modTls))) {
        *why = QStringLiteral("proftpd with mod_tls is not installed (scripts/setup installs it)");
        return false;
    }
    if (::geteuid() != 0) {
        *why = QStringLiteral("proftpd runs its logins as their own users: the test needs root");
        return false;
    }
    return true;
}

// m_port must be set before the call, because the Port line contains it. That is why start()
// writes the files again for each attempt.
bool TestProftpdServer::writeConfiguration(const TestCertificates *certificates)
{
    // proftpd takes the password only as a crypt(3) hash, and the file only unreadable
    // to others.
    QProcess hash;
    // -6 asks for the SHA-512 form of crypt(3).
    hash.start(QStringLiteral("openssl"), {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")});
    hash.write(password().toUtf8() + '\n');
    hash.closeWriteChannel();
    if (!hash.waitForFinished(10000) || hash.exitCode() != 0) {
        m_error = QStringLiteral("openssl passwd failed");
        return false;
    }
    const QByteArray hashed = hash.readAllStandardOutput().trimmed();
    // The login gets the ids of the test process. Since start() insists on root, the uid is 0, and
    // proftpd accepts such a login only with "RootLogin on" below.
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray gid = QByteArray::number(::getegid());
    QFile users(path(QStringLiteral("passwd")));
    QFile groups(path(QStringLiteral("group")));
    if (!users.open(QIODevice::WriteOnly | QIODevice::Truncate) || !groups.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("cannot write the password files");
        return false;
    }
    // The fields are name, hash, uid, gid, an empty comment, home and shell. The home is root(),
    // which "DefaultRoot ~" makes the top of what the client sees. /bin/false is normally no valid
    // login shell, hence "RequireValidShell off".
    users.write(user().toUtf8() + ':' + hashed + ':' + uid + ':' + gid + "::" + QFile::encodeName(root())
                + ":/bin/false\n");
    // The text may still be in the QFile's buffer here. It reaches the disk at the latest when the
    // QFile objects go on return, before start() launches proftpd.
    users.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    groups.write("pesk:x:" + gid + ":\n");
    groups.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // "%s %m %J" logs the reply code, the command and its arguments, for example "226 STOR a.bin".
    // SocketBindTight makes proftpd listen on the DefaultAddress alone and not on all interfaces.
    QStringList lines{
        QStringLiteral("ServerName \"pesk test\""),
        QStringLiteral("ServerType standalone"),
        QStringLiteral("Port %1").arg(m_port),
        QStringLiteral("DefaultAddress %1").arg(host()),
        QStringLiteral("SocketBindTight on"),
        QStringLiteral("UseIPv6 off"),
        QStringLiteral("UseReverseDNS off"),
        QStringLiteral("PidFile ") + path(QStringLiteral("proftpd.pid")),
        QStringLiteral("ScoreboardFile ") + path(QStringLiteral("scoreboard")),
        QStringLiteral("WtmpLog off"),
        QStringLiteral("AuthOrder mod_auth_file.c"),
        QStringLiteral("AuthUserFile ") + users.fileName(),
        QStringLiteral("AuthGroupFile ") + groups.fileName(),
        QStringLiteral("RequireValidShell off"),
        QStringLiteral("RootLogin on"),
        QStringLiteral("DefaultRoot ~"),
        QStringLiteral("MaxInstances 64"),
        QStringLiteral("LogFormat pesk \"%s %m %J\""),
        QStringLiteral("ExtendedLog %1 ALL pesk").arg(path(QStringLiteral("commands.log"))),
        QStringLiteral("AllowOverwrite on"),
        QStringLiteral("AllowStoreRestart on"),
        QStringLiteral("AllowRetrieveRestart on"),
        QStringLiteral("<Directory %1/readonly>").arg(root()),
        QStringLiteral("  <Limit STOR APPE>"),
        QStringLiteral("    DenyAll"),
        QStringLiteral("  </Limit>"),
        QStringLiteral("</Directory>"),
    };
    // Without certificates mod_tls is not even loaded. With them "TLSRequired off" still admits
    // plain logins on the same port, so one server can take both kinds of client.
    if (certificates)
        // TLSOptions left at its default: data connections must reuse the session.
        lines << QStringLiteral("ModulePath /usr/lib/proftpd") << QStringLiteral("LoadModule mod_tls.c")
              << QStringLiteral("TLSEngine on") << QStringLiteral("TLSLog ") + path(QStringLiteral("tls.log"))
              << QStringLiteral("TLSProtocol TLSv1.2 TLSv1.3")
              << QStringLiteral("TLSECCertificateFile ") + certificates->certificateFile()
              << QStringLiteral("TLSECCertificateKeyFile ") + certificates->keyFile()
              << QStringLiteral("TLSRequired off");
    QFile configuration(path(QStringLiteral("proftpd.conf")));
    if (!configuration.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        m_error = QStringLiteral("cannot write the configuration");
        return false;
    }
    configuration.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return true;
}

bool TestProftpdServer::start(const TestCertificates *certificates)
{
    stop();
    if (!canRun(&m_error))
        return false;
    if (!haveFolder())
        return false;
    // proftpd takes no port 0: a free one, and another if it was taken meanwhile.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = SshdRunner::freePort();
        // A failure to write the files ends start() at once; only a proftpd that does not come up
        // leads to another port.
        if (m_port <= 0 || !writeConfiguration(certificates))
            return false;
        // In the foreground proftpd logs to standard error.
        QFile::remove(path(QStringLiteral("stderr.log")));
        m_process = std::make_unique<FixtureProcess>(path(QStringLiteral("stderr.log")));
        // -n keeps proftpd from going into the background, so m_process is the server itself and
        // stopping it ends the server.
        m_process->start(QString::fromLatin1(proftpd),
                         {QStringLiteral("-n"), QStringLiteral("-c"), path(QStringLiteral("proftpd.conf"))});
        // A running process may not be listening yet, so the wait is for "STARTUP" in its log. The
        // log was removed just before, otherwise the text of an earlier run would match at once.
        if (m_process->waitForStarted(10000)
            && m_process->waitForFileText(path(QStringLiteral("stderr.log")), QStringLiteral("STARTUP"), 10000))
            return true;
        // The error text is taken before stop() lets go of the process.
        m_error = QStringLiteral("proftpd did not start: ") + m_process->errorText();
        stop();
    }
    return false;
}

void TestProftpdServer::stop()
{
    stopProcess();
}

// Takes the first field, the reply code: "550" finds "550 STOR readonly/a.bin" with the command
// that was refused.
QStringList TestProftpdServer::replies(const QString &code) const
{
    QStringList found;
    for (const QString &line : commands())
        if (line.section(QLatin1Char(' '), 0, 0) == code)
            found << line;
    return found;
}

// The command is the second field here, after the reply code, so "stor" finds "226 STOR a.bin".
// The returned lines keep their code.
QStringList TestProftpdServer::commands(const QString &word) const
{
    QStringList found;
    for (const QString &line : commands())
        if (line.section(QLatin1Char(' '), 1, 1).compare(word, Qt::CaseInsensitive) == 0)
            found << line;
    return found;
}

// Empty when the file cannot be opened, as before the first start with certificates.
QString TestProftpdServer::tlsLog() const
{
    QFile file(path(QStringLiteral("tls.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

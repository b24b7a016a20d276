#include "tunnelsshd.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>

#include <sys/stat.h>

namespace {

// What the farm's tunnel server does on the shell the client asks for. No echo on the
// terminal, so a "pingpong" that comes back is the server's answer.
const char kShellScript[] =
    "#!/bin/sh\n"
    "stty -echo 2>/dev/null\n"
    "printf 'Last login: Fri Dec 25 10:00:00 2026 from 127.0.0.1\\n'\n"
    "while IFS= read -r line; do\n"
    "  case \"$line\" in\n"
    "    pingpong*) printf 'pingpong\\n' ;;\n"
    "    exit*) exit 0 ;;\n"
    "  esac\n"
    "done\n";

} // namespace

TunnelSshd::TunnelSshd()
    : m_sshd(m_folder.path())
    , m_user(SshdRunner::throwawayUserName(QStringLiteral("peskt")))
    , m_password(QUuid::createUuid().toString(QUuid::Id128).left(20))
{
    // sshd reads the files as root, the user runs the script: both need the way in.
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
}

TunnelSshd::~TunnelSshd()
{
    stop();
}

QString TunnelSshd::errorString() const
{
    return m_error.isEmpty() ? m_sshd.errorString() : m_error;
}

bool TunnelSshd::start()
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    const QString script = m_folder.filePath(QStringLiteral("tunnel-shell.sh"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(kShellScript) != qint64(sizeof kShellScript - 1)) {
        m_error = QStringLiteral("cannot write ") + script;
        return false;
    }
    file.close();
    ::chmod(QFile::encodeName(script).constData(), 0755);
    // The forced command runs through the user's shell.
    if (!m_sshd.createUser(m_user, m_password, m_folder.filePath(QStringLiteral("home")), QStringLiteral("/bin/sh")))
        return false;
    return m_sshd.start([&](int port, const QString &hostKey) {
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
                              "PrintLastLog no\n"
                              "MaxStartups 50\n"
                              "LogLevel VERBOSE\n"
                              "AllowTcpForwarding remote\n"
                              "GatewayPorts no\n"
                              "PermitTTY yes\n"
                              "X11Forwarding no\n"
                              "AllowAgentForwarding no\n"
                              "ForceCommand %4\n")
            .arg(port)
            .arg(hostKey, m_user, script);
    });
}

void TunnelSshd::stop()
{
    m_sshd.stop();
}

QString TunnelSshd::hostKeyMd5() const
{
    const QByteArray digest = QCryptographicHash::hash(m_sshd.hostKeyBlob(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex(':'));
}

int TunnelSshd::acceptedLogins() const
{
    return log().count(QStringLiteral("Accepted password for ") + m_user + QLatin1Char(' '));
}

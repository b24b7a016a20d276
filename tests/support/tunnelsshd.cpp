/*
 * Stands in for a tunnel server by running sshd with a small shell script as the forced command.
 * start() writes the script into the temporary folder, creates the account and launches sshd with
 * the script's path in its configuration, in that order, since each login runs the script from
 * that folder.
 */
#include "tunnelsshd.h"

#include <QCryptographicHash>
#include <QFile>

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
    , m_password(SshdRunner::throwawayPassword())
{
}

TunnelSshd::~TunnelSshd()
{
    stop();
}

QString TunnelSshd::errorString() const
{
    // Failures to prepare the folder or script are kept in m_error; account and sshd failures are
    // read from the runner.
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
    // The array's size includes the closing zero byte, which is not written, hence the minus one;
    // a short write counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(kShellScript) != qint64(sizeof kShellScript - 1)) {
        m_error = QStringLiteral("cannot write ") + script;
        return false;
    }
    // Flushes the script to disk and ends write access, as Linux refuses to execute a file that is
    // open for writing.
    file.close();
    ::chmod(QFile::encodeName(script).constData(), 0755);
    // The forced command runs through the user's shell.
    if (!m_sshd.createUser(m_user, m_password, m_folder.filePath(QStringLiteral("home")), QStringLiteral("/bin/sh")))
        return false;
    // With GatewayPorts off, remote forwards listen on loopback only. ForceCommand replaces
    // whatever command or shell the client requests.
    return m_sshd.start(QStringLiteral("PrintLastLog no\n"
                                       "AllowTcpForwarding remote\n"
                                       "GatewayPorts no\n"
                                       "PermitTTY yes\n"
                                       "X11Forwarding no\n"
                                       "AllowAgentForwarding no\n"
                                       "ForceCommand %1\n")
                            .arg(script));
}

void TunnelSshd::stop()
{
    m_sshd.stop();
}

QString TunnelSshd::hostKeyMd5() const
{
    // The digest covers the raw key blob, not its base64 text; 16 bytes become 32 hex digits with
    // 15 colons, 47 characters.
    const QByteArray digest = QCryptographicHash::hash(m_sshd.hostKeyBlob(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex(':'));
}

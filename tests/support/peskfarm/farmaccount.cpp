/*
 * Makes a system account for the farm and removes it again, running useradd, chpasswd and userdel
 * as root. The account's comment field holds a prefix and the PID of the farm that made it;
 * create() and removeStale() read it to tell a running farm's account from a leftover and from
 * accounts that are not the farm's. Once create() has set the user and group ids, files can be
 * handed to the account; without them hand() leaves the owner alone. The destructor calls
 * remove().
 */
#include "farmaccount.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

// The PID of the farm named in one of our comments; 0 for any other comment.
qint64 farmPidOf(const QString &comment)
{
    const QString prefix = FarmAccount::commentPrefix() + QLatin1Char(' ');
    if (!comment.startsWith(prefix))
        return 0;
    bool ok = false;
    const qint64 pid = comment.mid(prefix.size()).toLongLong(&ok);
    // The rest must be a number as a whole: 4711 after the prefix gives 4711, while 4711x gives 0.
    return ok ? pid : 0;
}

bool alive(qint64 pid)
{
    // Signal 0 delivers nothing and only checks the target. A refusal for lack of rights still
    // means that the process exists, so only ESRCH counts as dead. Zero and negative values are
    // sorted out first because kill() takes them for process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

bool runQuietly(const QString &program, const QStringList &arguments, const QByteArray &input, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        *error = program + QStringLiteral(" does not start");
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    // A program that reads its input to the end, as chpasswd does, finishes only after this.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    return true;
}

} // namespace

FarmAccount::~FarmAccount()
{
    remove();
}

bool FarmAccount::canCreate()
{
    return ::geteuid() == 0 && QFileInfo(QStringLiteral("/usr/sbin/useradd")).isExecutable()
        && QFileInfo(QStringLiteral("/usr/sbin/chpasswd")).isExecutable();
}

int FarmAccount::removeStale()
{
    if (::geteuid() != 0)
        return 0;
    // Names are collected first and deleted after endpwent(), so that userdel does not change the
    // account database while it is being walked.
    QStringList stale;
    setpwent();
    while (const passwd *entry = getpwent()) {
        const qint64 pid = farmPidOf(QString::fromLocal8Bit(entry->pw_gecos));
        if (pid > 0 && !alive(pid))
            stale << QString::fromLocal8Bit(entry->pw_name);
    }
    endpwent();
    int removed = 0;
    QString error;
    for (const QString &name : qAsConst(stale))
        removed += runQuietly(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("-f"), name}, {}, &error) ? 1 : 0;
    return removed;
}

bool FarmAccount::run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    return runQuietly(program, arguments, input, &m_error);
}

bool FarmAccount::create(const QString &name, const QString &password, const QString &home)
{
    // A second call keeps the account already made, whatever name it is given.
    if (m_created)
        return true;
    if (!canCreate()) {
        m_error = QStringLiteral("making the farm's account needs root");
        return false;
    }
    if (const passwd *entry = ::getpwnam(name.toLocal8Bit().constData())) {
        const qint64 pid = farmPidOf(QString::fromLocal8Bit(entry->pw_gecos));
        if (pid == 0) {
            m_error = QStringLiteral("an account named %1 exists and is not the farm's").arg(name);
            return false;
        }
        if (alive(pid)) {
            m_error = QStringLiteral("another farm (PID %1) uses the account %2").arg(pid).arg(name);
            return false;
        }
        // The farm that made this account is gone, so the leftover is deleted and useradd can take
        // the name.
        if (!run(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("-f"), name}))
            return false;
    }
    // With our PID in it, the account counts as in use to other farms for as long as this process
    // lives.
    const QString comment = commentPrefix() + QLatin1Char(' ') + QString::number(qint64(::getpid()));
    bool added = false;
    // useradd fails while another process holds the passwd lock.
    for (int attempt = 0; attempt < 20 && !added; ++attempt) {
        added = run(QStringLiteral("/usr/sbin/useradd"),
                    {QStringLiteral("-M"), QStringLiteral("-U"), QStringLiteral("-d"), home, QStringLiteral("-s"),
                     QStringLiteral("/usr/sbin/nologin"), QStringLiteral("-c"), comment, name});
        if (!added)
            QThread::msleep(100);
    }
    if (!added)
        return false;
    m_name = name;
    // Set before the password step, so that remove() also takes down an account whose later steps
    // failed.
    m_created = true;
    if (!run(QStringLiteral("/usr/sbin/chpasswd"), {}, (name + QLatin1Char(':') + password + QLatin1Char('\n')).toUtf8()))
        return false;
    const passwd *entry = ::getpwnam(name.toLocal8Bit().constData());
    if (!entry) {
        m_error = QStringLiteral("the new account is not found");
        return false;
    }
    m_uid = int(entry->pw_uid);
    m_gid = int(entry->pw_gid);
    return true;
}

void FarmAccount::remove()
{
    if (!m_created)
        return;
    // Session processes of a closed SFTP connection end by themselves: a moment for them.
    for (int attempt = 0; attempt < 10 && m_created; ++attempt) {
        if (run(QStringLiteral("/usr/sbin/userdel"), {m_name}))
            m_created = false;
        else
            QThread::msleep(200);
    }
    // After ten refusals, about 2 s, -f removes the account even if its processes still run. If
    // that fails too, m_created stays true and a later remove() tries again.
    if (m_created)
        m_created = !run(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("-f"), m_name});
    m_uid = m_gid = -1;
}

bool FarmAccount::hand(const QString &path) const
{
    if (m_uid < 0)
        return true;
    return ::chown(QFile::encodeName(path).constData(), uid_t(m_uid), gid_t(m_gid)) == 0;
}

bool FarmAccount::writeInPlace(const QString &target, const QByteArray &bytes) const
{
    return writeInPlace(target, [&bytes](QFile &file) { return file.write(bytes) == bytes.size(); });
}

// The bytes go to a hidden neighbour first, out/.a.exr.part for out/a.exr, and take the final name
// only when complete. Someone watching the folder never finds a half-written file under the target
// name. If filling fails, the old target stays untouched.
bool FarmAccount::writeInPlace(const QString &target, const std::function<bool(QFile &)> &fill) const
{
    const QFileInfo info(target);
    const QString temporary = info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !fill(file) || !file.flush()) {
        QFile::remove(temporary);
        return false;
    }
    file.close();
    hand(temporary);
    // QFile::rename() does not overwrite, so the old file has to go first.
    QFile::remove(target);
    return QFile::rename(temporary, target);
}

void FarmAccount::handTree(const QString &folder) const
{
    if (m_uid < 0)
        return;
    // The iterator lists what is inside the folder but not the folder itself.
    hand(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        hand(it.next());
}

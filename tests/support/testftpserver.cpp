/*
 * Runs ftpserver.py and steers it while it runs through small files in the test's folder. start()
 * passes the paths of these files as arguments, and the fault setters write or remove them, so
 * both sides must use the same names. start() does not delete them: a fault set earlier is still
 * in its file at the next start. Commands come back the other way, through commands.log.
 */
#include "testftpserver.h"

#include "testcertificates.h"

#include <QFile>
#include <QProcessEnvironment>

#include <csignal>

// The file holds the count as decimal text; a later call replaces it.
void TestFtpServer::freezeAfter(qint64 bytes)
{
    QFile file(path(QStringLiteral("freeze-after")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(bytes));
}

bool TestFtpServer::isFrozen() const
{
    if (!m_process)
        return false;
    // The state is the field after the name in parentheses: "T" when stopped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process->processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // For "812 (python3) T 1 ..." the index of ")" plus 2 skips the bracket and the space and
    // lands on "T". The last bracket is sought because a process name may contain brackets itself.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
}

void TestFtpServer::thaw()
{
    // A PID of 0 would send the signal to the test's own process group.
    if (m_process && m_process->processId() > 0)
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

void TestFtpServer::setStoreLimit(qint64 bytes)
{
    // Only a negative value ends the fault, by removing the file. 0 is a limit like others and is
    // written as "0".
    if (bytes < 0) {
        QFile::remove(path(QStringLiteral("store-limit")));
        return;
    }
    QFile file(path(QStringLiteral("store-limit")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(bytes));
}

void TestFtpServer::setCommandFault(const QString &command, const QString &fault)
{
    if (command.isEmpty()) {
        QFile::remove(path(QStringLiteral("command-fault")));
        return;
    }
    QFile file(path(QStringLiteral("command-fault")));
    // One line with the command first, such as "SIZE 550" or "SIZE close".
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((command + QLatin1Char(' ') + fault).toUtf8());
}

bool TestFtpServer::start(const TestCertificates *certificates)
{
    stop();
    if (!haveFolder())
        return false;
    m_process = std::make_unique<FixtureProcess>(path(QStringLiteral("stderr.log")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PESK_FTP_PASSWORD"), password());
    QStringList arguments{QStringLiteral("--root"), root(), QStringLiteral("--user"), user(),
                          QStringLiteral("--log"), path(QStringLiteral("commands.log")), QStringLiteral("--host"), host(),
                          QStringLiteral("--store-limit-file"), path(QStringLiteral("store-limit")),
                          QStringLiteral("--freeze-file"), path(QStringLiteral("freeze-after")),
                          QStringLiteral("--command-fault-file"), path(QStringLiteral("command-fault"))};
    // Without certificates the server gets no --cert and --key.
    if (certificates)
        arguments << QStringLiteral("--cert") << certificates->certificateFile()
                  << QStringLiteral("--key") << certificates->keyFile();
    m_port = m_process->startPythonServer(QStringLiteral("ftpserver.py"), arguments, environment,
                                          &m_error);
    return m_port > 0;
}

void TestFtpServer::stop()
{
    thaw(); // a stopped process would not take its kill at once
    stopProcess();
    m_port = 0;
}

// Compares the whole first word and ignores case: "stor" finds "STOR a.bin" but not "STOU".
QStringList TestFtpServer::commands(const QString &word) const
{
    QStringList found;
    for (const QString &line : commands())
        if (line.section(QLatin1Char(' '), 0, 0).compare(word, Qt::CaseInsensitive) == 0)
            found << line;
    return found;
}

// Empties the log in place, without a restart of the server.
void TestFtpServer::clearCommands()
{
    QFile file(path(QStringLiteral("commands.log")));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

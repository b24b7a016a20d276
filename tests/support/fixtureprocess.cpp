/*
 * Runs helper servers for tests and waits for signs that they are ready. startPythonServer()
 * starts a script and uses waitForLine() to get its port from standard output. Both waiting
 * methods look for the text first and only then at the process state and the deadline, so text
 * that is already there counts even if the process has ended.
 */
#include "fixtureprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

FixtureProcess::FixtureProcess(const QString &errorFile, QObject *parent)
    : QProcess(parent)
    , m_errorFile(errorFile)
{
    if (!errorFile.isEmpty())
        setStandardErrorFile(errorFile);
}

FixtureProcess::~FixtureProcess()
{
    stop();
}

void FixtureProcess::stop()
{
    // Makes a second call harmless, such as the destructor's after a failed start.
    if (state() == QProcess::NotRunning)
        return;
    kill();
    waitForFinished(5000);
}

void FixtureProcess::setupChildProcess()
{
#ifdef Q_OS_LINUX
    // Runs in the child between fork and exec: die with the parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

int FixtureProcess::startPythonServer(const QString &script, const QStringList &arguments,
                                      const QProcessEnvironment &environment, QString *error)
{
    setProcessEnvironment(environment);
    start(QStringLiteral("/usr/bin/python3"),
          QStringList{QStringLiteral(PESK_SOURCE_DIR "/tests/support/") + script} + arguments);
    if (!waitForStarted(10000)) {
        *error = QStringLiteral("python3 does not start: ") + errorString();
        return 0;
    }
    // "PORT 2121" without its first five characters gives 2121. A timeout or an early exit gives
    // an empty line, which converts to 0 and takes the failure path below.
    const int port = waitForLine(QStringLiteral("PORT "), 20000).mid(5).toInt();
    if (port <= 0) {
        *error = script + QStringLiteral(" did not start: ") + errorText();
        stop();
    }
    return port;
}

QString FixtureProcess::waitForLine(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    setReadChannel(QProcess::StandardOutput);
    for (;;) {
        while (canReadLine()) {
            const QString line = QString::fromLocal8Bit(readLine()).trimmed();
            if (line.contains(text))
                return line;
        }
        if (state() == QProcess::NotRunning || deadline.hasExpired())
            return {};
        // Waits in slices of 1 to 100 ms, so the state and the deadline are looked at regularly
        // even when the server prints nothing.
        waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 100)));
    }
}

bool FixtureProcess::waitForFileText(const QString &fileName, const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Opened anew each round, as the server may not have created the file yet.
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(file.readAll()).contains(text))
            return true;
        if (state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

QString FixtureProcess::errorText() const
{
    QFile file(m_errorFile);
    if (m_errorFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    // Only the last 4000 characters, where the reason for a failure usually stands.
    return QString::fromLocal8Bit(file.readAll()).right(4000);
}

#include "processrunner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace {

// What is left of the limit; -1 stands for no limit, as QProcess takes it.
int remainingMs(int limitMs, const QElapsedTimer &clock)
{
    if (limitMs < 0)
        return -1;
    return int(qMax<qint64>(0, limitMs - clock.elapsed()));
}

bool startProcess(QProcess &process, const QString &program, const QStringList &arguments, int startWaitMs)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(startWaitMs)) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
        }
        return false;
    }
    // Nothing is ever written to these programs: one that reads its input gets the
    // end of it instead of waiting for it.
    process.closeWriteChannel();
    return true;
}

ProcessRunner::Result collect(QProcess &process, ProcessRunner::Outcome outcome)
{
    ProcessRunner::Result result;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    result.exitCode = process.exitCode();
    if (outcome == ProcessRunner::Finished && process.exitStatus() == QProcess::CrashExit)
        outcome = ProcessRunner::Crashed;
    result.outcome = outcome;
    return result;
}

} // namespace

ProcessRunner::ProcessRunner(int timeLimitMs, QObject *parent)
    : QObject(parent)
    , m_timeLimitMs(timeLimitMs < 0 ? kNoTimeLimit : timeLimitMs)
{
}

ProcessRunner::Result ProcessRunner::run(const QString &program, const QStringList &arguments, int startLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    int startWait = remainingMs(m_timeLimitMs, clock);
    if (startLimitMs >= 0 && (startWait < 0 || startLimitMs < startWait))
        startWait = startLimitMs;
    if (!startProcess(process, program, arguments, startWait))
        return Result();
    // waitForFinished() is also false for a program that has ended already.
    if (!process.waitForFinished(remainingMs(m_timeLimitMs, clock)) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
        return collect(process, TimedOut);
    }
    return collect(process, Finished);
}

ProcessRunner::Result ProcessRunner::runInEventLoop(const QString &program, const QStringList &arguments)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    if (!startProcess(process, program, arguments, remainingMs(m_timeLimitMs, clock)))
        return Result();

    QEventLoop loop;
    Outcome outcome = Finished;
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    connect(this, &ProcessRunner::cancelRequested, &loop, [&] {
        if (outcome == Finished)
            outcome = Cancelled;
        process.kill();
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&] {
        if (outcome == Finished)
            outcome = TimedOut;
        process.kill();
    });
    if (m_timeLimitMs >= 0)
        limit.start(remainingMs(m_timeLimitMs, clock));
    // A program that ended before the connections stands in NotRunning already.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
    return collect(process, outcome);
}

void ProcessRunner::cancel()
{
    emit cancelRequested();
}

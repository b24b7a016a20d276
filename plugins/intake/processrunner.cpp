#include "processrunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A process that leads a group of its own, so that a kill reaches what it started.
class GroupProcess : public QProcess
{
public:
    using QProcess::QProcess;

    void killGroup()
    {
        const qint64 leader = processId();
        // The leader is not reaped yet, so its group id is still its own.
        if (leader > 0)
            ::kill(-pid_t(leader), SIGKILL);
        kill();
    }

protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

// What is left of the limit; -1 stands for no limit, as QProcess takes it.
int remainingMs(int limitMs, const QElapsedTimer &clock)
{
    if (limitMs < 0)
        return -1;
    return int(qMax<qint64>(0, limitMs - clock.elapsed()));
}

} // namespace

ProcessRunner::ProcessRunner(int timeLimitMs, QObject *parent)
    : QObject(parent)
    , m_timeLimitMs(timeLimitMs < 0 ? kNoTimeLimit : timeLimitMs)
{
}

ProcessRunner::Result ProcessRunner::runInEventLoop(const QString &program, const QStringList &arguments, int startLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    Result result;
    GroupProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QIODevice::ReadWrite);
    int startWait = remainingMs(m_timeLimitMs, clock);
    if (startLimitMs >= 0 && (startWait < 0 || startLimitMs < startWait))
        startWait = startLimitMs;
    if (!process.waitForStarted(startWait)) {
        if (process.state() != QProcess::NotRunning) {
            process.killGroup();
            process.waitForFinished(-1);
        }
        return result;
    }
    // Nothing is ever written to these programs: one that reads its input gets the
    // end of it instead of waiting for it.
    process.closeWriteChannel();

    QEventLoop loop;
    Outcome outcome = Finished;
    auto end = [&](Outcome why) {
        if (outcome == Finished)
            outcome = why;
        process.killGroup();
    };
    // Each channel is drained as it comes; the pipe holds back a writer that is ahead.
    auto drain = [&] {
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        const qint64 room = m_outputLimit - result.standardOutput.size() - result.standardError.size();
        if (out.size() + err.size() > room) {
            result.standardOutput += out.left(int(qMax<qint64>(0, room)));
            result.standardError += err.left(int(qMax<qint64>(0, room - qMin<qint64>(room, out.size()))));
            end(TooLarge);
            return;
        }
        result.standardOutput += out;
        result.standardError += err;
    };
    connect(&process, &QProcess::readyReadStandardOutput, &loop, drain);
    connect(&process, &QProcess::readyReadStandardError, &loop, drain);
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    connect(this, &ProcessRunner::cancelRequested, &loop, [&] { end(Cancelled); });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, [&] { end(TimedOut); });
    if (m_timeLimitMs >= 0)
        limit.start(remainingMs(m_timeLimitMs, clock));
    // A program that ended before the connections stands in NotRunning already.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.killGroup();
        process.waitForFinished(-1);
    }
    if (outcome != TooLarge)
        drain();
    result.exitCode = process.exitCode();
    if (outcome == Finished && process.exitStatus() == QProcess::CrashExit)
        outcome = Crashed;
    result.outcome = outcome;
    return result;
}

QString ProcessRunner::killReason(Outcome outcome, const QString &program)
{
    const QString name = QFileInfo(program).fileName();
    if (outcome == TimedOut)
        return QCoreApplication::translate("ProcessRunner", "%1 did not answer in time and was ended.").arg(name);
    if (outcome == TooLarge)
        return QCoreApplication::translate("ProcessRunner", "The answer of %1 was too large; it was ended.").arg(name);
    return QString();
}

void ProcessRunner::cancel()
{
    emit cancelRequested();
}

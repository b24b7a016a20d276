#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// Runs an external program of the imports (the scene probe, the Indigo console, the
// parser tools): an argument list, never a command string, so a blank or a quote in a
// path stays inside its argument; the program's input is closed at once; and a time
// limit of ours, past which the program is killed: a hung program must not hold the
// GUI thread, which the tray and the server connection share, for ever.
//
//   ProcessRunner runner;                      // ten minutes
//   const ProcessRunner::Result r = runner.run(probe, {word, "-mxs", scene});
//   if (r.outcome == ProcessRunner::Finished) ... r.standardOutput ...
class ProcessRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeLimitMs = 10 * 60 * 1000;
    // No limit: only the user's cancel() ends the program early.
    static constexpr int kNoTimeLimit = -1;

    enum Outcome {
        NotStarted, // missing, not executable, or not started within the start limit
        Finished,   // ended by itself (any exit code)
        Crashed,    // ended by a signal
        TimedOut,   // killed at the time limit
        Cancelled,  // killed through cancel()
    };

    struct Result
    {
        Outcome outcome = NotStarted;
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        bool finished() const { return outcome == Finished; }
    };

    explicit ProcessRunner(int timeLimitMs = kDefaultTimeLimitMs, QObject *parent = nullptr);

    // Waits blocking: the calling thread handles no events until the program has
    // ended or was killed. startLimitMs bounds the wait for the start alone (-1: only
    // the time limit).
    Result run(const QString &program, const QStringList &arguments, int startLimitMs = -1);

    // Waits in a local event loop, so windows stay painted and a cancel() from a
    // progress dialog gets through.
    Result runInEventLoop(const QString &program, const QStringList &arguments);

    int timeLimitMs() const { return m_timeLimitMs; }

public slots:
    // Ends the program of a runInEventLoop() under way.
    void cancel();

signals:
    void cancelRequested();

private:
    int m_timeLimitMs;
};

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

// Runs an external program of the imports (the scene probe, the Indigo console, the
// parser tools): an argument list, never a command string, so a blank or a quote in a
// path stays inside its argument; the program's input is closed at once; a time limit
// of ours and a bound on what it may answer, past which it is killed with every
// process it started (it runs in a process group of its own): a hung or babbling
// program must not hold the GUI thread, which the tray and the server connection
// share, for ever, nor fill the client's memory.
//
//   ProcessRunner runner;                      // ten minutes, 64 MB
//   const ProcessRunner::Result r = runner.runInEventLoop(probe, {word, "-mxs", scene});
//   if (r.outcome == ProcessRunner::Finished) ... r.standardOutput ...
class ProcessRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultTimeLimitMs = 10 * 60 * 1000;
    // No limit: only the user's cancel() ends the program early.
    static constexpr int kNoTimeLimit = -1;
    // Standard output and standard error together.
    static constexpr qint64 kDefaultOutputLimit = 64 * 1024 * 1024;

    enum Outcome {
        NotStarted, // missing, not executable, or not started within the start limit
        Finished,   // ended by itself (any exit code)
        Crashed,    // ended by a signal
        TimedOut,   // killed at the time limit
        Cancelled,  // killed through cancel()
        TooLarge,   // killed when its output passed the bound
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

    void setOutputLimit(qint64 bytes) { m_outputLimit = bytes; }
    qint64 outputLimit() const { return m_outputLimit; }

    // Waits in a local event loop that takes user input too, so windows stay painted
    // and a cancel() from a progress dialog gets through, until the program has ended or
    // was killed. startLimitMs bounds the wait for the start alone (-1: only the time
    // limit).
    Result runInEventLoop(const QString &program, const QStringList &arguments, int startLimitMs = -1);

    int timeLimitMs() const { return m_timeLimitMs; }

    // Why a run that was killed failed, in words for the user's box ("did not answer
    // in time", "answer was too large"); empty for the other outcomes.
    static QString killReason(Outcome outcome, const QString &program);

public slots:
    // Ends the program of a run under way.
    void cancel();

signals:
    void cancelRequested();

private:
    int m_timeLimitMs;
    qint64 m_outputLimit = kDefaultOutputLimit;
};

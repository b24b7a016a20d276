#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A server process of a test fixture. It is killed by its PID when the object goes, and
// on Linux also when the test process dies (PR_SET_PDEATHSIG), so a crashed test leaves
// no server behind. Never killed by name. Servers should log into files (a pipe that
// nobody reads while a test blocks would stall them): standard error goes to
// errorFile when one is set before start.
class FixtureProcess : public QProcess
{
public:
    explicit FixtureProcess(const QString &errorFile = QString(), QObject *parent = nullptr);
    ~FixtureProcess() override;

    void stop();
    // Starts one of the Python servers of tests/support with Debian's Python (the only
    // one that sees Debian's modules) and waits for its "PORT <n>" line; the port, or 0
    // with *error set.
    int startPythonServer(const QString &script, const QStringList &arguments,
                          const QProcessEnvironment &environment, QString *error);
    // Reads standard output until a line contains the text; the line, trimmed, or an
    // empty text when the time is up or the process ended.
    QString waitForLine(const QString &text, int timeoutMs);
    // Waits until the file contains the text; false when the time is up or the process ended.
    bool waitForFileText(const QString &fileName, const QString &text, int timeoutMs);
    // Standard error so far (from errorFile), for failure messages.
    QString errorText() const;

protected:
    void setupChildProcess() override;

private:
    QString m_errorFile;
};

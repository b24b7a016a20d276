#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A stand-in for an external program (installer tool, scene probe, tunnel client,
// hardware probe): a small executable script at a chosen path that records the
// argument list of every call, prints canned output and exits with a chosen code.
// Arguments are recorded exactly (NUL-separated), so spaces, quotes and line breaks
// in them show up as they were passed.
class FakeProgram
{
public:
    explicit FakeProgram(const QString &path);

    FakeProgram &setStdout(const QByteArray &text);
    FakeProgram &setStderr(const QByteArray &text);
    FakeProgram &setExitCode(int code);
    // Shell lines run before the output is printed (for example to write a file the
    // real program would write). Written into the script as they are.
    FakeProgram &setExtraShell(const QByteArray &lines);

    // Writes the script (executable) and forgets earlier calls; false on failure.
    bool install();

    QString path() const { return m_path; }
    QList<QStringList> calls() const;
    QStringList lastArguments() const;

private:
    QString recordPrefix() const;

    QString m_path;
    QByteArray m_stdout;
    QByteArray m_stderr;
    QByteArray m_extraShell;
    int m_exitCode = 0;
};

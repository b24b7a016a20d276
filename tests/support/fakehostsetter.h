#pragma once

#include "fakeprogram.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// How one call of the fake installer tool ends.
struct HostsetterRun
{
    int exitCode = 0;
    // "KILL", "SEGV" …: the run ends by this signal instead of an exit code.
    QByteArray signal;
    // Appended to pluginError.txt, one a line, after the tool deleted the old file.
    QStringList errorLines;
    // The run goes on until release() (or half a minute).
    bool waitForRelease = false;
};

// A stand-in for Hostsetter in an application folder, doing what the client relies on:
// it deletes pluginError.txt at its start and appends its error lines, keeps a copy of
// the settings.ini it found, ends with a code or a signal, and writes a timed log of
// every call's start and end, so tests see which runs overlapped.
class FakeHostsetter
{
public:
    explicit FakeHostsetter(const QString &appFolder);

    // Every call without a run of its own.
    FakeHostsetter &setRun(const HostsetterRun &run);
    // Call number `call` (from 1).
    FakeHostsetter &setRun(int call, const HostsetterRun &run);

    // Writes the tool and its plans, forgets earlier calls; false on failure.
    bool install();

    QString path() const { return m_program.path(); }
    QList<QStringList> calls() const { return m_program.calls(); }
    QStringList lastArguments() const { return m_program.lastArguments(); }
    // Waits (running the event loop) until `count` calls have ended.
    bool waitForEnds(int count, int milliseconds = 10000) const;
    // The path of the copy of settings.ini that call `call` found (empty file if none).
    QString seenSettings(int call) const;
    // Lets waiting runs end.
    bool release() const;

    // The log: "start <call> <ns>" and "end <call> <ns>" lines, in time order.
    QStringList log() const;
    // Whether call `later` started after call `earlier` had ended.
    bool startedAfterEnd(int later, int earlier) const;

private:
    QByteArray plan(const HostsetterRun &run, int call) const;
    QString file(const QString &suffix) const;

    QString m_folder;
    FakeProgram m_program;
    HostsetterRun m_default;
    QMap<int, HostsetterRun> m_runs;
};

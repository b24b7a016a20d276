#pragma once

#include "testprocesses.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A copy of the built client (the executable and its seven plug-ins) in an application
// folder of its own, with its projects folder, temporary folder and home beside it,
// started as a process offscreen. A client still running when the object goes is
// killed.
class RoadClient
{
public:
    RoadClient();

    bool isValid() const { return m_ok; }
    QString appFolder() const { return m_dir.filePath(QStringLiteral("app")); }
    QString projects() const { return m_dir.filePath(QStringLiteral("projects")); }
    QString userFolder(const QString &user) const { return projects() + QLatin1Char('/') + user; }

    // "--debug" by default (the tests read the debug output); the benchmarks run it as
    // a user does, without.
    bool start(const QStringList &arguments = {QStringLiteral("--debug")});
    QProcess *process() const { return m_client; }
    bool isRunning() const { return m_client && m_client->state() == QProcess::Running; }
    // Ends the client as the uninstaller does ("exitUninstall" to the running copy);
    // true when both processes end with code 0.
    bool exitUninstall(int timeoutMs = 30000);
    void kill();

    QString log() const; // logFile.log
    QByteArray file(const QString &path) const;
    QString debugOutput() const; // standard error so far ("--debug")

private:
    QProcess *run(const QStringList &arguments);

    QTemporaryDir m_dir;
    TestProcesses m_processes;
    QProcess *m_client = nullptr;
    bool m_ok = false;
};

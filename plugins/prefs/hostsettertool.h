#pragma once

#include "pesksettings.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QMessageBox;

// What the installer runner and the plug-in remover share of the Hostsetter tool: where
// it lies, how a run's end is read, its error file, and the error box they show.
class HostsetterTool
{
public:
    // <application folder>/Hostsetter (the platform's executable name).
    static QString program();

    // The code a run's end is reported with. A crash is a failure whatever code Qt
    // gives (it is not the tool's, and 0 would pass for success): at least 1.
    static int resultCode(int exitCode, QProcess::ExitStatus exitStatus);

    // The lines of <application folder>/pluginError.txt (UTF-8); none when missing.
    static QStringList errorFileLines();

    // The process for the owner's next run. One that has ended goes and a new one, with
    // the owner's handlers, takes its place; one that still runs is kept, and the caller
    // starts nothing. `label` names it in the log ("121 copyProcess: ").
    template<class Owner>
    static QProcess *nextProcess(QProcess *&process, Owner *owner, PeskSettings *settings, const QString &label,
                                 void (Owner::*finished)(int, QProcess::ExitStatus),
                                 void (Owner::*failed)(QProcess::ProcessError))
    {
        if (process) {
            settings->writeToLog(label + QString::number(process->state()), 3);
            if (process->state() == QProcess::NotRunning) {
                process->deleteLater();
                process = nullptr;
            }
        }
        if (!process) {
            process = new QProcess(owner);
            QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), owner, finished);
            // Queued: a start that fails at once still ends the run through the event loop.
            QObject::connect(process, &QProcess::errorOccurred, owner, failed, Qt::QueuedConnection);
        }
        return process;
    }

    // Whether the error is a tool that never started (a crash ends in finished() as
    // well); if so it is logged at level 0.
    static bool failedToStart(QProcess *process, QProcess::ProcessError error, PeskSettings *settings);

    // Adds the buttons, all in the action role, makes the text selectable and leaves
    // the box without an escape button, so only a button ends it. Runs it modally and
    // returns the index of the clicked button.
    static int ask(QMessageBox &box, const QStringList &buttons);
};

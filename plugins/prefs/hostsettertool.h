#pragma once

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

    // Adds the buttons, all in the action role, makes the text selectable and leaves
    // the box without an escape button, so only a button ends it. Runs it modally and
    // returns the index of the clicked button.
    static int ask(QMessageBox &box, const QStringList &buttons);
};

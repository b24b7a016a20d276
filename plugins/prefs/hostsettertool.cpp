/*
 * Covers one run of the external tool from outside: the path it is started by, how its exit or
 * failed start is read, the lines of its error file, and the blocking box that asks what to do
 * next.
 */
#include "hostsettertool.h"

#include "base/appfolder.h"
#include "base/platform.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>

QString HostsetterTool::program()
{
    return AppFolder::filePath(Platform::executableName(QStringLiteral("Hostsetter")));
}

int HostsetterTool::resultCode(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (exitStatus == QProcess::CrashExit)
        return qMax(exitCode, 1);
    return exitCode;
}

bool HostsetterTool::failedToStart(QProcess *process, QProcess::ProcessError error, PeskSettings *settings)
{
    // The error arrives through the event loop, so the process may have been started again by now;
    // one that is running is not taken for a failed start.
    if (error != QProcess::FailedToStart || !process || process->state() != QProcess::NotRunning)
        return false;
    settings->writeToLog(QStringLiteral("Hostsetter could not be started: ") + process->program() + QStringLiteral(": ")
                             + process->errorString(),
                         0);
    return true;
}

QStringList HostsetterTool::errorFileLines()
{
    QFile file(AppFolder::filePath(QStringLiteral("pluginError.txt")));
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    // Qt 5 would otherwise decode with the locale's codec and garble non-ASCII paths where that is
    // not UTF-8.
    in.setCodec("UTF-8");
    while (!in.atEnd())
        lines << in.readLine();
    return lines;
}

int HostsetterTool::ask(QMessageBox &box, const QStringList &buttons)
{
    QList<QPushButton *> added;
    for (const QString &text : buttons)
        added << box.addButton(text, QMessageBox::ActionRole);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setEscapeButton(static_cast<QAbstractButton *>(nullptr));
    box.exec();
    // The index follows the order of buttons, which callers match with an enum; it is -1 when no
    // added button was clicked.
    return added.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
}

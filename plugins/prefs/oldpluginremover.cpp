/*
 * Drives one uninstall run after another until the entry has a final outcome, then deletes itself.
 * A run ends in processFinishedSlot, or in startFailedSlot when the tool never started; only a
 * failed run that did start opens the error box. Retry there starts a new run on the same object,
 * and the other outcomes emit one signal and call deleteLater(). The object must therefore live on
 * the heap, and nobody may keep using its pointer after either signal.
 */
#include "oldpluginremover.h"

#include "hostsettertool.h"
#include "pesksettings.h"

#include <QDebug>
#include <QMessageBox>

OldPluginRemover::OldPluginRemover(PeskSettings *settings, QString entry, bool uninstallPlugin, QWidget *parent)
    : QDialog(parent)
    , settings(settings)
    , entry(entry)
{
    // The run starts before the creator can connect to the signals. That works because its end, a
    // failed start included, is delivered later through the event loop.
    if (uninstallPlugin) {
        qDebug().noquote() << "25 uninstallPlugin: " + entry;
        uninstallPluginFromPath();
    }
}

void OldPluginRemover::uninstallPluginFromPath()
{
    runUninstaller(entry, true);
}

// The parameter hides the member of the same name: the tool gets the parameter, while the signals
// carry the member.
void OldPluginRemover::runUninstaller(QString entry, bool)
{
    const QString program = HostsetterTool::program();
    const QStringList arguments{QStringLiteral("uninstallPlugin"), entry};
    qDebug() << "121 arguments: " << arguments;

    HostsetterTool::nextProcess(process, this, settings, QStringLiteral("121 coypProcess: "),
                                &OldPluginRemover::processFinishedSlot, &OldPluginRemover::startFailedSlot);
    settings->writeToLog(QStringLiteral("copyProcess->state(): ") + QString::number(process->state()), 3);
    // nextProcess hands back a fresh, idle process unless a run is still going; that run then goes
    // on and reports for itself.
    if (process->state() != QProcess::NotRunning)
        return;
    settings->writeToLog(QStringLiteral("exe: ") + program, 3);
    qDebug() << "121 arguments: " << arguments;
    process->start(program, arguments, QIODevice::ReadWrite);
    settings->writeToLog(QStringLiteral("uninstallProcess->state(): ") + QString::number(process->state()), 3);
}

void OldPluginRemover::startFailedSlot(QProcess::ProcessError error)
{
    if (!HostsetterTool::failedToStart(process, error, settings))
        return;
    emit uninstallStopped(entry);
    deleteLater();
}

void OldPluginRemover::report(bool success)
{
    // deleteLater() takes effect only back in the event loop, so directly connected slots can
    // still use this object.
    emit uninstallFinished(success, entry);
    deleteLater();
}

void OldPluginRemover::processFinishedSlot(int exitCode, QProcess::ExitStatus exitStatus)
{
    settings->writeToLog(QStringLiteral("uninstall exitCode: ") + QString::number(exitCode), 0);
    settings->writeToLog(QStringLiteral("exitStatus: ") + QString::number(exitStatus), 0);
    // A crash with exit code 0 counts as 1 here and so reaches the error box instead of passing
    // for success.
    if (HostsetterTool::resultCode(exitCode, exitStatus) <= 0) {
        report(true);
        return;
    }

    QString message = tr("Not all files of plugin could be removed.\n") + tr("Make sure all 3d applications are closed.\n\n")
        + tr("If necessary try to uninstall again with admininistrator privileges.\n")
        + tr("Please confirm to uninstall with administrator privileges in the following dialog.\n") + tr("\n");
    for (const QString &line : HostsetterTool::errorFileLines())
        message += QLatin1Char('\n') + line;

    QMessageBox box;
    box.setObjectName(QStringLiteral("uninstallErrorBox"));
    // The file's lines are paths, never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    enum { Retry, SupportTicket, Ignore };
    // The button texts must stay in the order of the enum, since ask() returns the position of the
    // clicked one.
    switch (HostsetterTool::ask(box, {tr("Retry"), tr("Support Ticket"), tr("Ignore")})) {
    // The one answer without deleteLater(): the new process is a child of this object and would be
    // destroyed with it.
    case Retry:
        // The retried run reports for this entry when it ends.
        uninstallPluginFromPath();
        break;
    case SupportTicket:
        emit settings->openLinkWithTokenSignal(settings->supportTicketUrl(
            QStringLiteral("Plugin install error"),
            QStringLiteral("Hi Quilmfarm Support,\n\nthe following error occured during plugin uninstall:\n") + message));
        // Reports a failed uninstall through uninstallFinished, whereas Ignore below emits
        // uninstallStopped.
        report(false);
        break;
    case Ignore:
        settings->hostPathsChanged = false;
        emit uninstallStopped(entry);
        deleteLater();
        break;
    }
}

#pragma once

#include <QDialog>
#include <QProcess>
#include <QString>

class PeskSettings;

// Removes the plug-in of one host application through the Hostsetter tool
// ("uninstallPlugin" with the host entry) and reports the end; a failed run shows the
// tool's error file with Retry, Support Ticket and Ignore. Its own window is never
// shown. One run at a time: a retried run reports only its own end.
class OldPluginRemover : public QDialog
{
    Q_OBJECT
public:
    OldPluginRemover(PeskSettings *settings, QString entry, bool uninstallPlugin, QWidget *parent = nullptr);

    void uninstallPluginFromPath();
    void runUninstaller(QString entry, bool);

public slots:
    void processFinishedSlot(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void uninstallFinished(bool success, QString entry);
    // The run ended without a report: Ignore in the error box, or a tool that could not
    // be started. Whoever waits for this entry stops there.
    void uninstallStopped(QString entry);

private:
    void startFailedSlot(QProcess::ProcessError error);
    // The last word on this entry: the remover goes once it has said it.
    void report(bool success);

    PeskSettings *settings;
    QString entry;
    QProcess *process = nullptr;
};

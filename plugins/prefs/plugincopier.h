#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class PeskProject;
class PeskSettings;

// Runs the Hostsetter tool, which installs the host plug-ins, reports every run's end
// and shows the tool's error file when a run failed. One run at a time: a request
// while the tool runs waits for its end and then runs (requests that wait together make
// one run, the strongest of them); only the last run's end is reported. Also makes the user's folders and the link to
// the download folder on every Save of the preferences.
class PluginCopier : public QObject
{
    Q_OBJECT
public:
    explicit PluginCopier(PeskSettings *settings, QObject *parent = nullptr);

    // Whether another run of the tool (the Paths page's uninstall runs) holds the host
    // folders; a request meanwhile waits for otherRunEndedSlot.
    void setOtherRunCheck(std::function<bool()> check) { otherRunCheck = std::move(check); }

public slots:
    void createDirsAndIconSlot();
    void updateReadySlot(bool onlyWriteConfig = false);
    void processFinishedSlot(int exitCode, QProcess::ExitStatus exitStatus);
    void loginSuccessSlot(int result);
    void showErrorDialog();
    void logoutSlot();
    // The other runs are over: a request that waited for them runs now.
    void otherRunEndedSlot();

signals:
    void closeAfterSaveSignal();
    void copyReadySignal(int exitCode);
    void trayNotificationSignal(QString title, QString message, QString messageType,
                                PeskProject *job);
    void restartAppSignal();

private:
    // "onlyWriteConfig", "reinstall" (clearing a forced re-install) or nothing.
    QStringList hostsetterArguments(bool onlyWriteConfig);
    void startRun(const QStringList &arguments, bool onlyWriteConfig);
    // After a run's end: starts the run that waited for it; false when none did.
    bool startQueuedRun();
    bool toolRunning() const;
    void startFailedSlot(QProcess::ProcessError error);
    QString errorMessage() const;
    // <home>/Links/QuilmPesk.lnk to the user's download folder (none for an empty
    // folder), or its removal when shortcuts are off.
    void updateDownloadLink(const QString &userFolder);

    PeskSettings *settings;
    // The kind of the latest requested run, for the error box.
    bool onlyWriteConfig = false;
    QProcess *process = nullptr;
    // The tool that the latest run could not start; named in the error box.
    QString unstartedProgram;
    // The run asked for while the tool ran; empty when none waits.
    QStringList queuedArguments;
    bool queued = false;
    bool queuedOnlyWriteConfig = true;
    std::function<bool()> otherRunCheck;
};

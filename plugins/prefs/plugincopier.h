#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class PeskProject;
class PeskSettings;

// Runs the Hostsetter tool, which installs the host plug-ins, and reports its end.
// The tool lies beside the executable and is started asynchronously with an argument
// list; nothing runs at construction.
class PluginCopier : public QObject
{
    Q_OBJECT
public:
    explicit PluginCopier(PeskSettings *settings, QObject *parent = nullptr);

public slots:
    void createDirsAndIconSlot();
    void updateReadySlot(bool onlyWriteConfig = false);
    void processFinishedSlot(int exitCode, QProcess::ExitStatus exitStatus);
    void loginSuccessSlot(int code);
    void showErrorDialog();
    void logoutSlot();

signals:
    void closeAfterSaveSignal();
    void copyReadySignal(int exitCode);
    void trayNotificationSignal(QString title, QString message, QString messageType,
                                PeskProject *job);
    void restartAppSignal();

private:
    // "onlyWriteConfig", "reinstall" (clearing a forced re-install) or nothing.
    QStringList hostsetterArguments(bool onlyWriteConfig);
    static QString hostsetterPath();
    // The end of a run as everyone else sees it; a tool that never started reports -1.
    void reportEnd(int exitCode);

    PeskSettings *m_settings;
    // The kind of the latest requested run, for the error box.
    bool onlyWriteConfig = false;
};

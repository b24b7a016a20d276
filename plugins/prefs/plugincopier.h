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
    void updateReadySlot(bool onlyWriteConfig = false);
    void loginSuccessSlot(int code);
    void logoutSlot();
    void showErrorDialog();
    void createDirsAndIconSlot();

signals:
    void closeAfterSaveSignal();
    void copyReadySignal(int exitCode);
    void trayNotificationSignal(QString title, QString message, QString messageType,
                                PeskProject *job);
    void restartAppSignal();

private:
    // "onlyWriteConfig", "reinstall" or nothing.
    QStringList hostsetterArguments(bool onlyWriteConfig) const;
    static QString hostsetterPath();
    void runFinished(int exitCode);

    PeskSettings *m_settings;
};

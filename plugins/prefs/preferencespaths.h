#pragma once

#include "apptype.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class PeskSettings;
class QEvent;
class QSettings;

namespace Ui {
class PreferencesPaths;
}

// The Paths page: the local projects folder and "My 3D Applications", the list of
// host application folders (and renderer entries) that get the plug-ins. The list is
// kept sorted and stored as the "pluginpaths" array of settings.ini, which the
// installer tool, the update check and the tray menu read.
class PreferencesPaths : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesPaths(PeskSettings *settings, QWidget *parent = nullptr);
    ~PreferencesPaths() override;

    // The page's part of the window's Save.
    void saveUiValuesToPeskSettings();

    // The page's own handle on settings.ini, opened on first use (and again when the
    // application folder moved).
    static QSettings *settingsHandle();

public slots:
    void on_buttonAutoAdd_clicked();
    void on_buttonAddPath_clicked();
    void on_buttonFolderSelect_clicked();
    void applicationManualAddSlot(AppType type, QString location);
    void savePluginPaths(bool again);
    void pluginAddSlot(AppType type);
    void installPlugins(bool force);
    void on_buttonRemove_clicked();
    void on_buttonReinstall_clicked(bool force);
    void uninstallFinished(bool success, QString entry);
    void uninstallFinishedReinstall(bool success, QString entry);
    void on_pushButtonBetaSwitch_clicked();

signals:
    void updateReadySignal();
    void copyReadySignal(int exitCode);
    void requestUpdateSignal();
    void createDirsAndIconSignal();
    void showStatusBarMessageSignal(QString text, int milliseconds);
    // Declared for the window's relay; the page never emits it.
    void updateReadyForInstallSignal(bool appPluginUpdate);

protected:
    void changeEvent(QEvent *event) override;

private:
    // Adds the entry unless the list holds that text; whether it was added.
    bool addEntry(const QString &text);
    bool hasEntry(const QString &text) const;
    QStringList entries() const;
    void readPluginPaths();

    Ui::PreferencesPaths *ui;
    PeskSettings *m_settings;
    QStringList uninstallQueue;
    int uninstalledCount = 0;
};

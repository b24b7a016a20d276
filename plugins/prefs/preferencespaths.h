#pragma once

#include "apptype.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class PeskSettings;
class QEvent;
class QSettings;
class UpdatingPluginsProgress;

namespace Ui {
class PreferencesPaths;
}

// The Paths page: the local projects folder and "My 3D Applications", the list of
// host application folders (and renderer entries) that get the plug-ins. The list is
// kept sorted and stored as the "pluginpaths" array of settings.ini, which the
// installer tool, the update check and the tray menu read. Removal and
// re-installation uninstall host entries one at a time; while such a sequence runs,
// Remove and Re-Install are disabled and a re-installation asked for by Save or the
// generation switch waits for its end.
class PreferencesPaths : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesPaths(PeskSettings *settings, QWidget *parent = nullptr);
    ~PreferencesPaths() override;

    // The page's part of the window's Save.
    void saveUiValuesToPeskSettings();

    // Re-installation: uninstall every host entry, then install with "reinstall". With
    // `ask` the user confirms first (the button and the window's Save). Not a slot, so
    // the button's clicked(bool), which passes false, is not connected to it by name.
    void on_buttonReinstall_clicked(bool ask = true);
    // Starts the next queued uninstall.
    void uninstallNext(bool reinstall);
    // Whether an uninstall sequence runs.
    bool uninstallRunning() const { return sequenceRunning; }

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
    void installPlugins(bool reinstall = false);
    void on_buttonRemove_clicked();
    void uninstallFinished(bool ok, QString entry);
    void uninstallFinishedReinstall(bool ok, QString entry);
    void on_pushButtonBetaSwitch_clicked();

signals:
    void updateReadySignal();
    void copyReadySignal(int exitCode);
    void requestUpdateSignal();
    void createDirsAndIconSignal();
    void showStatusBarMessageSignal(QString text, int milliseconds);
    // Declared for the window's relay; the page never emits it.
    void updateReadyForInstallSignal(bool appPluginUpdate);
    // The page's uninstall runs are over (reported or stopped).
    void uninstallRunsEndedSignal();

protected:
    void changeEvent(QEvent *event) override;

private:
    // Adds the entry unless the list holds that text; whether it was added.
    bool addEntry(const QString &text);
    bool hasEntry(const QString &text) const;
    QStringList entries() const;
    void readPluginPaths();
    // "Go back to 2.0" or "Switch to 3.0", translated or as built.
    void setBetaSwitchText(bool translated);
    void beginSequence();
    // The sequence is over (reported or stopped): buttons back, a waiting
    // re-installation goes on.
    void endSequence(bool startWaiting);
    // A remover ended without a report: the rest of the queue is dropped.
    void uninstallStoppedSlot(QString entry);
    // An installer run ended: what waited for it runs now.
    void installerRunEnded();
    // The generation switch itself, once confirmed and no tool runs.
    void switchGeneration();

    Ui::PreferencesPaths *ui;
    PeskSettings *m_settings;
    QStringList uninstallQueue;
    int uninstalledCount = 0;
    bool sequenceRunning = false;
    // The entries a removal deletes at its end: those selected when it began.
    QStringList removalSelection;
    // A re-installation asked for while a sequence ran, and whether it asks first.
    bool reinstallWaiting = false;
    bool reinstallWaitingAsks = false;
    // A confirmed generation switch waiting for a running installer run.
    bool switchWaiting = false;
    // The window's Save that the waiting re-installation belongs to.
    bool saveAfterWaiting = false;
    // A removal asked for while an installer run went on; its queue is ready.
    bool removalWaiting = false;
    // The last progress dialog; it deletes itself.
    QPointer<UpdatingPluginsProgress> updatingPluginsProgress;
};

#include "preferencesdialog.h"

#include "pesksettings.h"
#include "preferencesabout.h"
#include "preferencesbandwidth.h"
#include "preferencespaths.h"
#include "preferencesproxy.h"
#include "preferencessettings.h"
#include "preferencessystem.h"
#include "ui_preferencesdialog.h"

#include <QEvent>

// Outside any namespace, as the resource initialiser requires: the tests link the
// plug-in's static library, where nothing else would pull the icons in.
static void initPrefsResources()
{
    Q_INIT_RESOURCE(prefs);
}

PreferencesDialog::PreferencesDialog(PeskSettings *settings, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::PreferencesDialog)
    , m_settings(settings)
{
    initPrefsResources();

    // The pages have no parent until the window shows them.
    preferencesPaths = new PreferencesPaths(settings, nullptr);
    connect(this, &PreferencesDialog::updateReadySignal, preferencesPaths,
            &PreferencesPaths::updateReadySignal);
    connect(preferencesPaths, &PreferencesPaths::requestUpdateSignal, this,
            &PreferencesDialog::requestUpdateSignal);
    connect(preferencesPaths, &PreferencesPaths::createDirsAndIconSignal, this,
            &PreferencesDialog::createDirsAndIconSignal);
    connect(preferencesPaths, &PreferencesPaths::showStatusBarMessageSignal, this,
            &PreferencesDialog::showStatusBarMessageSlot);
    connect(this, &PreferencesDialog::copyReadySignal, preferencesPaths, &PreferencesPaths::copyReadySignal);
    connect(preferencesPaths, &PreferencesPaths::uninstallRunsEndedSignal, this,
            &PreferencesDialog::uninstallRunsEndedSignal);

    preferencesSettings = new PreferencesSettings(settings, nullptr);
    connect(preferencesSettings, &PreferencesSettings::loadLanguageSignal, this,
            &PreferencesDialog::loadLanguageSignal);
    connect(preferencesSettings, &PreferencesSettings::uploadJobSignal, this,
            &PreferencesDialog::uploadJobSignal);
    connect(preferencesSettings, &PreferencesSettings::downloadJobSignal, this,
            &PreferencesDialog::downloadJobSignal);
    connect(this, &PreferencesDialog::hideOptimizerLabelSignal, preferencesSettings,
            &PreferencesSettings::hideOptimizerLabelSlot);
    connect(this, &PreferencesDialog::websocketTimeoutSignal, preferencesSettings,
            &PreferencesSettings::websocketTimeoutSignal);
    connect(this, &PreferencesDialog::websocketFailedSignal, preferencesSettings,
            &PreferencesSettings::websocketFailedSignal);
    connect(this, &PreferencesDialog::tunnelConnectedSignal, preferencesSettings,
            &PreferencesSettings::tunnelConnectedSlot);
    connect(preferencesSettings, &PreferencesSettings::connectLicenseTunnelSignal, this,
            &PreferencesDialog::connectLicenseTunnelSignal);
    connect(preferencesSettings, &PreferencesSettings::disconnectLicenseTunnelSignal, this,
            &PreferencesDialog::disconnectLicenseTunnelSignal);
    connect(preferencesPaths, &PreferencesPaths::updateReadyForInstallSignal, this,
            &PreferencesDialog::updateReadyForInstallSignal);
    connect(this, &PreferencesDialog::betaSwitchSignal, preferencesPaths,
            &PreferencesPaths::on_pushButtonBetaSwitch_clicked);

    preferencesSystem = new PreferencesSystem(settings, nullptr);
    preferencesBandwidth = new PreferencesBandwidth(settings, nullptr);
    preferencesProxy = new PreferencesProxy(settings, nullptr);
    preferencesAbout = new PreferencesAbout(settings, nullptr);

    connect(preferencesSettings, &PreferencesSettings::uploadLogFilesSignal, settings,
            &PeskSettings::uploadLogFilesSignal);
    connect(this, &PreferencesDialog::testFilePreparedSignal, preferencesSettings,
            &PreferencesSettings::testFilePreparedSignal);
    connect(this, &PreferencesDialog::closeAllWindowsSignal, preferencesSettings,
            &PreferencesSettings::closeAllWindowsSignal);
    connect(this, &PreferencesDialog::pluginAddSignal, preferencesPaths, &PreferencesPaths::pluginAddSlot);

    ui->setupUi(this);
    showPage(preferencesPaths, ui->actionPaths);

    setFirstRunForm(!settings->firstRunDone && settings->loggedIn);
}

PreferencesDialog::~PreferencesDialog()
{
    // Pages that were never shown have no parent.
    delete preferencesPaths;
    delete preferencesSettings;
    delete preferencesSystem;
    delete preferencesBandwidth;
    delete preferencesProxy;
    delete preferencesAbout;
    delete ui;
}

bool PreferencesDialog::uninstallRunning() const
{
    return preferencesPaths->uninstallRunning();
}

void PreferencesDialog::showPage(QWidget *page, QAction *action)
{
    if (lastActionActivated)
        lastActionActivated->setChecked(false);
    if (lastWidgetAdded) {
        ui->verticalLayoutPage->removeWidget(lastWidgetAdded);
        lastWidgetAdded->hide();
    }
    ui->verticalLayoutPage->addWidget(page);
    page->show();
    lastWidgetAdded = page;
    lastActionActivated = action;
    // The Proxy action is not checkable and so shows no checked state.
    action->setChecked(true);
}

void PreferencesDialog::on_actionPaths_triggered()
{
    showPage(preferencesPaths, ui->actionPaths);
}

void PreferencesDialog::on_actionSettings_triggered()
{
    showPage(preferencesSettings, ui->actionSettings);
}

void PreferencesDialog::on_actionSystem_triggered()
{
    showPage(preferencesSystem, ui->actionSystem);
}

void PreferencesDialog::on_actionBandwidth_triggered()
{
    showPage(preferencesBandwidth, ui->actionBandwidth);
}

void PreferencesDialog::on_actionProxy_triggered()
{
    showPage(preferencesProxy, ui->actionProxy);
}

void PreferencesDialog::on_actionAbout_Licenses_triggered()
{
    showPage(preferencesAbout, ui->actionAbout_Licenses);
}

void PreferencesDialog::setFirstRunForm(bool on)
{
    m_firstRunForm = on;
    ui->pushButtonSave->setText(on ? tr("Continue") : tr("Save"));
    ui->pushButtonCancel->setVisible(!on);
}

void PreferencesDialog::on_pushButtonSave_clicked()
{
    if (!preferencesProxy->portsAcceptable()) {
        // Nothing is saved: a wrapped port would reach a proxy nobody named.
        on_actionProxy_triggered();
        ui->statusBar->showMessage(tr("The port must be a number from 1 to 65535."), 5000);
        return;
    }
    emit hideOptimizerLabelSignal();
    preferencesBandwidth->saveUiValuesToPeskSettings();
    preferencesProxy->saveUiValuesToPeskSettings();
    preferencesSettings->saveUiValuesToPeskSettings();
    preferencesPaths->saveUiValuesToPeskSettings();
    preferencesSystem->saveUiValuesToPeskSettings();

    PeskSettings *s = m_settings;
    if (s->hostPathsChanged || s->reinstallPending) {
        if (s->loggedIn) {
            // Save ends here; the installer runs it again once the installation has
            // succeeded (or its failure was ignored).
            s->reinstallPending = false;
            s->preferencesSaved = true;
            s->hostPathsEmptyAtStart = false;
            preferencesPaths->on_buttonReinstall_clicked(true);
            return;
        }
    } else if (s->loggedIn) {
        s->firstRunDone = true;
    }

    // Only the installation that a Save started runs Save again: a later one (after a
    // login or an update) must not save and close a window the user is editing.
    s->preferencesSaved = false;
    s->saveToIni();

    s->syncActive = false;
    // Logged out, syncing stays off: the status menu would start it without an account.
    if (s->loggedIn)
        emit setSyncStateSignal();
    emit settingsSavedSignal();

    setFirstRunForm(false);
    hide();
}

void PreferencesDialog::on_pushButtonCancel_clicked()
{
    // Nothing is undone: the pages keep their values for the next opening.
    emit hideOptimizerLabelSignal();
    close();
}

void PreferencesDialog::showStatusBarMessageSlot(QString text, int timeout)
{
    ui->statusBar->showMessage(text, timeout);
}

void PreferencesDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The form's text is "Save"; the first-run label must survive.
        setFirstRunForm(m_firstRunForm);
    }
    QMainWindow::changeEvent(event);
}

/*
 * Wires the settings store, the plug-in copier and the settings window together and relays signals
 * between them and the outside. The store and the copier exist from construction on; the window is
 * created on first need, and its connections are made at that moment. Requests to open the network
 * settings or add a plug-in therefore create the window before they signal it. The store's
 * password requests are answered here too, with decryption on loading and encryption on saving.
 */
#include "vaneprefs.h"

#include "base/endecrypter.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "plugincopier.h"
#include "preferencesdialog.h"

#include <QDebug>
#include <QSettings>

#include <memory>

namespace {

// Saving and loading must use the same key: under a changed one the old entry is not found and the
// password loads as empty.
const char *const kPasswordKey = "UserData/password";
const char *const kPasswordFilesKey = "UserData/passwordFiles";

// A value that is missing, empty or not cipher text gives the empty password, so an
// unreadable entry never turns into a login attempt.
QString decryptStored(const QSettings &ini, const char *key)
{
    const QString stored = ini.value(QString::fromLatin1(key)).toString();
    if (stored.isEmpty())
        return QString();
    EnDeCrypter crypter;
    bool ok = false;
    const QString plain = crypter.decryptStringAES(stored, &ok);
    return ok ? plain : QString();
}

} // namespace

VanePrefs::VanePrefs(QObject *parent)
    : QObject(parent)
{
    // Never deleted: every plug-in keeps this pointer until the process ends.
    settings = new PeskSettings();
    connect(settings, &PeskSettings::showMessageSignal, this, &VanePrefs::showMessageSignal);
    connect(settings, &PeskSettings::makeRequest, this, &VanePrefs::makeRequest);
    // Store and receiver are created in the same thread, so this slot runs inside the emit and the
    // password is in the store before load() goes on.
    connect(settings, &PeskSettings::loadPasswordSignal, this, &VanePrefs::loadPasswordSlot);
    connect(settings, &PeskSettings::savePasswordSignal, this, &VanePrefs::savePasswordSlot);
    // load() asks for the password through loadPasswordSignal, so the store is handed
    // out with it already decrypted.
    settings->load();
    // Connected after load(), so a request emitted during loading does not open the window.
    connect(settings, &PeskSettings::openNetworkSettingsSignal, this,
            &VanePrefs::openNetworkSettingsSlot);

    // The run check given to the copier below reads dialog at each call, because the window does
    // not exist yet. No window counts as no uninstall running.
    copier = new PluginCopier(settings, this);
    // Never two tool runs on one host folder: the Paths page's uninstall runs hold them too.
    copier->setOtherRunCheck([this] { return dialog && dialog->uninstallRunning(); });
    // An update can be reported ready from outside or by the store; both lead to the same copier
    // slot. With copier as the context object, Qt drops these connections when it is destroyed.
    connect(this, &VanePrefs::updateReadySignal, copier, [this] { copier->updateReadySlot(); });
    connect(settings, &PeskSettings::updateReadySignal, copier, [this] { copier->updateReadySlot(); });
    connect(this, &VanePrefs::logoutPluginSignal, copier, &PluginCopier::logoutSlot);
    connect(this, &VanePrefs::loginSuccessSignal, copier, &PluginCopier::loginSuccessSlot);
    connect(copier, &PluginCopier::trayNotificationSignal, this, &VanePrefs::showMessageSignal);
    connect(this, &VanePrefs::retryPluginInstallSignal, copier, &PluginCopier::showErrorDialog);
    qDebug() << "95 connect updateReadyForInstallSignal";
    connect(copier, &PluginCopier::restartAppSignal, this, &VanePrefs::restartAppSlot);
}

// The settings store and the window outlive this object on purpose; the copier goes
// with it as a child.
VanePrefs::~VanePrefs() = default;

QObject *VanePrefs::getObject()
{
    return this;
}

int VanePrefs::getVersion()
{
    return 17;
}

PeskSettings *VanePrefs::getPeskSettings()
{
    return settings;
}

void VanePrefs::createSettingsDialogIfNotCreatedYet()
{
    // Also keeps the connections below single: connecting a second time would make Qt deliver each
    // signal twice.
    if (dialog)
        return;
    dialog = new PreferencesDialog(settings, nullptr);
    connect(this, &VanePrefs::updateReadySignal, dialog, &PreferencesDialog::updateReadySignal);
    connect(dialog, &PreferencesDialog::requestUpdateSignal, this, &VanePrefs::requestUpdateSignal);
    connect(dialog, &PreferencesDialog::settingsSavedSignal, this, &VanePrefs::settingsSavedSignal);
    connect(dialog, &PreferencesDialog::createDirsAndIconSignal, copier,
            &PluginCopier::createDirsAndIconSlot);
    // Lets the copier trigger the same save as the Save button.
    connect(copier, &PluginCopier::closeAfterSaveSignal, dialog,
            &PreferencesDialog::on_pushButtonSave_clicked);
    connect(dialog, &PreferencesDialog::setSyncStateSignal, this, &VanePrefs::setSyncStateSignal);
    connect(copier, &PluginCopier::copyReadySignal, dialog, &PreferencesDialog::copyReadySignal);
    connect(dialog, &PreferencesDialog::uninstallRunsEndedSignal, copier, &PluginCopier::otherRunEndedSlot);
    connect(dialog, &PreferencesDialog::loadLanguageSignal, this, &VanePrefs::loadLanguageSignal);
    connect(this, &VanePrefs::loadLanguageSignal, settings, &PeskSettings::loadLanguageSlot);
    connect(dialog, &PreferencesDialog::uploadJobSignal, this, &VanePrefs::uploadJobSignal);
    connect(dialog, &PreferencesDialog::downloadJobSignal, this, &VanePrefs::downloadJobSignal);
    connect(this, &VanePrefs::testFilePreparedSignal, dialog,
            &PreferencesDialog::testFilePreparedSignal);
    connect(this, &VanePrefs::websocketTimeoutSignal, dialog,
            &PreferencesDialog::websocketTimeoutSignal);
    connect(this, &VanePrefs::closeAllWindowsSignal, dialog,
            &PreferencesDialog::closeAllWindowsSignal);
    connect(this, &VanePrefs::websocketFailedSignal, dialog,
            &PreferencesDialog::websocketFailedSignal);
    connect(this, &VanePrefs::pluginAddSignal, dialog, &PreferencesDialog::pluginAddSignal);
    connect(copier, &PluginCopier::copyReadySignal, this, &VanePrefs::copyReadySignal);
    connect(this, &VanePrefs::betaSwitchSignal, dialog, &PreferencesDialog::betaSwitchSignal);
    connect(this, &VanePrefs::tunnelConnectedSignal, dialog,
            &PreferencesDialog::tunnelConnectedSignal);
    connect(dialog, &PreferencesDialog::connectLicenseTunnelSignal, this,
            &VanePrefs::connectLicenseTunnelSignal);
    connect(dialog, &PreferencesDialog::disconnectLicenseTunnelSignal, this,
            &VanePrefs::disconnectLicenseTunnelSignal);
}

void VanePrefs::openSettingsDialog(bool openNetworkSettings, bool betaSwitch)
{
    createSettingsDialogIfNotCreatedYet();

    // On an unfinished first run with a logged-in user, the settings are saved at once, as if Save
    // had been clicked. The window is shown here only if the install message has already been
    // shown; otherwise that message is sent instead.
    if (!settings->firstRunDone && settings->loggedIn) {
        if (settings->installMessageShown) {
            dialog->show();
        } else {
            emit settings->showMessageSignal(QStringLiteral("QuilmPesk ") + settings->quilmPeskVersion
                                                 + QString::number(settings->quilmPeskVersionSub),
                                             QStringLiteral("installed"), QStringLiteral("info"),
                                             nullptr);
        }
        dialog->on_pushButtonSave_clicked();
    } else {
        dialog->show();
    }

    dialog->activateWindow();
    dialog->raise();

    if (openNetworkSettings)
        dialog->on_actionProxy_triggered();

    // Checked after the save above: only a first run that is still open makes the next
    // installation a full one.
    if (!settings->firstRunDone && settings->hostPathsEmptyAtStart)
        settings->reinstallPending = true;

    // Reaches the window through the connection made when it was created, so creation has to come
    // first.
    if (betaSwitch)
        emit betaSwitchSignal();
}

void VanePrefs::exitApplicationSlot()
{
    emit readyForExitSignal(QStringLiteral("VanePrefs"));
}

void VanePrefs::openNetworkSettingsSlot()
{
    openSettingsDialog(true, false);
}

// Creates the window if need be but does not show it: without the connection made there,
// pluginAddSignal would not reach it.
void VanePrefs::installPluginSlot(AppType app)
{
    qDebug().noquote() << "install plugin: " + settings->appNames.value(app);
    createSettingsDialogIfNotCreatedYet();
    emit pluginAddSignal(app);
}

void VanePrefs::betaSwitchSlot()
{
    qDebug() << "205 betaSwitchSlot";
    openSettingsDialog(false, true);
}

// Does not create the window, so if there is none yet, the result reaches only outside listeners.
void VanePrefs::tunnelConnectedSlot(bool connected)
{
    emit tunnelConnectedSignal(connected);
}

// Runs on the copier's restart request. It is passed on only while a beta switch is in progress;
// otherwise it ends here.
void VanePrefs::restartAppSlot()
{
    qDebug() << "191 updateReadyForInstallSlot";
    if (settings->switchingBeta) {
        qDebug() << "191 switchingBeta";
        emit restartApplicationSignal(true);
    }
}

void VanePrefs::loadPasswordSlot()
{
    // Read afresh from the file, not through the store's cached settings object.
    const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
    // Each entry is decrypted by itself, so an unreadable one empties its own password and leaves
    // the other usable.
    settings->password = decryptStored(*ini, kPasswordKey);
    settings->passwordFiles = decryptStored(*ini, kPasswordFilesKey);
}

void VanePrefs::savePasswordSlot(QString password)
{
    EnDeCrypter crypter;
    // Empty when the cipher fails: nothing readable is ever stored.
    const QString cipherText = crypter.encryptStringAES(password);
    // The temporary settings object is destroyed at the end of this statement, and its destructor
    // writes the change out, so the next load, which opens the file anew, finds it. The store's
    // own password field is not touched here.
    PeskSettings::openSettingsFile()->setValue(QString::fromLatin1(kPasswordKey), cipherText);
}

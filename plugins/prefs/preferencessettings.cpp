/*
 * Shows the client's general options, writes them to the settings store on Save, and turns the
 * transport flags of each direction into one combo box choice and back. A language choice takes
 * effect at once: the page emits a signal, and the language change that follows comes back through
 * changeEvent, where m_retranslating and m_chosenLanguage keep the new texts from altering the
 * choice. The license and optimizer dialogs are created on demand, and the page relays signals
 * between them and its own listeners. An optimizer result reaches the boxes by rereading the
 * store.
 */
#include "preferencessettings.h"

#include "licensetunnelsettings.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "transferoptimizerdialog.h"
#include "ui_preferencessettings.h"

#include <QEvent>
#include <QLocale>

namespace {

// The transport flags of one direction; Network/ftpCCC is shared by both.
struct TransferFlags
{
    // Pointers to members, so that one pair of functions can read and write either direction, as
    // in s.*f.sftp.
    bool PeskSettings::*sftp;
    bool PeskSettings::*encryption;
    bool PeskSettings::*https;
    bool PeskSettings::*expedat;
};

const TransferFlags kUploadFlags{&PeskSettings::useSftpUp, &PeskSettings::ftpEncryptionUp,
                                 &PeskSettings::useHttpsUp, &PeskSettings::useExpedatUp};
const TransferFlags kDownloadFlags{&PeskSettings::useSftpDown, &PeskSettings::ftpEncryptionDown,
                                   &PeskSettings::useHttpsDown, &PeskSettings::useExpedatDown};

// Mode box items: 0 SFTP, 1 FTPS, 2 FTPS with CCC, 3 plain FTP, 4 HTTPS, 5 TORVA (ExpeDat).
enum TransferMode { ModeSftp, ModeFtps, ModeFtpsCcc, ModeFtp, ModeHttps, ModeExpedat };

// The transfer plug-ins decide SFTP before HTTPS before ExpeDat before FTP; the box
// shows the flag that the later rule finds, as it always has.
int transferMode(const PeskSettings &s, const TransferFlags &f)
{
    // The result is overwritten step by step, so the last set flag wins: with HTTPS and ExpeDat
    // both set, 5 is returned. CCC counts only together with encryption; alone it still gives
    // plain FTP, 3.
    int mode = s.*f.encryption ? (s.ftpCCC ? ModeFtpsCcc : ModeFtps) : ModeFtp;
    if (s.*f.sftp)
        mode = ModeSftp;
    if (s.*f.https)
        mode = ModeHttps;
    if (s.*f.expedat)
        mode = ModeExpedat;
    return mode;
}

void storeTransferMode(PeskSettings &s, const TransferFlags &f, int mode)
{
    // All three are written each time, so at most one of them is set afterwards and a stale flag
    // cannot outrank the new mode in transferMode.
    s.*f.sftp = mode == ModeSftp;
    s.*f.https = mode == ModeHttps;
    s.*f.expedat = mode == ModeExpedat;
    // SFTP leaves the FTP settings as they were for a later switch back.
    if (mode == ModeSftp)
        return;
    // HTTPS and ExpeDat get here too and clear encryption and CCC; SFTP alone preserves them.
    s.*f.encryption = mode == ModeFtps || mode == ModeFtpsCcc;
    s.ftpCCC = mode == ModeFtpsCcc;
}

struct Language
{
    // The name must equal the text of the language box item, since languageCode compares the two
    // exactly; the code is what the store and the language signal get.
    const char *name;
    const char *code;
};
const Language kLanguages[] = {
    {"English", "en"}, {"German", "de"}, {"Spanish", "es"}, {"French", "fr"},
    {"Italian", "it"}, {"Japanese", "ja"}, {"Korean", "ko"}, {"Dutch", "nl"},
    {"Portuguese", "pt"}, {"Russian", "ru"}, {"Turkish", "tr"}, {"Chinese", "zh"},
};

} // namespace

PreferencesSettings::PreferencesSettings(PeskSettings *settings, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PreferencesSettings)
    , m_settings(settings)
{
    ui->setupUi(this);
    ui->label_optimized->clear();
    ui->pushButton_remoteLicenseServer->hide();

    ui->checkBoxDebugMode->setChecked(settings->debugMode);
    ui->checkBoxCopyTexFiles->setChecked(settings->copyTexFiles);
    ui->checkBoxEnableAutostart->setChecked(settings->enableAutostart);
    ui->checkBoxCreateShortcuts->setChecked(settings->createShortcuts);
    ui->checkBoxOutOfRenderPoints->setChecked(settings->notificationOutOfRenderPoints);
    ui->checkBoxRenderingEnd->setChecked(settings->notificationRenderingEnd);
    ui->checkBoxRenderingStart->setChecked(settings->notificationRenderingStart);
    ui->checkBoxSupportTickets->setChecked(settings->notificationSupportTickets);
    ui->checkBoxUploadEnd->setChecked(settings->notificationUploadEnd);
    ui->checkBoxUploadStart->setChecked(settings->notificationUploadStart);
    ui->checkBoxWarnings->setChecked(settings->notificationWarnings);

    // A name that is no item leaves the box on its first item.
    ui->comboBoxLanguage->setCurrentText(
        QLocale::languageToString(QLocale(settings->programLanguage).language()));

    ui->checkBoxProgress->setChecked(settings->notificationProgressEnabled);
    // Set directly as well, because ticking the box emits toggled only when its state really
    // changes.
    ui->comboBoxProgress->setEnabled(settings->notificationProgressEnabled);
    ui->comboBoxIconAction->setCurrentIndex(settings->standardClickActionControlCenter ? 1 : 0);
    setTransferCombobox();
    ui->checkBoxSftpProxy->setChecked(settings->useProxyForSftp);
    // A stored choice that is no item shows (and saves) the first one.
    const int progress = settings->notificationProgress;
    ui->comboBoxProgress->setCurrentIndex(progress >= 0 && progress < ui->comboBoxProgress->count() ? progress : 0);
    // A spin box clamps to its range, so a stored duration outside it shows, and is later saved,
    // as the nearest limit.
    ui->spinBoxNotificationDuration->setValue(settings->notificationDuration);
    // A raised log level is debug mode, whatever the flag says.
    if (settings->logLevel != 2)
        ui->checkBoxDebugMode->setChecked(true);

    // Filling the language box above can already have run its change slot, which records the name.
    // Clearing it here leaves only choices made afterwards.
    m_chosenLanguage.clear();
    m_retranslating = false;
}

PreferencesSettings::~PreferencesSettings()
{
    // The dialog is created without a parent, so nothing else in the page's teardown deletes it.
    // If it was never opened the pointer is null and delete does nothing.
    delete m_licenseDialog;
    delete ui;
}

void PreferencesSettings::setTransferCombobox()
{
    // Reads the store, not the boxes, so any choice not yet saved is replaced. Used for the first
    // fill and after the optimizer has finished.
    ui->comboBoxFtpUp->setCurrentIndex(transferMode(*m_settings, kUploadFlags));
    ui->comboBoxFtpDown->setCurrentIndex(transferMode(*m_settings, kDownloadFlags));
}

QString PreferencesSettings::languageCode(const QString &name)
{
    for (const Language &l : kLanguages) {
        if (name == QLatin1String(l.name))
            return QString::fromLatin1(l.code);
    }
    // A name outside the table falls back to English.
    return QStringLiteral("en");
}

void PreferencesSettings::saveUiValuesToPeskSettings()
{
    PeskSettings *s = m_settings;
    // Level and flag are written as a pair. Since loading takes any level but 2 as debug mode, a
    // stored level of 5 shows as ticked and is saved as 10.
    s->logLevel = ui->checkBoxDebugMode->isChecked() ? 10 : 2;
    s->debugMode = ui->checkBoxDebugMode->isChecked();
    s->copyTexFiles = ui->checkBoxCopyTexFiles->isChecked();
    s->enableAutostart = ui->checkBoxEnableAutostart->isChecked();
    s->createShortcuts = ui->checkBoxCreateShortcuts->isChecked();
    s->notificationSupportTickets = ui->checkBoxSupportTickets->isChecked();
    s->notificationUploadStart = ui->checkBoxUploadStart->isChecked();
    s->notificationUploadEnd = ui->checkBoxUploadEnd->isChecked();
    s->notificationWarnings = ui->checkBoxWarnings->isChecked();
    s->notificationOutOfRenderPoints = ui->checkBoxOutOfRenderPoints->isChecked();
    s->notificationRenderingStart = ui->checkBoxRenderingStart->isChecked();
    s->notificationRenderingEnd = ui->checkBoxRenderingEnd->isChecked();
    s->notificationProgressEnabled = ui->checkBoxProgress->isChecked();
    s->standardClickActionControlCenter = ui->comboBoxIconAction->currentIndex() != 0;
    // Upload first: the download mode's CCC wins, the flag being shared.
    storeTransferMode(*s, kUploadFlags, ui->comboBoxFtpUp->currentIndex());
    // With FTPS with CCC for upload and plain FTPS for download, ftpCCC ends up false, and both
    // boxes show FTPS on the next load. A download mode of SFTP returns before touching the flag,
    // so the upload choice stands.
    storeTransferMode(*s, kDownloadFlags, ui->comboBoxFtpDown->currentIndex());
    s->useProxyForSftp = ui->checkBoxSftpProxy->isChecked();
    s->programLanguage = languageCode(ui->comboBoxLanguage->currentText());
    s->notificationProgress = ui->comboBoxProgress->currentIndex();
    s->notificationDuration = ui->spinBoxNotificationDuration->value();
}

void PreferencesSettings::on_comboBoxLanguage_currentIndexChanged(QString name)
{
    // Replacing the item texts can move the index without the user. The choice is put back and
    // nothing is emitted; otherwise a language change would load a language again.
    if (m_retranslating) {
        ui->comboBoxLanguage->setCurrentText(m_chosenLanguage);
        return;
    }
    const QString code = languageCode(name);
    // Recorded before the signal, because loading the translation can lead straight into
    // changeEvent, which restores the box from this name.
    m_chosenLanguage = name;
    // At once, not on Save: the tray loads the translation, the store its addresses.
    emit loadLanguageSignal(code);
    // Comes after the signal, as strings translated earlier would still be in the previous
    // language.
    for (PeskProject *job : m_settings->jobList)
        job->translateStrings();
}

void PreferencesSettings::on_checkBoxProgress_toggled(bool on)
{
    ui->comboBoxProgress->setEnabled(on);
}

void PreferencesSettings::on_pushButtonLogFiles_clicked()
{
    emit uploadLogFilesSignal();
    // Once per run of the client.
    m_logFilesUploaded = true;
    // The button stays disabled through a language change, but its text does not survive one;
    // changeEvent uses the flag to set it again.
    ui->pushButtonLogFiles->setEnabled(false);
    ui->pushButtonLogFiles->setText(tr("Log Files Uploaded"));
}

void PreferencesSettings::on_pushButton_remoteLicenseServer_clicked()
{
    // Created and connected once, then only shown again, so a second click does not double the
    // connections.
    if (!m_licenseDialog) {
        m_licenseDialog = new LicenseTunnelSettings(m_settings, nullptr);
        connect(this, &PreferencesSettings::tunnelConnectedSignal, m_licenseDialog,
                &LicenseTunnelSettings::tunnelConnectedSlot);
        connect(m_licenseDialog, &LicenseTunnelSettings::connectLicenseTunnelSignal, this,
                &PreferencesSettings::connectLicenseTunnelSignal);
        connect(m_licenseDialog, &LicenseTunnelSettings::disconnectLicenseTunnelSignal, this,
                &PreferencesSettings::disconnectLicenseTunnelSignal);
        // A dialog created late has missed earlier reports, so it gets the current state as soon
        // as it is connected. Later changes arrive through tunnelConnectedSlot.
        emit tunnelConnectedSignal(m_settings->licenseTunnelConnected);
    }
    m_licenseDialog->show();
}

TransferOptimizerDialog *PreferencesSettings::optimizer() const
{
    return m_optimizer;
}

void PreferencesSettings::dropOptimizer()
{
    // Deletion is deferred because this also runs from saveTransferSettingsSlot, a slot of the
    // dialog's own signal; deleting the sender there would pull it away under its running code.
    // The pointer is cleared at once, so optimizer() no longer returns it.
    if (m_optimizer)
        m_optimizer->deleteLater();
    m_optimizer = nullptr;
}

void PreferencesSettings::on_pushButtonOptimizer_clicked()
{
    // Stays off until the run is saved or cancelled, which keeps a second optimizer from starting
    // meanwhile.
    ui->pushButtonOptimizer->setEnabled(false);
    // A cancelled run leaves its dialog in place, so it is removed here before the next one takes
    // over the pointer.
    dropOptimizer();
    m_optimizer = new TransferOptimizerDialog(m_settings, this, m_optimizerLimits);
    TransferOptimizerDialog *optimizer = m_optimizer;
    // Transfer requests go out through the page's signals of the same name, and the results and
    // failures come back in the same way, so the dialog knows nothing of the page's listeners.
    connect(optimizer, &TransferOptimizerDialog::uploadJobSignal, this, &PreferencesSettings::uploadJobSignal);
    connect(optimizer, &TransferOptimizerDialog::downloadJobSignal, this, &PreferencesSettings::downloadJobSignal);
    connect(this, &PreferencesSettings::testFilePreparedSignal, optimizer,
            &TransferOptimizerDialog::testFilePreparedSlot);
    connect(optimizer, &TransferOptimizerDialog::saveTransferSettingsSignal, this,
            &PreferencesSettings::saveTransferSettingsSlot);
    connect(optimizer, &TransferOptimizerDialog::cancelOptimizerSignal, this,
            &PreferencesSettings::cancelOptimizerSlot);
    connect(this, &PreferencesSettings::websocketTimeoutSignal, optimizer,
            &TransferOptimizerDialog::websocketTimeoutSlot);
    connect(this, &PreferencesSettings::closeAllWindowsSignal, optimizer,
            &TransferOptimizerDialog::closeAllWindowsSlot);
    connect(this, &PreferencesSettings::websocketFailedSignal, optimizer,
            &TransferOptimizerDialog::websocketFailedSlot);
    // Modality has to be set before show(), as it does not take effect on a window already
    // visible.
    optimizer->setWindowModality(Qt::ApplicationModal);
    optimizer->show();
    // Last, because the tests may emit job requests right away and these would be lost before the
    // connections exist.
    optimizer->startTests();
}

void PreferencesSettings::saveTransferSettingsSlot()
{
    ui->pushButtonOptimizer->setEnabled(true);
    // Without this the boxes would keep their old modes, and the next Save would write those over
    // what the optimizer stored.
    setTransferCombobox();
    ui->label_optimized->setText(tr("Transfer Optimized"));
    ui->label_optimized->show();
    dropOptimizer();
}

void PreferencesSettings::cancelOptimizerSlot()
{
    // Boxes and label stay as they were, and the dialog object is kept until the next start.
    ui->pushButtonOptimizer->setEnabled(true);
}

void PreferencesSettings::hideOptimizerLabelSlot()
{
    ui->label_optimized->clear();
}

void PreferencesSettings::tunnelConnectedSlot(bool connected)
{
    emit tunnelConnectedSignal(connected);
}

void PreferencesSettings::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Must be set before the form texts are replaced, since that can already run the language
        // box's change slot.
        m_retranslating = true;
        // The form texts would bring back the optimizer label and the log button's
        // first text.
        const QString optimized = ui->label_optimized->text();
        ui->retranslateUi(this);
        ui->label_optimized->setText(optimized);
        if (m_logFilesUploaded)
            ui->pushButtonLogFiles->setText(tr("Log Files Uploaded"));
        // Still under the flag, so that restoring the selection is not taken for a new choice by
        // the user.
        ui->comboBoxLanguage->setCurrentText(m_chosenLanguage);
        m_retranslating = false;
    }
    QWidget::changeEvent(event);
}

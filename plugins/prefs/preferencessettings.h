#pragma once

#include "optimizerlimits.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class LicenseTunnelSettings;
class TransferOptimizerDialog;
class PeskSettings;
class QEvent;

namespace Ui {
class PreferencesSettings;
}

// The Settings page: notifications, interface language, tray icon action, transfer
// modes and program flags. Values come from the settings store when the page is built
// and go back only on the window's Save; the language takes effect at once.
class PreferencesSettings : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesSettings(PeskSettings *settings, QWidget *parent = nullptr);
    ~PreferencesSettings() override;

    void saveUiValuesToPeskSettings();
    // Both transfer mode boxes from the store's transport flags.
    void setTransferCombobox();

    // The code stored for a language name: "en" for English and any unknown name.
    static QString languageCode(const QString &name);

    // Sizes and times of the optimizer windows this page opens (tests shorten them).
    void setOptimizerLimits(const OptimizerLimits &limits) { m_optimizerLimits = limits; }
    TransferOptimizerDialog *optimizer() const;

public slots:
    void on_comboBoxLanguage_currentIndexChanged(QString name);
    void on_checkBoxProgress_toggled(bool on);
    void on_pushButtonLogFiles_clicked();
    void on_pushButton_remoteLicenseServer_clicked();
    void on_pushButtonOptimizer_clicked();
    void saveTransferSettingsSlot();
    void cancelOptimizerSlot();
    void hideOptimizerLabelSlot();
    void tunnelConnectedSlot(bool connected);

signals:
    void loadLanguageSignal(QString language);
    void uploadLogFilesSignal();
    void uploadJobSignal();
    void downloadJobSignal();
    void testFilePreparedSignal(bool result);
    void websocketTimeoutSignal();
    void closeAllWindowsSignal();
    void websocketFailedSignal();
    void tunnelConnectedSignal(bool connected);
    void connectLicenseTunnelSignal();
    void disconnectLicenseTunnelSignal();

protected:
    void changeEvent(QEvent *event) override;

private:
    void dropOptimizer();

    Ui::PreferencesSettings *ui;
    PeskSettings *m_settings;
    QString m_chosenLanguage;
    bool m_retranslating = false;
    bool m_logFilesUploaded = false;
    LicenseTunnelSettings *m_licenseDialog = nullptr;
    QPointer<TransferOptimizerDialog> m_optimizer;
    OptimizerLimits m_optimizerLimits;
};

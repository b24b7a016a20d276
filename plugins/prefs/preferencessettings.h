#pragma once

#include <QString>
#include <QWidget>

class LicenseTunnelSettings;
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

public slots:
    void on_comboBoxLanguage_currentIndexChanged(QString name);
    void on_checkBoxProgress_toggled(bool on);
    void on_pushButtonLogFiles_clicked();
    void on_pushButton_remoteLicenseServer_clicked();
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
    Ui::PreferencesSettings *ui;
    PeskSettings *m_settings;
    QString m_chosenLanguage;
    bool m_retranslating = false;
    bool m_logFilesUploaded = false;
    LicenseTunnelSettings *m_licenseDialog = nullptr;
};

#pragma once

#include <QDialog>
#include <QString>

class PeskSettings;
class QTimer;

namespace Ui {
class QPLoginDialog;
}

// The window in which the user logs in. It starts every login (the button, the
// automatic one at start-up) and receives the results; the tray object relays its
// signals to the server connection.
class QPLoginDialog : public QDialog
{
    Q_OBJECT
public:
    QPLoginDialog(PeskSettings *settings, QWidget *parent = nullptr);
    ~QPLoginDialog() override;

    // Made at the first connection time-out; the tray's login entry stops it.
    QTimer *retryTimer = nullptr;
    // Shown from the tray's login entry while a retry was pending.
    bool openedFromMenu = false;

    void clearBackgrounds();
    void clearProxyLabel();

signals:
    void loginSignal(QString pUsername, QString pPassword);
    void loginSwitchSignal(bool loggedIn);
    void preferencesSignal();
    void openNetworkSettingsSignal();

public slots:
    void on_pushButtonLogin_clicked();
    void loginSuccessSlot(int pLoginStatus);
    void websocketTimeoutSlot();
    void websocketFailedSlot();
    void clearUsernameAndPasswordSlot();
    void on_label_3_linkActivated(QString link);
    void on_labelProxySettings_linkActivated(QString link);
    void on_labelForgotPassword_linkActivated(QString link);
    void on_lineEditUsername_textChanged(QString text);
    void on_lineEditPassword_textChanged(QString text);

private:
    void showStatus(const QString &text);

    PeskSettings *m_settings;
    Ui::QPLoginDialog *m_ui;
    bool suppressShow = false;
    bool failureShown = false;
};

#pragma once

#include "windowdrag.h"

#include <QDialog>
#include <QString>

class PeskSettings;
class QTimer;

namespace Ui {
class QPLoginDialog;
}

// The window in which the user logs in. It starts every login (the button, the
// automatic one at start-up, the repeated ones after a lost connection) and receives
// the results; the tray object relays its signals to the server connection.
//
// Result codes of loginSuccessSlot: 0 logged in, 1 refused (also after a connection
// time-out), 3 the connection failed.
class QPLoginDialog : public QDialog
{
    Q_OBJECT
public:
    // retryIntervalMs: how long the retry timer waits (tests shorten it).
    QPLoginDialog(PeskSettings *settings, QWidget *parent = nullptr, int retryIntervalMs = 10000);
    ~QPLoginDialog() override;

    // Made at the first connection time-out ("retryTimer"); the tray's login entry stops it.
    QTimer *retryTimer = nullptr;
    // Shown from the tray's login entry while a retry was pending.
    bool openedFromMenu = false;

    // The next failure result that finds the retry timer does not bring the window up.
    bool suppressesShow() const { return suppressShow; }
    // "Login failed, please try again." stands in the status label.
    bool showsFailure() const { return failureShown; }

    void clearBackgrounds();
    void clearProxyLabel();

signals:
    void loginSignal(QString pUsername, QString pPassword);
    void loginSwitchSignal(bool loggedIn);
    void preferencesSignal();
    // Declared for the tray's connection; the proxy link uses the store's signal.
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

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showStatus(const QString &text);
    void buildLinkLabels();
    void createUserFolders();
    void requestFirstRunPreferences();

    PeskSettings *m_settings;
    Ui::QPLoginDialog *m_ui;
    const int m_retryIntervalMs;
    bool suppressShow = false;
    bool failureShown = false;
    WindowDrag m_drag;
};

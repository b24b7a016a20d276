#pragma once

#include <QStringList>
#include <QWidget>

class PeskSettings;
class QCheckBox;
class QComboBox;
class QEvent;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace Ui {
class PreferencesProxy;
}

// The Proxy page: the FTP proxy of the transfer workers and the HTTP proxy that the
// settings store applies application-wide, each automatic, off or manual. All fields
// are stored whatever the mode, so manual values survive a switch to "Auto Detect".
class PreferencesProxy : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesProxy(PeskSettings *settings, QWidget *parent = nullptr);
    ~PreferencesProxy() override;

    void saveUiValuesToPeskSettings();
    // Whether Save may take the ports: a number typed outside 1 to 65535 is refused
    // and its field marked; empty or non-numeric fields count as port 0, and an
    // untouched field keeps what was stored.
    bool portsAcceptable();

protected:
    void changeEvent(QEvent *event) override;

private:
    // The controls of one group box and the store members behind them.
    struct Group
    {
        QRadioButton *autoDetect;
        QRadioButton *noProxy;
        QRadioButton *manual;
        QLabel *typeLabel;
        QComboBox *type;
        QLabel *serverLabel;
        QLineEdit *server;
        QLabel *portLabel;
        QLineEdit *port;
        QCheckBox *login;
        QLabel *usernameLabel;
        QLineEdit *username;
        QLabel *passwordLabel;
        QLineEdit *password;
        // Item texts by stored index.
        QStringList types;
        int PeskSettings::*mode;
        int PeskSettings::*method;
        QString PeskSettings::*address;
        int PeskSettings::*portNumber;
        bool PeskSettings::*loginRequired;
        QString PeskSettings::*user;
        QString PeskSettings::*secret;
    };

    void loadGroup(const Group &group);
    void saveGroup(const Group &group);
    // Enables the group's controls as its mode and login box say.
    static void applyGroupState(const Group &group);
    static bool portAcceptable(const Group &group);

    Ui::PreferencesProxy *ui;
    PeskSettings *m_settings;
    Group m_ftp;
    Group m_http;
};

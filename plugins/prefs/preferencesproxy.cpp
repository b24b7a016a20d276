/*
 * Fills two like groups of proxy controls, FTP and HTTP, from the settings store and writes them
 * back. One Group per protocol pairs its widgets with pointers to store members, so loading,
 * checking, enabling and saving share one code path. The constructor builds both groups, connects
 * their toggles and then loads the values. On Save the ports are to be checked before the values
 * are stored, because storing reports no error: it passes over an out-of-range number.
 */
#include "preferencesproxy.h"

#include "pesksettings.h"
#include "ui_preferencesproxy.h"

#include <QEvent>

PreferencesProxy::PreferencesProxy(PeskSettings *settings, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PreferencesProxy)
    , m_settings(settings)
{
    // Has to run before the groups are built, since they copy the widget pointers that it creates.
    ui->setupUi(this);
    // The types are set and read by these texts, which the form keeps untranslated.
    m_ftp = Group{ui->radioButtonAutoDetectFTP, ui->radioButtonNoProxyFTP, ui->radioButtonManualFTP,
                  ui->labelProxyTypeFTP, ui->comboBoxProxyTypeFTP, ui->labelServerFTP,
                  ui->lineEditServerFTP, ui->labelPortFTP, ui->lineEditPortFTP,
                  ui->checkBoxLoginRequiredFTP, ui->labelUsernameFTP, ui->lineEditUsernameFTP,
                  ui->labelPasswordFTP, ui->lineEditPasswordFTP,
                  {QStringLiteral("General"), QStringLiteral("SITE site"),
                   QStringLiteral("USER user @ site"), QStringLiteral("USER with login"),
                   QStringLiteral("USER/PASS/ACCT"), QStringLiteral("OPEN site")},
                  &PeskSettings::proxySettingFtp, &PeskSettings::proxyFtpMethod,
                  &PeskSettings::proxyFtpAddress, &PeskSettings::proxyFtpPort,
                  &PeskSettings::proxyFtpLogin, &PeskSettings::proxyFtpUsername,
                  &PeskSettings::proxyFtpPassword};
    // The order of the type texts is the stored format: "SOCKS5" is saved as method 1. Reordering
    // them would change the meaning of existing settings.
    m_http = Group{ui->radioButtonAutoDetectHTTP, ui->radioButtonNoProxyHTTP, ui->radioButtonManualHTTP,
                   ui->labelProxyTypeHTTP, ui->comboBoxProxyTypeHTTP, ui->labelServerHTTP,
                   ui->lineEditServerHTTP, ui->labelPortHTTP, ui->lineEditPortHTTP,
                   ui->checkBoxLoginRequiredHTTP, ui->labelUsernameHTTP, ui->lineEditUsernameHTTP,
                   ui->labelPasswordHTTP, ui->lineEditPasswordHTTP,
                   {QStringLiteral("HTTP"), QStringLiteral("SOCKS5"), QStringLiteral("HTTP Caching only")},
                   &PeskSettings::proxySettingHttp, &PeskSettings::proxyHttpMethod,
                   &PeskSettings::proxyHttpAddress, &PeskSettings::proxyHttpPort,
                   &PeskSettings::proxyHttpLogin, &PeskSettings::proxyHttpUsername,
                   &PeskSettings::proxyHttpPassword};

    // The lambda keeps a pointer to the member m_ftp or m_http, not to a local copy, so it stays
    // valid as long as the page.
    for (const Group *group : {&m_ftp, &m_http}) {
        // Every toggle, on and off, and already while the values are filled in.
        const auto apply = [group] { applyGroupState(*group); };
        const std::initializer_list<QAbstractButton *> switches{group->autoDetect, group->noProxy,
                                                                group->manual, group->login};
        for (QAbstractButton *b : switches)
            connect(b, &QAbstractButton::toggled, this, apply);
        group->password->setEchoMode(QLineEdit::Password);
    }
    loadGroup(m_ftp);
    loadGroup(m_http);
    // The mark goes as soon as the user edits the field again.
    for (QLineEdit *port : {ui->lineEditPortFTP, ui->lineEditPortHTTP})
        connect(port, &QLineEdit::textEdited, port, [port] {
            port->setStyleSheet(QString());
            port->setToolTip(QString());
        });
}

PreferencesProxy::~PreferencesProxy()
{
    // Frees the struct of pointers; the widgets themselves are children of the page and go with
    // it.
    delete ui;
}

void PreferencesProxy::loadGroup(const Group &g)
{
    const PeskSettings &s = *m_settings;
    g.server->setText(s.*g.address);
    // setText also clears the field's modified flag, by which portAcceptable tells a loaded port
    // from a typed one.
    g.port->setText(QString::number(s.*g.portNumber));
    g.password->setText(s.*g.secret);
    g.username->setText(s.*g.user);
    if (s.*g.loginRequired)
        g.login->setChecked(true);
    // Any mode other than 1 or 2 shows as automatic, and the next save then stores 0.
    switch (s.*g.mode) {
    case 1: g.noProxy->setChecked(true); break;
    case 2: g.manual->setChecked(true); break;
    default: g.autoDetect->setChecked(true); break;
    }
    // An index outside the table leaves the box as it is.
    const int method = s.*g.method;
    if (method >= 0 && method < g.types.size())
        g.type->setCurrentText(g.types.at(method));
    // Needed besides the toggle connections: setting a button to the state it already has emits
    // nothing.
    applyGroupState(g);
}

void PreferencesProxy::saveGroup(const Group &g)
{
    PeskSettings &s = *m_settings;
    s.*g.mode = g.manual->isChecked() ? 2 : g.noProxy->isChecked() ? 1 : 0;
    // A text that is not in the table gives -1, and the stored method is kept.
    const int method = g.types.indexOf(g.type->currentText());
    if (method >= 0)
        s.*g.method = method;
    s.*g.address = g.server->text();
    s.*g.loginRequired = g.login->isChecked();
    s.*g.secret = g.password->text();
    bool ok = false;
    // "8080" is stored as 8080, an empty field or "abc" as 0, while 70000 leaves the stored port
    // as it was.
    const int port = g.port->text().toInt(&ok);
    // A number outside the port range is never wrapped into one (Save refuses it).
    if (!ok)
        s.*g.portNumber = 0;
    else if (port >= 0 && port <= 65535)
        s.*g.portNumber = port;
    s.*g.user = g.username->text();
}

bool PreferencesProxy::portAcceptable(const Group &g)
{
    // The stored value as it was loaded (0 for none) is not the user's typing.
    if (!g.port->isModified())
        return true;
    bool number = false;
    const int port = g.port->text().trimmed().toInt(&number);
    // A typed 0 or 70000 is refused, 1 and 65535 pass, and text that is no number passes because
    // it is saved as 0.
    const bool acceptable = !number || (port >= 1 && port <= 65535);
    if (!acceptable) {
        g.port->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid red; }"));
        g.port->setToolTip(tr("The port must be a number from 1 to 65535."));
    }
    return acceptable;
}

bool PreferencesProxy::portsAcceptable()
{
    // Both are evaluated before the && so that two bad ports are marked in one go, not one per
    // attempt.
    const bool http = portAcceptable(m_http);
    const bool ftp = portAcceptable(m_ftp);
    return http && ftp;
}

void PreferencesProxy::saveUiValuesToPeskSettings()
{
    saveGroup(m_http);
    saveGroup(m_ftp);
}

void PreferencesProxy::applyGroupState(const Group &g)
{
    const auto enable = [](std::initializer_list<QWidget *> widgets, bool on) {
        for (QWidget *w : widgets)
            w->setEnabled(on);
    };
    const bool manual = g.manual->isChecked();
    // Disabled fields keep their contents, and saveGroup reads them all the same. The login box
    // depends on manual mode alone, its two fields on both.
    enable({g.typeLabel, g.type, g.serverLabel, g.server, g.portLabel, g.port, g.login}, manual);
    enable({g.usernameLabel, g.username, g.passwordLabel, g.password}, manual && g.login->isChecked());
}

void PreferencesProxy::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

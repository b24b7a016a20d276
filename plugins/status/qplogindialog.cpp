#include "qplogindialog.h"
#include "ui_qplogindialog.h"

#include "pesksettings.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <memory>

// The window's images; a static library does not register its resources by itself.
static void initStatusWindowResources()
{
    Q_INIT_RESOURCE(statuswindows);
}

namespace {

const char *const kPlainFieldStyle = "background-image: none; background: none; border-radius: 3px; padding-left:2px;";

QString iconFieldStyle(const char *icon)
{
    return QStringLiteral("background-image: url(%1); background-position: left center; "
                          "background-repeat: no-repeat; border-radius: 3px; padding-left:2px;")
        .arg(QLatin1String(icon));
}

// Plain while the field holds text, its icon (the hint) while it is empty.
void styleField(QLineEdit *field, const char *icon)
{
    field->setStyleSheet(field->text().isEmpty() ? iconFieldStyle(icon) : QString::fromLatin1(kPlainFieldStyle));
}

const char *const kUsernameIcon = "://username2.png";
const char *const kPasswordIcon = "://password2.png";

QString linkParagraph(const QString &url, const QString &caption)
{
    return QStringLiteral("<p align=\"center\"><a href=\"") + url.toHtmlEscaped()
        + QStringLiteral("\"><span style=\" font-size:10pt; font-weight:600; text-decoration: underline; "
                         "color:#ffffff;\">")
        + caption.toHtmlEscaped() + QStringLiteral("</span></a></p>");
}

} // namespace

QPLoginDialog::QPLoginDialog(PeskSettings *settings, QWidget *parent, int retryIntervalMs)
    : QDialog(parent)
    , m_settings(settings)
    , m_ui(new Ui::QPLoginDialog)
    , m_retryIntervalMs(retryIntervalMs)
{
    initStatusWindowResources();
    m_ui->setupUi(this);
    m_ui->lineEditPassword->setEchoMode(QLineEdit::Password);
    m_ui->lineEditPassword->setInputMethodHints(m_ui->lineEditPassword->inputMethodHints() | Qt::ImhHiddenText
                                                | Qt::ImhSensitiveData);
    m_ui->checkBoxRemember->setChecked(true);

    // With a stored password the window stays hidden: the start logs in with these fields.
    m_ui->lineEditUsername->setText(m_settings->username);
    m_ui->lineEditPassword->setText(m_ui->checkBoxRemember->isChecked() ? m_settings->password : QString());

    buildLinkLabels();
    m_ui->labelProxySettings->hide();
    setSizeGripEnabled(false);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
}

QPLoginDialog::~QPLoginDialog()
{
    delete m_ui;
}

void QPLoginDialog::buildLinkLabels()
{
    m_ui->labelForgotPassword->setToolTip(
        tr("Opens the QuilmPesk website, where you can generate a new password"));
    // The account portal is the host of the store's portal pages, which follow the
    // test environment; the whole address stays translatable.
    const QString host = QUrl(m_settings->urlControlCenter).host();
    m_ui->labelForgotPassword->setText(
        linkParagraph(tr("https://%1/de/forgot-login").arg(host), tr("Lost your password")));
    m_ui->labelForgotRegister->setText(linkParagraph(tr("https://%1/de/registration").arg(host), tr("Register")));
}

void QPLoginDialog::showStatus(const QString &text)
{
    m_ui->labelPleaseLoginText->setText(QStringLiteral("<font color='#ff8000'>") + text + QStringLiteral("</font>"));
}

void QPLoginDialog::on_pushButtonLogin_clicked()
{
    failureShown = false;
    openedFromMenu = false;
    if (retryTimer)
        retryTimer->stop();
    if (m_ui->lineEditPassword->text().isEmpty() || m_ui->lineEditUsername->text().isEmpty()) {
        showStatus(tr("Please enter username and password"));
        return;
    }
    m_settings->username = m_ui->lineEditUsername->text().trimmed();
    m_settings->password = m_ui->lineEditPassword->text().trimmed();
    {
        // Through the store's opener, so that the store and the installer tool read one file.
        const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
        ini->setValue(QStringLiteral("UserData/username"), m_settings->username);
        ini->sync();
    }
    // The saved password is replaced or erased at every login; the running client
    // keeps it in memory either way.
    const bool remember = m_ui->checkBoxRemember->isChecked();
    emit m_settings->savePasswordSignal(remember ? m_settings->password : QString());
    emit loginSignal(m_settings->username, m_settings->password);
    showStatus(tr("Logging in..."));
    m_ui->pushButtonLogin->setEnabled(false);
    if (!remember)
        m_ui->lineEditPassword->clear();
}

void QPLoginDialog::loginSuccessSlot(int pLoginStatus)
{
    if (!failureShown)
        m_ui->labelPleaseLoginText->clear();
    if (retryTimer)
        retryTimer->stop();
    // The code only: nothing of the credentials reaches the debug output.
    qDebug().noquote() << QStringLiteral("loginStatus: ") + QString::number(pLoginStatus);
    m_ui->pushButtonLogin->setEnabled(true);

    if (pLoginStatus == 0) {
        m_ui->labelProxySettings->hide();
        if (!m_ui->checkBoxRemember->isChecked())
            m_ui->lineEditPassword->clear();
        emit loginSwitchSignal(true);
        hide();
        createUserFolders();
        requestFirstRunPreferences();
        return;
    }
    if (pLoginStatus != 1 && pLoginStatus != 3)
        return;

    if (retryTimer) {
        if (!suppressShow) {
            qDebug() << "130" << retryTimer->isActive();
            show();
            activateWindow();
            raise();
            openedFromMenu = false;
        } else {
            suppressShow = false;
        }
    }
    bool textShown = false;
    if (pLoginStatus == 1) {
        failureShown = true;
        showStatus(tr("Login failed, please try again."));
        textShown = true;
    } else if (!failureShown) {
        showStatus(tr("Connection failed, please try again."));
        m_ui->labelProxySettings->show();
        textShown = true;
    }
    if (textShown && !m_settings->password.isEmpty()) {
        m_ui->lineEditUsername->setStyleSheet(QString::fromLatin1(kPlainFieldStyle));
        m_ui->lineEditPassword->setStyleSheet(QString::fromLatin1(kPlainFieldStyle));
        m_ui->lineEditUsername->setText(m_settings->username);
        m_ui->lineEditPassword->setText(m_settings->password);
    }
}

void QPLoginDialog::createUserFolders()
{
    if (m_settings->localProjectsFolder.isEmpty())
        return;
    // The user name comes from the form: nothing is made for a name that would leave
    // the projects folder.
    const QString user = m_settings->userFolder();
    if (user.isEmpty())
        return;
    const QString main = user + QStringLiteral("/QuilmPesk");
    if (!QFileInfo::exists(main) && QDir().mkpath(main))
        qDebug().noquote() << QStringLiteral("created path: ") + main;
    // Failures are not reported: the transfers report a missing folder when they need it.
    QDir().mkpath(main + QStringLiteral("/Download"));
    QDir().mkpath(user + QStringLiteral("/tex"));
}

void QPLoginDialog::requestFirstRunPreferences()
{
    // Once per process, after the first successful login of a first run.
    if ((m_settings->hostPathsEmptyAtStart || !m_settings->firstRunDone) && !m_settings->firstLoginHandled) {
        m_settings->firstLoginHandled = true;
        qDebug() << "238 send preferencesSignal()";
        emit preferencesSignal();
    }
}

void QPLoginDialog::websocketTimeoutSlot()
{
    m_settings->websocketTimedOut = false;
    if (openedFromMenu)
        return;
    m_ui->pushButtonLogin->setEnabled(true);
    suppressShow = true;
    loginSuccessSlot(1);
    qDebug().noquote() << QStringLiteral("loggedIn") << (m_settings->loggedIn ? "true" : "false");
    qDebug().noquote() << QStringLiteral("websocketIsLoggedIn") << (m_settings->websocketIsLoggedIn ? "true" : "false");
    if (!retryTimer) {
        retryTimer = new QTimer(this);
        retryTimer->setObjectName(QStringLiteral("retryTimer"));
        retryTimer->setSingleShot(true);
        connect(retryTimer, &QTimer::timeout, this, &QPLoginDialog::websocketTimeoutSlot);
    }
    retryTimer->start(m_retryIntervalMs);
    // Sends the stored credentials again; its first step stops the timer once more.
    on_pushButtonLogin_clicked();
}

void QPLoginDialog::websocketFailedSlot()
{
    suppressShow = true;
    loginSuccessSlot(3);
}

void QPLoginDialog::clearUsernameAndPasswordSlot()
{
    m_ui->lineEditUsername->clear();
    m_ui->lineEditPassword->clear();
}

void QPLoginDialog::clearBackgrounds()
{
    qDebug() << "clear bg";
    if (!m_ui->checkBoxRemember->isChecked())
        m_ui->lineEditPassword->clear();
    for (QLineEdit *field : {m_ui->lineEditUsername, m_ui->lineEditPassword}) {
        if (!field->text().isEmpty())
            field->setStyleSheet(QString::fromLatin1(kPlainFieldStyle));
    }
    m_ui->pushButtonLogin->setEnabled(true);
    m_ui->labelPleaseLoginText->clear();
}

void QPLoginDialog::clearProxyLabel()
{
    m_ui->labelProxySettings->hide();
}

void QPLoginDialog::on_label_3_linkActivated(QString link)
{
    qDebug().noquote() << QStringLiteral("close button clicked") << link;
    if (openedFromMenu && retryTimer) {
        // Shown from the menu while a retry was pending: the retry goes on, and it may
        // log in again (the flag would make it do nothing).
        openedFromMenu = false;
        retryTimer->start(m_retryIntervalMs);
        hide();
        return;
    }
    close();
}

void QPLoginDialog::on_labelProxySettings_linkActivated(QString link)
{
    Q_UNUSED(link)
    emit m_settings->openNetworkSettingsSignal();
}

void QPLoginDialog::on_labelForgotPassword_linkActivated(QString link)
{
    Q_UNUSED(link)
    qDebug() << "forgot password activated";
}

void QPLoginDialog::on_lineEditUsername_textChanged(QString text)
{
    Q_UNUSED(text)
    styleField(m_ui->lineEditUsername, kUsernameIcon);
}

void QPLoginDialog::on_lineEditPassword_textChanged(QString text)
{
    Q_UNUSED(text)
    styleField(m_ui->lineEditPassword, kPasswordIcon);
}

void QPLoginDialog::mousePressEvent(QMouseEvent *event)
{
    m_drag.press(event);
    QDialog::mousePressEvent(event);
}

void QPLoginDialog::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(this, event); // no title bar
    QDialog::mouseMoveEvent(event);
}

void QPLoginDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_ui->retranslateUi(this);
        buildLinkLabels();
    }
    QDialog::changeEvent(event);
}

#include "qplogindialog.h"
#include "ui_qplogindialog.h"

#include "pesksettings.h"

#include <QDebug>
#include <QSettings>
#include <QTimer>

#include <memory>

namespace {

const char *const kPlainFieldStyle = "background-image: none; background: none; border-radius: 3px; padding-left:2px;";

} // namespace

QPLoginDialog::QPLoginDialog(PeskSettings *settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_ui(new Ui::QPLoginDialog)
{
    m_ui->setupUi(this);
    m_ui->lineEditPassword->setEchoMode(QLineEdit::Password);
    m_ui->lineEditPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData);
    m_ui->checkBoxRemember->setChecked(true);
    m_ui->lineEditUsername->setText(m_settings->username);
    m_ui->lineEditPassword->setText(m_ui->checkBoxRemember->isChecked() ? m_settings->password : QString());
    m_ui->labelProxySettings->hide();
    setSizeGripEnabled(false);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
}

QPLoginDialog::~QPLoginDialog()
{
    delete m_ui;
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
    qDebug().noquote() << QStringLiteral("loginStatus: ") + QString::number(pLoginStatus);
    m_ui->pushButtonLogin->setEnabled(true);
    if (pLoginStatus == 0) {
        m_ui->labelProxySettings->hide();
        if (!m_ui->checkBoxRemember->isChecked())
            m_ui->lineEditPassword->clear();
        emit loginSwitchSignal(true);
        hide();
        return;
    }
    if (pLoginStatus == 1) {
        failureShown = true;
        showStatus(tr("Login failed, please try again."));
    } else if (pLoginStatus == 3 && !failureShown) {
        showStatus(tr("Connection failed, please try again."));
        m_ui->labelProxySettings->show();
    }
}

void QPLoginDialog::websocketTimeoutSlot()
{
    m_settings->websocketTimedOut = false;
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
    m_ui->lineEditUsername->setStyleSheet(QString::fromLatin1(kPlainFieldStyle));
}

void QPLoginDialog::on_lineEditPassword_textChanged(QString text)
{
    Q_UNUSED(text)
    m_ui->lineEditPassword->setStyleSheet(QString::fromLatin1(kPlainFieldStyle));
}

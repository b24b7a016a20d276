/*
 * Fills a form from the settings store once, at construction, and writes it back only when OK
 * finds every checked field acceptable. The constructor and the OK handler are the two places
 * where store and widgets meet, so a new field needs both, and its check besides. The dialog does
 * not touch the tunnel itself: it emits a connect or disconnect signal, and hears of the result
 * through tunnelConnectedSlot, which shows or hides the connected label.
 */
#include "licensetunnelsettings.h"

#include "pesksettings.h"
#include "ui_licensetunnelsettings.h"

#include <QEvent>

namespace {

const char *const kFieldOk = "border: 1px solid black";
const char *const kFieldRefused = "border: 3px solid red";

// A stored port of -1 means none: the field stays empty rather than showing the
// digit that the input mask would keep of "-1".
QString portText(int port)
{
    return port > 0 ? QString::number(port) : QString();
}

} // namespace

LicenseTunnelSettings::LicenseTunnelSettings(PeskSettings *settings, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::LicenseTunnelSettings)
    , m_settings(settings)
{
    // setupUi also connects the on_<widget>_<signal> slots by name, so renaming a button or its
    // slot breaks the connection without a compile error.
    ui->setupUi(this);
    ui->lineEdit_port1->setText(portText(settings->licensePort1local));
    ui->lineEdit_port2->setText(portText(settings->licensePort2local));
    ui->lineEdit_port3->setText(portText(settings->licensePort3local));
    ui->lineEdit_count->setText(QString::number(settings->licenseCountArnold));
    ui->lineEdit_server->setText(settings->licenseServerArnold);
    if (settings->licenseLimitArnold > 0)
        ui->lineEdit_limit->setText(QString::number(settings->licenseLimitArnold));
    ui->checkBox_enable->setChecked(settings->connectLicenseServer);
    ui->label_connected->hide();
}

LicenseTunnelSettings::~LicenseTunnelSettings()
{
    delete ui;
}

bool LicenseTunnelSettings::isAcceptable(const QLineEdit *field) const
{
    if (field == ui->lineEdit_server)
        return true;
    // The mask takes one to six digits; a port must also be one the tunnel can use.
    if (!field->hasAcceptableInput() || field->text().isEmpty())
        return false;
    // Count and limit have no range beyond the mask, so 0 passes; an empty field was already
    // refused above.
    if (field == ui->lineEdit_count || field == ui->lineEdit_limit)
        return true;
    const int port = field->text().toInt();
    // The mask alone would let 0 or 70000 through; neither is a TCP port.
    return port >= 1 && port <= 65535;
}

void LicenseTunnelSettings::on_pushButtonOk_clicked()
{
    QLineEdit *const order[] = {ui->lineEdit_count, ui->lineEdit_limit, ui->lineEdit_port1,
                                ui->lineEdit_port2, ui->lineEdit_port3, ui->lineEdit_server};
    // Stops at the first refused field: those before it are already framed as accepted, those
    // after it keep their old frame. The store is written only after the whole loop has passed, so
    // a refusal leaves it untouched.
    for (QLineEdit *field : order) {
        if (!isAcceptable(field)) {
            field->setStyleSheet(QString::fromLatin1(kFieldRefused));
            return;
        }
        field->setStyleSheet(QString::fromLatin1(kFieldOk));
    }

    m_settings->licenseServerArnold = ui->lineEdit_server->text();
    m_settings->licensePort1local = ui->lineEdit_port1->text().toInt();
    m_settings->licensePort2local = ui->lineEdit_port2->text().toInt();
    m_settings->licensePort3local = ui->lineEdit_port3->text().toInt();
    m_settings->licenseCountArnold = ui->lineEdit_count->text().toInt();
    m_settings->licenseLimitArnold = ui->lineEdit_limit->text().toInt();
    m_settings->connectLicenseServer = ui->checkBox_enable->isChecked();

    // Emitted after the store is filled, so a directly connected slot reads the new values. Each
    // accepted OK emits one of the two, even when the box was not changed.
    if (ui->checkBox_enable->isChecked())
        emit connectLicenseTunnelSignal();
    else
        emit disconnectLicenseTunnelSignal();
    close();
}

void LicenseTunnelSettings::on_pushButtonCancel_clicked()
{
    // What was typed stays for the next time the dialog is shown.
    close();
}

void LicenseTunnelSettings::tunnelConnectedSlot(bool connected)
{
    ui->label_connected->setVisible(connected);
}

void LicenseTunnelSettings::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QDialog::changeEvent(event);
}

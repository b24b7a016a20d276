#include "preferencesbandwidth.h"

#include "pesksettings.h"
#include "ui_preferencesbandwidth.h"

#include <QEvent>

namespace {

// Slider positions 1 to 5. The send sizes stay just under 64, 80 and 128 KiB.
const int kSendBuffers[] = {16384, 32768, 65535, 81919, 131070};
const int kReceiveBuffers[] = {1048576, 2097152, 4194304, 6291456, 8388608};

int tableValue(const int (&table)[5], int position)
{
    return position >= 1 && position <= 5 ? table[position - 1] : 0;
}

// The slider position of a size, 0 when the size is not in the table.
int tablePosition(const int (&table)[5], int size)
{
    for (int i = 0; i < 5; ++i) {
        if (table[i] == size)
            return i + 1;
    }
    return 0;
}

// A buffer size typed or shown in a field; anything but a positive whole number keeps
// the stored size, so a stray text never becomes a zero-byte buffer.
void storeBufferSize(const QString &text, int &stored)
{
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    if (ok && size > 0)
        stored = size;
}

} // namespace

PreferencesBandwidth::PreferencesBandwidth(PeskSettings *settings, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PreferencesBandwidth)
    , m_settings(settings)
{
    ui->setupUi(this);

    if (settings->bandwidthLimitDownload) {
        ui->radioButtonDownloadLimit->setChecked(true);
        ui->spinBoxDownloadLimit->setValue(settings->bandwidthLimitDownloadValue);
    } else {
        ui->radioButtonDownloadNoLimit->setChecked(true);
    }
    if (settings->bandwidthLimitUpload) {
        ui->radioButtonUploadLimit->setChecked(true);
        ui->spinBoxUploadLimit->setValue(settings->bandwidthLimitUploadValue);
    } else {
        ui->radioButtonUploadNoLimit->setChecked(true);
    }
    // The toggles above run only on a change; the form starts with both enabled.
    on_radioButtonDownloadLimit_toggled(settings->bandwidthLimitDownload);
    on_radioButtonUploadLimit_toggled(settings->bandwidthLimitUpload);

    ui->lineEdit_ReceiveBuffer->setText(QString::number(settings->sftpReceiveBuffer));
    ui->lineEdit_SendBuffer->setText(QString::number(settings->sftpSendBuffer));
    on_checkBoxAdvanced_toggled(false);

    // A size outside the tables leaves its slider at the form position.
    if (const int position = tablePosition(kSendBuffers, settings->sftpSendBuffer))
        ui->sliderSendBuffer->setValue(position);
    if (const int position = tablePosition(kReceiveBuffers, settings->sftpReceiveBuffer))
        ui->sliderReceiveBuffer->setValue(position);
}

PreferencesBandwidth::~PreferencesBandwidth()
{
    delete ui;
}

int PreferencesBandwidth::sendBufferSize(int position)
{
    return tableValue(kSendBuffers, position);
}

int PreferencesBandwidth::receiveBufferSize(int position)
{
    return tableValue(kReceiveBuffers, position);
}

void PreferencesBandwidth::on_checkBoxAdvanced_toggled(bool on)
{
    ui->lineEdit_SendBuffer->setEnabled(on);
    ui->lineEdit_ReceiveBuffer->setEnabled(on);
    ui->sliderSendBuffer->setEnabled(on);
    ui->sliderReceiveBuffer->setEnabled(on);
}

void PreferencesBandwidth::on_sliderSendBuffer_valueChanged(int position)
{
    ui->lineEdit_SendBuffer->setText(QString::number(sendBufferSize(position)));
}

void PreferencesBandwidth::on_sliderReceiveBuffer_valueChanged(int position)
{
    ui->lineEdit_ReceiveBuffer->setText(QString::number(receiveBufferSize(position)));
}

void PreferencesBandwidth::on_radioButtonDownloadLimit_toggled(bool on)
{
    ui->spinBoxDownloadLimit->setEnabled(on);
    ui->labelDownloadSpeed->setEnabled(on);
}

void PreferencesBandwidth::on_radioButtonUploadLimit_toggled(bool on)
{
    ui->spinBoxUploadLimit->setEnabled(on);
    ui->labelUploadSpeed->setEnabled(on);
}

void PreferencesBandwidth::saveUiValuesToPeskSettings()
{
    PeskSettings *s = m_settings;
    // With the limit off the stored value stays for the next time it is switched on.
    s->bandwidthLimitDownload = ui->radioButtonDownloadLimit->isChecked();
    if (s->bandwidthLimitDownload)
        s->bandwidthLimitDownloadValue = ui->spinBoxDownloadLimit->value();
    s->bandwidthLimitUpload = ui->radioButtonUploadLimit->isChecked();
    if (s->bandwidthLimitUpload)
        s->bandwidthLimitUploadValue = ui->spinBoxUploadLimit->value();

    if (ui->checkBoxAdvanced->isChecked()) {
        storeBufferSize(ui->lineEdit_ReceiveBuffer->text(), s->sftpReceiveBuffer);
        storeBufferSize(ui->lineEdit_SendBuffer->text(), s->sftpSendBuffer);
    }
}

void PreferencesBandwidth::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The form holds no sizes of its own: the fields keep what they show.
        const QString send = ui->lineEdit_SendBuffer->text();
        const QString receive = ui->lineEdit_ReceiveBuffer->text();
        ui->retranslateUi(this);
        ui->lineEdit_SendBuffer->setText(send);
        ui->lineEdit_ReceiveBuffer->setText(receive);
    }
    QWidget::changeEvent(event);
}

/*
 * Builds the error window from the job's title, message and ticket link, and turns its button
 * clicks into signals, so the receivers decide what a retry or a log upload means. Closing only
 * hides the window. Hiding ends in setVisible(), which frees the dialog once setDeleteWhenHidden()
 * was called.
 */
#include "errormessagedialog.h"

#include "ui_errormessagedialog.h"

ErrorMessageDialog::ErrorMessageDialog(QString title, QString message, QString ticketUrl,
                                       bool retryButton, QWidget *parent, bool hideLogCheckbox)
    : QDialog(parent)
    , ui(new Ui::ErrorMessageDialog)
    , m_ticketUrl(ticketUrl)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // Titles and messages carry job names and server texts: never read as markup.
    ui->labelTitle->setTextFormat(Qt::PlainText);
    QFont titleFont = ui->labelTitle->font();
    titleFont.setBold(true);
    ui->labelTitle->setFont(titleFont);
    ui->labelTitle->setText(title);
    ui->textMessage->setPlainText(message);
    setWindowTitle(title);

    if (!retryButton)
        ui->pushButtonRetry->hide();
    ui->pushButtonLogFiles->hide();
    if (hideLogCheckbox) {
        ui->checkboxLogFiles->hide();
        // Hiding is not enough: the ticket slot reads the box even when it is hidden, and a
        // checked one would upload the logs.
        ui->checkboxLogFiles->setChecked(false);
    }

    activateWindow();
    raise();
}

ErrorMessageDialog::~ErrorMessageDialog()
{
    delete ui;
}

void ErrorMessageDialog::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    if (!visible && m_deleteWhenHidden)
        deleteLater();
}

void ErrorMessageDialog::on_pushButtonRetry_clicked()
{
    // Emitted before hiding: if a receiver deletes the job, its destructor still finds the dialog
    // visible and marks it, and hide() then frees it.
    emit RetrySignal();
    hide();
}

void ErrorMessageDialog::on_pushButtonClose_clicked()
{
    hide();
}

void ErrorMessageDialog::on_pushButtonNetwork_clicked()
{
    emit OpenNetworkSettingsSignal();
}

void ErrorMessageDialog::on_pushButtonTicket_clicked()
{
    emit openLinkWithTokenSignal(m_ticketUrl);
    if (ui->checkboxLogFiles->isChecked())
        emit uploadLogFilesSignal();
}

void ErrorMessageDialog::on_pushButtonLogFiles_clicked()
{
    ui->pushButtonLogFiles->setEnabled(false);
    ui->pushButtonLogFiles->setText(tr("Log Files Sent"));
    emit uploadLogFilesSignal();
}

#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class ErrorMessageDialog;
}

// The error window of a job: retry, network settings, support ticket and, through the
// check box, the log upload. Created without a parent; Retry and Close only hide it,
// the job that shows it deletes it when it shows the next one.
class ErrorMessageDialog : public QDialog
{
    Q_OBJECT
public:
    ErrorMessageDialog(QString title, QString message, QString ticketUrl, bool retryButton,
                       QWidget *parent, bool hideLogCheckbox);
    ~ErrorMessageDialog() override;

    QString ticketUrl() const { return m_ticketUrl; }

    // For a dialog whose job is gone: free it once the user hides it.
    void setDeleteWhenHidden(bool on) { m_deleteWhenHidden = on; }
    void setVisible(bool visible) override;

signals:
    void OpenNetworkSettingsSignal();
    void RetrySignal();
    void openLinkWithTokenSignal(QString linkUrl);
    void uploadLogFilesSignal();

private slots:
    void on_pushButtonRetry_clicked();
    void on_pushButtonClose_clicked();
    void on_pushButtonNetwork_clicked();
    void on_pushButtonTicket_clicked();
    void on_pushButtonLogFiles_clicked();

private:
    Ui::ErrorMessageDialog *ui;
    QString m_ticketUrl;
    bool m_deleteWhenHidden = false;
};

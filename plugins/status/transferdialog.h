#pragma once

#include <QDialog>

class PeskSettings;
class QCloseEvent;

namespace Ui {
class TransferDialog;
}

// The small always-on-top window with the running uploads and downloads.
class TransferDialog : public QDialog
{
    Q_OBJECT
public:
    TransferDialog(PeskSettings *settings, QWidget *parent = nullptr);
    ~TransferDialog() override;

signals:
    // Every close; the tray sets its entry back.
    void dialogClosed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    PeskSettings *m_settings;
    Ui::TransferDialog *m_ui;
};

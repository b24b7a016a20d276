#include "transferdialog.h"
#include "ui_transferdialog.h"

#include <QCloseEvent>

TransferDialog::TransferDialog(PeskSettings *settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_ui(new Ui::TransferDialog)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
}

TransferDialog::~TransferDialog()
{
    delete m_ui;
}

void TransferDialog::closeEvent(QCloseEvent *event)
{
    emit dialogClosed();
    event->accept();
}

/*
 * Shows an installation's progress: percentages fill the bar, the start of installing turns it
 * into a busy bar, and the end of the copy or Cancel closes the window through finish(). Both ways
 * out update the shared settings before closing.
 */
#include "updatingpluginsprogress.h"

#include "pesksettings.h"
#include "ui_updatingpluginsprogress.h"

#include <QDebug>

UpdatingPluginsProgress::UpdatingPluginsProgress(PeskSettings *settings, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::UpdatingPluginsProgress)
    , m_settings(settings)
{
    ui->setupUi(this);
    raise();
    activateWindow();
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint
                   & ~Qt::WindowContextHelpButtonHint);
    ui->label->setText(tr("Downloading plugins..."));
}

UpdatingPluginsProgress::~UpdatingPluginsProgress()
{
    delete ui;
}

void UpdatingPluginsProgress::downloadProgressSlot(float percent)
{
    ui->progressBar->setValue(int(percent));
}

void UpdatingPluginsProgress::updateReadySlot()
{
    qDebug() << "28 progress updateReadySlot";
    ui->label->setText(tr("Installing Plugins..."));
    ui->progressBar->setMinimum(0);
    ui->progressBar->setMaximum(0);
}

void UpdatingPluginsProgress::copyReadySlot(int exitCode)
{
    qDebug() << "26 progress copyReadySlot " << exitCode;
    // Leaves the busy range of 0 to 0 first, in which the value 100 would be ignored.
    ui->progressBar->setMaximum(100);
    ui->progressBar->setValue(100);
    m_settings->reinstallPending = false;
    finish(QDialog::Accepted);
}

void UpdatingPluginsProgress::on_pushButtonCancel_clicked()
{
    m_settings->pluginUpdateCancelled = true;
    m_settings->updateDownloadRunning = false;
    emit updateAbortedSignal();
    finish(QDialog::Rejected);
}

void UpdatingPluginsProgress::reject()
{
}

void UpdatingPluginsProgress::finish(int result)
{
    // done() closes without passing through the empty reject(). Deletion waits for the event loop,
    // so the slot that called this can still return.
    done(result);
    deleteLater();
}

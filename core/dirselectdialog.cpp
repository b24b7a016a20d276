/*
 * Runs a self-deleting dialog whose timer acts for the user when nobody answers. The constructor
 * claims the job through its dirDialogOpen marker, so a second dialog for the same job stays
 * inactive. A button, a timer tick or closing the window leads to finish(), which stops the timer,
 * hides the dialog and schedules its deletion. The handlers first test m_done and m_active, and
 * look whether the job still exists before they use it.
 */
#include "dirselectdialog.h"

#include "peskproject.h"
#include "ui_dirselectdialog.h"

#include <QTimer>

DirSelectDialog::DirSelectDialog(PeskSettings *settings, PeskProject *job, bool restartAfterSelect,
                                 QWidget *parent, bool retryMode, int tickMs)
    : QDialog(parent)
    , settings(settings)
    , job(job)
{
    setObjectName(QStringLiteral("DirSelectDialog"));
    // An inactive dialog has neither ui nor timer. m_active stays false, which keeps the slots off
    // both until the deferred deletion.
    if (!job || job->dirDialogOpen) {
        // Nobody else owns an unused dialog.
        deleteLater();
        return;
    }
    m_active = true;
    job->dirDialogOpen = true;
    this->restartAfterSelect = restartAfterSelect;
    this->retryMode = retryMode;
    m_countdown = 120;

    ui = new Ui::DirSelectDialog;
    ui->setupUi(this);
    if (!retryMode)
        ui->pushButtonRetry->hide();
    else
        ui->labelMessage->setText(tr("Download of output files failed several times. \nMake sure you have write "
                                     "permissions in target directory"));
    ui->labelJobname->setText(job->name);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    show();
    activateWindow();
    raise();
    // Escape and the window's close button end in rejected(), so they count as Cancel and release
    // the marker too.
    connect(this, &QDialog::rejected, this, &DirSelectDialog::on_pushButtonCancel_clicked);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &DirSelectDialog::refreshTextSlot, Qt::UniqueConnection);
    m_timer->start(tickMs);
}

DirSelectDialog::~DirSelectDialog()
{
    delete ui;
}

bool DirSelectDialog::jobGone() const
{
    // The pointer turns null when the job object is destroyed; isDeleted covers a job marked as
    // deleted whose object still exists.
    return job.isNull() || job->isDeleted;
}

void DirSelectDialog::finish(bool clearDialogMarker)
{
    // Set first, because deleteLater() leaves the object alive until control returns to the event
    // loop, and a late click or tick must find it finished.
    m_done = true;
    if (m_timer)
        m_timer->stop();
    if (clearDialogMarker && job)
        job->dirDialogOpen = false;
    hide();
    deleteLater();
}

void DirSelectDialog::refreshTextSlot()
{
    if (m_done || !m_active)
        return;
    if (jobGone()) {
        finish(false);
        return;
    }
    const qint32 before = m_countdown;
    --m_countdown;
    // Counting from 120, tick n sees before = 121 - n. Tick 118 still shows 2 on the button, and
    // tick 119 sees 2 and acts.
    if (before < 3) {
        if (retryMode)
            job->restartDownloadSlot(true, true);
        else
            job->setDefaultDownloadPath(true);
        finish(true);
        return;
    }
    if (retryMode)
        ui->pushButtonRetry->setText(tr("Retry") + QStringLiteral(" (") + QString::number(m_countdown)
                                     + QStringLiteral(")"));
    else
        ui->pushButtonDefault->setText(tr("Default Dir") + QStringLiteral(" (") + QString::number(m_countdown)
                                       + QStringLiteral(")"));
}

void DirSelectDialog::on_pushButtonSelect_clicked()
{
    if (m_done || !m_active)
        return;
    // Stopped before the chooser is called, so that no tick can pick the default folder meanwhile.
    if (m_timer)
        m_timer->stop();
    if (jobGone()) {
        finish(false);
        return;
    }
    // A job that is downloading is restarted whatever the caller asked for.
    restartAfterSelect = job->isDownloading ? true : restartAfterSelect;
    // The directory chooser now owns the job's folder-dialog marker and clears it
    // when it closes.
    job->dirSelectSlot(restartAfterSelect);
    finish(false);
}

void DirSelectDialog::on_pushButtonDefault_clicked()
{
    if (m_done || !m_active)
        return;
    if (!jobGone()) {
        job->setDefaultDownloadPath(true);
        job->dirDialogOpen = false;
    }
    finish(false);
}

void DirSelectDialog::on_pushButtonRetry_clicked()
{
    if (m_done || !m_active)
        return;
    if (!jobGone()) {
        job->restartDownloadSlot(true, true);
        job->dirDialogOpen = false;
    }
    finish(false);
}

void DirSelectDialog::on_pushButtonCancel_clicked()
{
    if (m_done || !m_active)
        return;
    finish(true);
}

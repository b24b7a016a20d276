#pragma once

#include <QDialog>
#include <QPointer>

namespace Ui {
class DirSelectDialog;
}

class PeskProject;
class PeskSettings;
class QTimer;

// Asks for a job's download folder (or, in retry mode, whether to retry after repeated
// download failures) and acts by itself when its 120 s countdown runs out. Created
// without a parent and deletes itself when done. The job is held through QPointer:
// when the server deletes the job the dialog closes at its next tick.
class DirSelectDialog : public QDialog
{
    Q_OBJECT
public:
    // tickMs is the countdown step; only tests pass anything but 1000.
    DirSelectDialog(PeskSettings *settings, PeskProject *job, bool restartAfterSelect, QWidget *parent,
                    bool retryMode, int tickMs = 1000);
    ~DirSelectDialog() override;

    int countdown() const { return m_countdown; }
    bool isRetryMode() const { return retryMode; }
    // False when the job's folder dialog was open already: nothing is shown then.
    bool isActive() const { return m_active; }
    QTimer *countdownTimer() const { return m_timer; }

public slots:
    void refreshTextSlot();
    void on_pushButtonSelect_clicked();
    void on_pushButtonDefault_clicked();
    void on_pushButtonRetry_clicked();
    void on_pushButtonCancel_clicked();

private:
    // Stops the countdown and ends the dialog without running the Cancel handler again.
    void finish(bool clearDialogMarker);
    bool jobGone() const;

    Ui::DirSelectDialog *ui = nullptr;
    PeskSettings *settings;
    QPointer<PeskProject> job;
    QTimer *m_timer = nullptr;
    qint32 m_countdown = 120;
    bool restartAfterSelect = false;
    bool retryMode = false;
    bool m_active = false;
    bool m_done = false;
};

#pragma once

#include <QDialog>

class PeskSettings;

namespace Ui {
class UpdatingPluginsProgress;
}

// The modal window shown while the host plug-ins are downloaded and installed: the
// download percentage, then a busy bar once the archives are unpacked; it closes when
// the installer tool's run ends. Cancel gives up waiting for the update. It deletes
// itself when it closes.
class UpdatingPluginsProgress : public QDialog
{
    Q_OBJECT
public:
    UpdatingPluginsProgress(PeskSettings *settings, QWidget *parent = nullptr);
    ~UpdatingPluginsProgress() override;

public slots:
    void updateReadySlot();
    void copyReadySlot(int exitCode);
    void downloadProgressSlot(float percent);
    void on_pushButtonCancel_clicked();
    // Escape and the window manager's close do nothing: Cancel is the one way out, so
    // the window never disappears without its flags being set.
    void reject() override;

signals:
    void updateAbortedSignal();

private:
    void finish(int result);

    Ui::UpdatingPluginsProgress *ui;
    PeskSettings *m_settings;
};

#pragma once

#include <QDialog>
#include <QList>

class PeskSettings;
class QLabel;
class QTimer;

namespace Ui {
class DebugDialog;
}

// The developer's window (Settings/showDebugWindow): four times a second the store's
// connection, sync and transfer state and every job's flags with its queues. Reads only.
//
// The rows are labels named after their keys ("count", "useWebsocket" … "jobList").
class DebugDialog : public QDialog
{
    Q_OBJECT
public:
    // refreshIntervalMs: the refresh ("refreshTimer"); tests may slow it down.
    DebugDialog(PeskSettings *settings, QWidget *parent = nullptr, int refreshIntervalMs = 250);
    ~DebugDialog() override;

    // The job part of the window: "jobList:" and one block per job.
    static QString jobListing(const PeskSettings &settings);

public slots:
    void refreshValues();

private:
    PeskSettings *m_settings;
    Ui::DebugDialog *m_ui;
    QList<QLabel *> m_rows;
    QTimer *m_refreshTimer;
};

#pragma once

#include "optimizerlimits.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>

class PeskProject;
class PeskSettings;
class QLabel;
class QTimer;
class TransferTest;

namespace Ui {
class TransferOptimizerDialog;
}

// The transfer optimizer: measures TORVA, SFTP, HTTPS and FTPS in both directions with
// real test jobs against the farm's second data centre, marks the fastest method per
// direction and, on OK, writes that choice into the transfer flags. The user's own
// transfers are paused while it runs.
class TransferOptimizerDialog : public QDialog
{
    Q_OBJECT
public:
    TransferOptimizerDialog(PeskSettings *settings, QWidget *parent = nullptr,
                            const OptimizerLimits &limits = OptimizerLimits());
    ~TransferOptimizerDialog() override;

    void startTests();

    // The tests in their fixed order, and one by name.
    static QStringList testNames();
    TransferTest *test(const QString &name) const { return m_tests.value(name); }
    QString selectedUploadTest() const { return m_selectedUp; }
    QString selectedDownloadTest() const { return m_selectedDown; }
    QString fastestUploadTest() const { return m_fastestUp; }
    QString fastestDownloadTest() const { return m_fastestDown; }
    int beginCount() const { return m_beginCount; }

    // The passes and their tests.
    void beginTests();
    void startNextTest();
    void endTesting();
    void startUploadTest(QString name);
    void startDownloadTest(QString name);
    void setUploadMethod(QString name);
    void setDownloadMethod(QString name);
    void selectTransferMethod(QString type);
    void setLabelSelected(QLabel *label, QString type);
    void resetPaletteRadio(QString type);
    void setTestErrorState(QString type, int barValue);
    void sendTestResults(QString type, bool canConnect, bool errorUp, bool errorDown, int uploadRate,
                         int downloadRate);
    void cancelTests();
    void saveAndClose();

    // The test file, the test jobs and the user's transfers.
    bool createTestFile();
    void createUploadTestJob(QString test);
    void createDownloadTestJob(QString test);
    void pauseAllTransfers();
    void resumePausedTransfers();
    void cleanTestFiles();
    // <user folder>/tex/<name>; empty without a user folder.
    QString texFilePath(const QString &name) const;

public slots:
    void testFinishedSlot(QString type, bool hasError);
    void testFilePreparedSlot(bool result);
    void websocketTimeoutSlot();
    void closeAllWindowsSlot();
    void websocketFailedSlot();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void retryTimerSlot();
    // Escape and the window manager's close do nothing: Cancel is the one way out, so
    // the tests never go on unseen with the user's transfers paused.
    void reject() override;

signals:
    void downloadJobSignal();
    void uploadJobSignal();
    void saveTransferSettingsSignal();
    void cancelOptimizerSignal();

private:
    void saveFlags();
    void restoreFlags();
    void setOptimizerRunning(bool on);
    void startRetryTimer();
    TransferTest *prepareJob(const QString &test, PeskProject *job);
    void testJobEnded(PeskProject *job, const QString &type, bool hasError);
    void releaseJobCounts(PeskProject *job);
    void setStatus(const QString &text);
    void log(const QString &text, int level);
    void closeWindow();

    Ui::TransferOptimizerDialog *ui;
    PeskSettings *m_settings;
    OptimizerLimits m_limits;
    bool m_savedFlags[8] = {};
    QMap<QString, TransferTest *> m_tests;
    QString m_fastestUp;
    QString m_runnerUpUp;
    QString m_selectedUp;
    quint64 m_fastestRateUp = 0;
    QString m_fastestDown;
    QString m_runnerUpDown;
    QString m_selectedDown;
    quint64 m_fastestRateDown = 0;
    QPalette m_defaultPalette;
    QTimer *m_retryTimer = nullptr;
    bool m_cancelled = false;
    // The user's Cancel or a close-all: nothing may start a pass again.
    bool m_stopped = false;
    // This window set the store's optimizerRunning and has not cleared it.
    bool m_running = false;
    bool m_syncSwitchedOn = false;
    int m_retryCount = 0;
    int m_beginCount = 0;
    bool m_connectionInterrupted = false;
    bool m_atLeastOneError = false;
    bool m_testFilePrepared = false;
    bool m_closing = false;
    // Every test job this window made; they are never deleted.
    QList<QPointer<PeskProject>> m_testJobs;
};

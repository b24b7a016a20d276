/*
 * Measures eight test transfers, one for each method and direction, and selects the fastest for
 * upload and for download. startTests() resets a run and beginTests() starts a pass.
 * startNextTest() then creates one job at a time, whose end report comes back through
 * testJobEnded() and testFinishedSlot() to startNextTest(), until endTesting() reports or begins
 * another pass. Each test overwrites the transport flags in the shared settings, so these are
 * saved once per run and restored at its end or cancel; only OK applies the chosen methods. The
 * user's transfers are paused meanwhile, and the end of the tests, OK, Cancel and
 * closeAllWindowsSlot() resume them.
 */
#include "transferoptimizerdialog.h"

#include "peskproject.h"
#include "pesksettings.h"
#include "testfilewriter.h"
#include "transfertest.h"
#include "ui_transferoptimizerdialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

const char kStyleOrange[] = "QLabel { color : orange; }";
const char kStyleBlack[] = "QLabel { color : black; }";
const char kStyleRed[] = "QLabel { color : red; }";
const char kTestFileName[] = "quilmUploadTest250.dat";
const char kDownloadFileName[] = "test250.dat";

// The eight transfer flags in the order the window saves them.
bool PeskSettings::*const kFlags[8] = {
    &PeskSettings::useSftpUp,   &PeskSettings::useSftpDown,     &PeskSettings::useExpedatUp,
    &PeskSettings::useExpedatDown, &PeskSettings::useHttpsUp, &PeskSettings::useHttpsDown,
    &PeskSettings::ftpEncryptionUp, &PeskSettings::ftpEncryptionDown,
};

// The direction is read from the test's name: "SFTP_UP" is an upload, and a name without "_UP"
// counts as a download. The bare "_UP" and "_DOWN" that startTests() passes to resetPaletteRadio()
// work for the same reason.
bool isUpload(const QString &name)
{
    return name.contains(QLatin1String("_UP"));
}

QJsonObject testFileData()
{
    return QJsonObject{{QStringLiteral("test"), 100}};
}

// Sets one direction's transport for a test: FTP with encryption unless the name
// starts with another method.
void setMethod(PeskSettings *s, const QString &name, bool PeskSettings::*sftp, bool PeskSettings::*https,
               bool PeskSettings::*expedat, bool PeskSettings::*encryption)
{
    // The previous test's method may still be set, so all three are cleared before at most one is
    // switched on. "SFTP_UP" ends with only the sftp flag set; "FTPS_UP" matches no branch and
    // leaves all three off. Encryption is on for each of them.
    s->*https = false;
    s->*expedat = false;
    s->*sftp = false;
    s->*encryption = true;
    if (name.startsWith(QLatin1String("TORVA")))
        s->*expedat = true;
    else if (name.startsWith(QLatin1String("SFTP")))
        s->*sftp = true;
    else if (name.startsWith(QLatin1String("HTTPS")))
        s->*https = true;
}

} // namespace

TransferOptimizerDialog::TransferOptimizerDialog(PeskSettings *settings, QWidget *parent,
                                                 const OptimizerLimits &limits)
    : QDialog(parent)
    , ui(new Ui::TransferOptimizerDialog)
    , m_settings(settings)
    , m_limits(limits)
{
    // Registers the compiled-in resource by hand, which Qt needs when it is linked from a static
    // library. It comes before setupUi(), which may load from it, and the macro must not be used
    // inside a namespace.
    Q_INIT_RESOURCE(optimizer);
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("QuilmPesk Optimizer"));
    // With CustomizeWindowHint the title bar gets only what is listed, so there is no close button
    // and the user leaves through the window's own buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    m_retryTimer = new QTimer(this);
    // Single shot, so retryTimerSlot() decides after each wait whether another one follows.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &TransferOptimizerDialog::retryTimerSlot);
    m_defaultPalette = ui->label_torva_up->palette();

    for (const QString &name : testNames()) {
        auto *t = new TransferTest(name, this, m_limits);
        const QString row = name.toLower();
        // The widgets are found by names built from the test: "TORVA_UP" gives label_torva_up,
        // label_torva_up_speed and progressBar_torva_up. A new test needs these three in the form,
        // because the pointers are used later without a null check.
        t->nameLabel = findChild<QLabel *>(QStringLiteral("label_") + row);
        t->speedLabel = findChild<QLabel *>(QStringLiteral("label_") + row + QStringLiteral("_speed"));
        t->progressBar = findChild<QProgressBar *>(QStringLiteral("progressBar_") + row);
        m_tests.insert(name, t);
    }
}

TransferOptimizerDialog::~TransferOptimizerDialog()
{
    // Only this window's own run: an earlier window deleted later must not end the
    // run of the one that replaced it.
    if (m_running)
        setOptimizerRunning(false);
    m_retryTimer->stop();
    for (TransferTest *t : qAsConst(m_tests))
        t->tickTimer->stop();
    // The jobs are held as QPointer because one may be gone by now. Those still alive give their
    // counts back here, since their end report can no longer reach this window.
    for (const QPointer<PeskProject> &job : qAsConst(m_testJobs)) {
        if (job)
            releaseJobCounts(job);
    }
    qDeleteAll(m_tests);
    delete ui;
}

QStringList TransferOptimizerDialog::testNames()
{
    // This is the order in which the tests run, and it also settles ties between equal rates. FTPS
    // stands last because selectTransferMethod() takes it only when no other method of its
    // direction has succeeded before it.
    return {QStringLiteral("TORVA_UP"), QStringLiteral("TORVA_DOWN"), QStringLiteral("SFTP_UP"),
            QStringLiteral("SFTP_DOWN"), QStringLiteral("HTTPS_UP"),  QStringLiteral("HTTPS_DOWN"),
            QStringLiteral("FTPS_UP"),  QStringLiteral("FTPS_DOWN")};
}

void TransferOptimizerDialog::log(const QString &text, int level)
{
    m_settings->writeToLog(text, level);
}

void TransferOptimizerDialog::closeWindow()
{
    // close() on a visible QDialog ends in reject(), which this class ignores unless the flag is
    // set. Escape therefore does nothing, and the flag must hold for just this one call.
    m_closing = true;
    close();
    m_closing = false;
}

void TransferOptimizerDialog::reject()
{
    if (m_closing)
        QDialog::reject();
}

void TransferOptimizerDialog::setStatus(const QString &text)
{
    ui->label_success_message->setText(text);
}

void TransferOptimizerDialog::setOptimizerRunning(bool on)
{
    // The settings' flag is shared with the rest of the program, while m_running remembers that
    // this window set it. The destructor needs that difference.
    m_settings->transferTestRunning = on;
    m_running = on;
}

void TransferOptimizerDialog::startRetryTimer()
{
    // A wait that is already running is not restarted, so repeated connection reports cannot keep
    // pushing the retry back.
    if (!m_retryTimer->isActive())
        m_retryTimer->start(m_limits.retryMs);
}

void TransferOptimizerDialog::saveFlags()
{
    for (int i = 0; i < 8; ++i)
        m_savedFlags[i] = m_settings->*kFlags[i];
}

void TransferOptimizerDialog::restoreFlags()
{
    for (int i = 0; i < 8; ++i)
        m_settings->*kFlags[i] = m_savedFlags[i];
}

void TransferOptimizerDialog::startTests()
{
    m_beginCount = 0;
    m_connectionInterrupted = false;
    m_atLeastOneError = false;
    m_stopped = false;
    // The results hold for the whole run: a later pass repeats only the tests that
    // failed, so clearing them per pass would let a slow retry win and would leave a
    // direction whose tests all succeeded in the first pass without a choice at OK.
    m_fastestUp.clear();
    m_fastestDown.clear();
    m_fastestRateUp = 0;
    m_fastestRateDown = 0;
    // Saved once per run, not per pass: a later pass begins with the flags of the last test still
    // set, and saving those would lose the user's own choice.
    saveFlags();
    resetPaletteRadio(QStringLiteral("_UP"));
    resetPaletteRadio(QStringLiteral("_DOWN"));
    for (TransferTest *t : qAsConst(m_tests)) {
        t->waiting = true;
        t->error = false;
        t->progressBar->setValue(0);
        t->speedLabel->setText(QStringLiteral("..."));
        t->retryCount = 0;
    }
    // With a login the first pass starts at once. Otherwise retryTimerSlot() starts it after one
    // of its waits, as soon as it finds the client logged in.
    if (m_settings->websocketIsLoggedIn) {
        beginTests();
        return;
    }
    // Any request wakes the connection and logs the client in.
    emit m_settings->makeRequest(QStringLiteral("setUploadProgress"),
                                 QJsonObject{{QStringLiteral("scene"), QStringLiteral("connectiontest")},
                                             {QStringLiteral("progress"), QStringLiteral("0")}},
                                 nullptr, QStringLiteral("peskId"));
    m_retryTimer->start(m_limits.retryMs);
}

void TransferOptimizerDialog::beginTests()
{
    // The count is 0 to 9 for the first ten passes of a run. The eleventh call stops here, shows
    // the OK button and starts the count afresh.
    if (m_beginCount > 9) {
        setStatus(tr("Test started more than 10 times, close window if you want to restart the test."));
        ui->pushButton_2->show();
        m_beginCount = 0;
        return;
    }
    ++m_beginCount;
    setOptimizerRunning(true);
    pauseAllTransfers();
    createTestFile();
    ui->pushButton_2->hide();
    m_cancelled = false;
    setStatus(QString());
    // Once the server's files are reported ready, later passes go straight on. Before that,
    // testing waits for testFilePreparedSlot() to receive the result.
    if (m_testFilePrepared)
        testFilePreparedSlot(true);
    else
        emit m_settings->makeRequest(QStringLiteral("prepareTestFileLink"), testFileData(), nullptr, QString());
}

void TransferOptimizerDialog::testFilePreparedSlot(bool result)
{
    if (result)
        m_testFilePrepared = true;
    else
        setStatus(tr("Could not prepare test files on server. Please close window and try again."));
    startNextTest();
}

void TransferOptimizerDialog::startNextTest()
{
    // Ends the chain when a report or an event arrives after a cancel; beginTests() clears the
    // flag for the next pass.
    if (m_cancelled)
        return;
    TransferTest *chosen = nullptr;
    bool restartNeeded = false;
    for (const QString &name : testNames()) {
        TransferTest *t = m_tests.value(name);
        if (t->waiting) {
            chosen = t;
            break;
        }
        // A failed test is repeated at once, before the tests behind it in the order, while its
        // count is 0 or 1. Together with the first attempt that makes up to three tries in one
        // pass.
        if (t->error && t->retryCount <= 1) {
            t->waiting = true;
            t->retryCount += 1;
            chosen = t;
            break;
        }
        // The tries of this pass are used up. The test is only noted here and the search goes on,
        // so that the remaining tests still get their turn before another pass.
        if (t->error && (t->retryCount == 2 || t->retryCount == 3)) {
            t->waiting = false;
            restartNeeded = true;
        }
    }
    if (chosen) {
        // testFinishedSlot() sets the error mark but never clears it, so it has to be cleared
        // before the new try for a success to count.
        chosen->error = false;
        chosen->speedLabel->setStyleSheet(QLatin1String(kStyleBlack));
        chosen->progressBar->setValue(0);
        chosen->speedLabel->setText(QStringLiteral("..."));
        if (isUpload(chosen->name))
            startUploadTest(chosen->name);
        else
            startDownloadTest(chosen->name);
        return;
    }
    if (restartNeeded) {
        for (TransferTest *t : qAsConst(m_tests)) {
            // Each further pass gives a failed test one more try: its count goes from 2 to 3, then
            // from 3 to 4. At 4 neither this block nor the search above picks it again, and it
            // stays failed after five tries.
            if (t->error && t->retryCount <= 3) {
                t->waiting = true;
                t->retryCount += 1;
            }
        }
        startRetryTimer();
    }
    // Reached also when a restart is needed, because endTesting() is what begins the next pass.
    endTesting();
}

void TransferOptimizerDialog::startUploadTest(QString name)
{
    TransferTest *t = m_tests.value(name);
    // A cancel of an earlier run (a reconnect cancels every test) must not make this
    // run's failure count as a run cut by its budget.
    t->cancelled = false;
    // testFinishedSlot() takes a mean rate of 0 as the sign that no data moved, so the rate of an
    // earlier try must not survive into this one.
    t->meanRate = 0;
    t->sampleCount = 0;
    // The transport goes into the shared settings flags and must be there before uploadJobSignal()
    // announces the job. Two uploads tested side by side would overwrite each other's method.
    setUploadMethod(name);
    t->elapsedMs = m_limits.startMs;
    t->tickTimer->start();
    createUploadTestJob(name);
}

void TransferOptimizerDialog::startDownloadTest(QString name)
{
    TransferTest *t = m_tests.value(name);
    t->cancelled = false;
    t->elapsedMs = m_limits.startMs;
    t->tickTimer->start();
    t->meanRate = 0;
    t->sampleCount = 0;
    setDownloadMethod(name);
    createDownloadTestJob(name);
}

void TransferOptimizerDialog::setUploadMethod(QString name)
{
    setMethod(m_settings, name, &PeskSettings::useSftpUp, &PeskSettings::useHttpsUp, &PeskSettings::useExpedatUp,
              &PeskSettings::ftpEncryptionUp);
}

void TransferOptimizerDialog::setDownloadMethod(QString name)
{
    setMethod(m_settings, name, &PeskSettings::useSftpDown, &PeskSettings::useHttpsDown,
              &PeskSettings::useExpedatDown, &PeskSettings::ftpEncryptionDown);
}

void TransferOptimizerDialog::testJobEnded(PeskProject *job, const QString &type, bool hasError)
{
    // One end report per job; a job of an earlier run only gives its counts back.
    disconnect(job, &PeskProject::testFinishedSignal, this, nullptr);
    releaseJobCounts(job);
    TransferTest *t = m_tests.value(type);
    // A retry puts a new job into the test, so a late report from the old one stops here. Without
    // this check it would be booked as the result of the new try and start the next test beside
    // it.
    if (!t || t->job != job)
        return;
    testFinishedSlot(type, hasError);
}

void TransferOptimizerDialog::testFinishedSlot(QString type, bool hasError)
{
    TransferTest *t = m_tests.value(type);
    if (!t)
        return;
    // Without a measured rate the test counts as failed even if the job reported success. A
    // cancelled test with a rate of 0 therefore stays an error in the branches below.
    if (t->meanRate == 0) {
        setTestErrorState(type, 0);
        hasError = true;
    }
    t->waiting = false;
    t->tickTimer->stop();
    t->nameLabel->setStyleSheet(QLatin1String(kStyleBlack));
    repaint();

    if (t->cancelled && t->meanRate > 0) {
        // Cut by the time budget after data moved: the rate so far counts.
        t->cancelled = false;
        hasError = false;
    } else if (hasError) {
        m_atLeastOneError = true;
        t->error = true;
    }

    if (!hasError) {
        const bool up = isUpload(type);
        quint64 &fastestRate = up ? m_fastestRateUp : m_fastestRateDown;
        QString &fastest = up ? m_fastestUp : m_fastestDown;
        QString &runnerUp = up ? m_runnerUpUp : m_runnerUpDown;
        // Strictly greater: of equal rates the earlier test stays fastest.
        if (t->meanRate > fastestRate) {
            fastestRate = t->meanRate;
            // Both names must be set before selectTransferMethod(), which reads the runner-up. It
            // is the previous fastest, not the second best: with TORVA_UP at 500, SFTP_UP at 300
            // and HTTPS_UP at 800 it ends as TORVA_UP, but after the first two tests it is still
            // empty.
            runnerUp = fastest;
            fastest = type;
            selectTransferMethod(type);
        }
    }

    t->progressBar->setValue(100);
    if (hasError) {
        t->speedLabel->setText(tr("Error"));
        t->speedLabel->setStyleSheet(QLatin1String(kStyleRed));
    } else {
        t->speedLabel->setStyleSheet(QLatin1String(kStyleBlack));
    }

    if (m_cancelled) {
        // The cancel put the flags back already; since then the user may have chosen
        // other methods, which a late end must not undo.
        cleanTestFiles();
        return;
    }
    // Lets the window repaint between tests. Pending clicks are handled here too, so Cancel can
    // take effect before startNextTest() checks for it.
    QCoreApplication::processEvents();
    repaint();
    startNextTest();
}

void TransferOptimizerDialog::setTestErrorState(QString type, int barValue)
{
    TransferTest *t = m_tests.value(type);
    if (!t)
        return;
    t->error = true;
    t->progressBar->setValue(barValue);
    t->speedLabel->setText(QStringLiteral("..."));
    t->speedLabel->setStyleSheet(QLatin1String(kStyleBlack));
    t->nameLabel->setStyleSheet(QLatin1String(kStyleBlack));
}

void TransferOptimizerDialog::selectTransferMethod(QString type)
{
    // FTPS is chosen only as the first upload (download) method of the pass to succeed.
    if (type == QLatin1String("FTPS_UP")) {
        // testFinishedSlot() has just moved the earlier fastest upload into the runner-up, so a
        // filled one means another choice exists and is kept. With SFTP_UP at 100 and FTPS_UP at
        // 200 the recorded rate becomes 200, but SFTP_UP stays selected.
        if (m_runnerUpUp.isEmpty()) {
            setLabelSelected(ui->label_ftps_up, type);
            m_selectedUp = type;
        }
        return;
    }
    if (type == QLatin1String("FTPS_DOWN")) {
        if (m_runnerUpDown.isEmpty()) {
            setLabelSelected(ui->label_ftps_down, type);
            m_selectedDown = type;
        }
        return;
    }
    if (isUpload(type))
        m_selectedUp = type;
    else
        m_selectedDown = type;
    if (TransferTest *t = m_tests.value(type))
        setLabelSelected(t->nameLabel, type);
}

void TransferOptimizerDialog::setLabelSelected(QLabel *label, QString type)
{
    // Removes the star from all labels of this direction, this one included, so exactly one
    // carries it afterwards. The other direction keeps its mark.
    resetPaletteRadio(type);
    label->setText(label->text() + QLatin1Char('*'));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::green);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("text-color:green;"));
    label->setStyleSheet(QStringLiteral("QLabel { color : green; font-weight: bold}"));
}

void TransferOptimizerDialog::resetPaletteRadio(QString type)
{
    const QString direction = isUpload(type) ? QStringLiteral("_UP") : QStringLiteral("_DOWN");
    for (TransferTest *t : qAsConst(m_tests)) {
        if (!t->name.contains(direction))
            continue;
        t->nameLabel->setPalette(m_defaultPalette);
        t->nameLabel->setText(t->nameLabel->text().remove(QLatin1Char('*')));
        t->nameLabel->setStyleSheet(QStringLiteral("text-color:black;"));
        t->nameLabel->setStyleSheet(QLatin1String(kStyleBlack));
    }
}

void TransferOptimizerDialog::endTesting()
{
    if (m_connectionInterrupted) {
        m_connectionInterrupted = false;
        m_atLeastOneError = false;
        // When the retry timer is waiting, it will start the next pass itself; beginning one here
        // as well would start the tests twice.
        if (!m_retryTimer->isActive())
            beginTests();
        return;
    }
    // An error in this pass leads to another one, even when the failed test has no tries left.
    // That next pass then finds nothing to run, comes back here with the mark cleared and goes on
    // to the report.
    if (m_atLeastOneError) {
        m_connectionInterrupted = false;
        m_atLeastOneError = false;
        beginTests();
        return;
    }
    // The settings stay as before the run until the user confirms.
    restoreFlags();
    for (const QString &name : testNames()) {
        const TransferTest *t = m_tests.value(name);
        sendTestResults(name.section(QLatin1Char('_'), 0, 0), !t->error, t->error, t->error, qint32(t->meanRate),
                        qint32(t->meanRate));
    }
    setStatus(tr("Test complete. The fastest transfer methods have been selected. Click OK to confirm"));
    cleanTestFiles();
    ui->pushButton_2->show();
    resumePausedTransfers();
    if (m_settings->websocketIsLoggedIn)
        setOptimizerRunning(false);
}

void TransferOptimizerDialog::sendTestResults(QString type, bool canConnect, bool errorUp, bool errorDown,
                                              int uploadRate, int downloadRate)
{
    const QJsonObject data{{QStringLiteral("type"), type},          {QStringLiteral("canConnect"), canConnect},
                           {QStringLiteral("errorUp"), errorUp},     {QStringLiteral("errorDown"), errorDown},
                           {QStringLiteral("uploadRate"), uploadRate}, {QStringLiteral("downloadRate"), downloadRate}};
    emit m_settings->makeRequest(QStringLiteral("addTransferStats"), data, nullptr, QString());
}

void TransferOptimizerDialog::websocketTimeoutSlot()
{
    if (m_stopped)
        return;
    // Makes endTesting() begin another pass instead of presenting results measured over an
    // interrupted connection.
    m_connectionInterrupted = true;
    startRetryTimer();
}

void TransferOptimizerDialog::websocketFailedSlot()
{
    if (m_cancelled || m_stopped)
        return;
    startRetryTimer();
}

void TransferOptimizerDialog::retryTimerSlot()
{
    if (m_stopped)
        return;
    if (m_settings->websocketIsLoggedIn) {
        setStatus(QString());
        m_retryCount = 0;
        m_retryTimer->stop();
        // The cancel must come first: it ends a test still running from before the connection was
        // lost and sets m_cancelled, which beginTests() clears again. In the other order the new
        // pass would stop before its next test.
        cancelTests();
        beginTests();
        return;
    }
    m_retryCount += 1;
    // The timer is single shot, so it is armed again for as long as the login is missing. The
    // number of attempts is shown but not limited.
    m_retryTimer->start(m_limits.retryMs);
    setStatus(tr("Connection lost, retrying...(") + QString::number(m_retryCount) + QStringLiteral(")"));
}

void TransferOptimizerDialog::cancelTests()
{
    for (TransferTest *t : qAsConst(m_tests)) {
        t->cancelled = true;
        t->cancelTransfer();
        if (t->job) {
            // The job is marked as deleted and gives its counts back now. Its own end report may
            // still follow, which does no harm because releaseJobCounts() works only once per
            // count.
            t->job->setDeleted();
            releaseJobCounts(t->job);
        }
    }
    m_cancelled = true;
    restoreFlags();
    emit cancelOptimizerSignal();
    // Without a login the running flag stays set here. Cancel and closeAllWindowsSlot(), which end
    // the optimizer for good, clear it themselves.
    if (m_settings->websocketIsLoggedIn)
        setOptimizerRunning(false);
}

void TransferOptimizerDialog::on_pushButton_clicked()
{
    // Cancel ends the optimizer for good: no timer or connection slot starts it again,
    // and the user's downloads are not left waiting for a flag nobody clears.
    m_stopped = true;
    m_retryTimer->stop();
    cancelTests();
    resumePausedTransfers();
    setOptimizerRunning(false);
    closeWindow();
}

void TransferOptimizerDialog::on_pushButton_2_clicked()
{
    setOptimizerRunning(false);
    // Needed here as well, because the pass limit in beginTests() shows this button without
    // resuming the user's transfers.
    resumePausedTransfers();
    saveAndClose();
}

void TransferOptimizerDialog::saveAndClose()
{
    // m_fastestUp only tells whether an upload test succeeded; the method comes from m_selectedUp,
    // which can differ because FTPS does not replace an earlier choice. A direction without a
    // success keeps the flags it has.
    if (!m_fastestUp.isEmpty())
        setUploadMethod(m_selectedUp);
    if (!m_fastestDown.isEmpty())
        setDownloadMethod(m_selectedDown);
    setOptimizerRunning(false);
    // The chosen flags are stored before the signal, so its receivers already find the new methods
    // in the settings.
    m_settings->saveToIni();
    emit saveTransferSettingsSignal();
    closeWindow();
}

void TransferOptimizerDialog::closeAllWindowsSlot()
{
    m_stopped = true;
    m_retryTimer->stop();
    m_cancelled = true;
    cancelTests();
    resumePausedTransfers();
    m_retryTimer->stop();
    setOptimizerRunning(false);
    closeWindow();
}

// ---- The test file, the test jobs and the user's transfers ----

QString TransferOptimizerDialog::texFilePath(const QString &name) const
{
    const QString user = m_settings->userFolder();
    // An empty result lets callers recognise the missing user folder; otherwise they would work
    // with "/tex/" at the root of the disk.
    if (user.isEmpty())
        return QString();
    return user + QStringLiteral("/tex/") + name;
}

bool TransferOptimizerDialog::createTestFile()
{
    const QString path = texFilePath(QLatin1String(kTestFileName));
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A file of exactly the wanted size is reused, because writing it takes time. One left short
    // by a failed write has another size and is written again.
    if (info.isFile() && info.size() == m_limits.uploadSize)
        return true;
    // Opening a file for writing does not create its folder, so the path is made first.
    QDir().mkpath(info.absolutePath());
    return TestFileWriter::write(path, m_limits.uploadSize);
}

TransferTest *TransferOptimizerDialog::prepareJob(const QString &test, PeskProject *job)
{
    TransferTest *t = m_tests.value(test);
    job->serverNumber = 2;
    job->serverNumberUpload = 2;
    t->job = job;
    job->testType = test;
    connect(job, &PeskProject::downloadProgressSignal, m_settings, &PeskSettings::updateDownloadProgressSignal);
    job->isUnknown = false;
    job->isDownloading = true;
    job->downloadPath = m_settings->pluginFolder;
    job->localDownloadDir = m_settings->pluginDir;
    // Only this job's end: a job cut in an earlier pass may report after the next began.
    connect(job, &PeskProject::testFinishedSignal, this,
            [this, job](QString type, bool hasError) { testJobEnded(job, type, hasError); });
    // A retry replaces the test's job pointer, so this list is how the destructor still reaches
    // the jobs of earlier tries.
    m_testJobs << job;
    return t;
}

void TransferOptimizerDialog::createUploadTestJob(QString test)
{
    TransferTest *t = m_tests.value(test);
    t->nameLabel->setStyleSheet(QLatin1String(kStyleOrange));
    const QString copyName = QStringLiteral("quilmUploadTest250_") + test + QStringLiteral(".dat");
    const QString source = texFilePath(QLatin1String(kTestFileName));
    const QString copy = texFilePath(copyName);
    // QFile::copy() does not overwrite, and a copy left by an earlier try can be used again. Each
    // upload test has its own copy, named after the test.
    if (!copy.isEmpty() && !QFile::exists(copy))
        QFile::copy(source, copy);
    // One entry is a relative name and a size joined by a colon: SFTP_UP with a size of 1000 gives
    // "tex/quilmUploadTest250_SFTP_UP.dat:1000". The name holds no colon, so section() below
    // splits it back into exactly these two parts.
    const QStringList entries{QStringLiteral("tex/") + copyName + QLatin1Char(':') + QString::number(t->uploadSize)};

    auto *job = new PeskProject(m_settings, QStringLiteral("testUpload_") + test, QString(), nullptr);
    job->isUploadTest = true;
    prepareJob(test, job);
    job->isReadyForUpload = true;
    job->isLocal = true;
    job->isMarkedForUpload = true;
    connect(job, &PeskProject::uploadRateSignal, t, &TransferTest::uploadRateSlot);
    log(QStringLiteral("test downloadPath: ") + job->downloadPath, 0);
    log(QStringLiteral("test localDownloadDir: ") + job->localDownloadDir, 0);
    log(QStringLiteral("test pluginDir: ") + m_settings->pluginDir, 0);
    log(QStringLiteral("test pluginFolder: ") + m_settings->pluginFolder, 0);

    for (const QString &entry : entries) {
        UploadFile file;
        file.fileName = entry.section(QLatin1Char(':'), 0, 0);
        // Without a user folder the file cannot be opened and the test fails.
        file.localPath = copy;
        file.fileSize = t->uploadSize;
        job->uploadList << file;
        job->uploadBytesTotal += entry.section(QLatin1Char(':'), 1).toLongLong();
        log(QStringLiteral("UPLOADTESTFILELIST: ") + entry, 0);
    }
    job->uploadPriority = 99999;
    // uploadJobSignal() does not say which job it means, so the job has to be in the list, marked
    // and counted before the signal goes out.
    m_settings->jobList.append(job);
    log(QStringLiteral("++ appended testUploadJob"), 0);
    // Marked on the job, so the upload scheduler does not count it a second time and
    // the end or the deletion gives it back once.
    job->uploadCounted = true;
    m_settings->runningJobUploads += 1;
    emit uploadJobSignal();
    t->bytesDone = 0;
}

void TransferOptimizerDialog::createDownloadTestJob(QString test)
{
    TransferTest *t = m_tests.value(test);
    t->nameLabel->setStyleSheet(QLatin1String(kStyleOrange));
    const QStringList entries{QLatin1String(kDownloadFileName) + QLatin1Char(':') + QString::number(t->downloadSize)};

    auto *job = new PeskProject(m_settings, QStringLiteral("testDownload_") + test, QString(), nullptr);
    job->isDownloadTest = true;
    prepareJob(test, job);
    job->isUploaded = true;
    connect(job, &PeskProject::downloadRateSignal, t, &TransferTest::downloadRateSlot);

    for (const QString &entry : entries) {
        DownloadFile file;
        file.serverFile = entry.section(QLatin1Char(':'), 0, 0);
        file.fileSize = entry.section(QLatin1Char(':'), 1).toLongLong();
        job->downloadList.push_back(file);
        job->downloadBytesTotal += file.fileSize;
    }
    job->downloadPriority = 99999;
    m_settings->jobList.append(job);
    log(QStringLiteral("++ appended testDownloadJob"), 0);
    // The job's pass in runningJobDownloads: its end or its deletion gives it back.
    job->countDownloadPass();
    t->bytesDone = 0;
    emit downloadJobSignal();
}

void TransferOptimizerDialog::releaseJobCounts(PeskProject *job)
{
    // The end report, a cancel, the resuming of transfers and the destructor can all come here for
    // the same job. The mark makes sure that the shared counter drops only once; a second
    // decrement would free a place another upload still holds.
    if (job->uploadCounted) {
        job->uploadCounted = false;
        m_settings->runningJobUploads -= 1;
    }
    job->endDownloadPass();
}

void TransferOptimizerDialog::pauseAllTransfers()
{
    // Walks over a copy of the list, so a change to jobList during a pause call does not disturb
    // the loop.
    for (PeskProject *job : QList<PeskProject *>(m_settings->jobList)) {
        // The optimizer's own jobs are not the user's transfers.
        if (job->isDeleted || job->isDeletedLocal || job->isUploadTest || job->isDownloadTest)
            continue;
        // Transfers already paused are passed over. resumePausedTransfers() later goes by the
        // uploadPausedForTest and downloadPausedForTest marks, not by the paused state.
        if (job->isUploading && !job->isUploadPaused)
            job->setUploadPaused(true);
        if (job->isDownloading && !job->isDownloadPaused)
            job->setDownloadPaused(true);
    }
    // The jobs take rate reports only while syncing is on.
    if (!m_settings->syncActive) {
        m_settings->syncActive = true;
        m_syncSwitchedOn = true;
    }
}

void TransferOptimizerDialog::resumePausedTransfers()
{
    // Pausing, resuming or deleting a job may remove it or others, so the loops use a copy of
    // guarded pointers, which turn null when their job is destroyed.
    const QList<QPointer<PeskProject>> jobs(m_settings->jobList.cbegin(), m_settings->jobList.cend());
    for (const QPointer<PeskProject> &job : jobs) {
        if (!job || job->isDeleted || job->isDeletedLocal)
            continue;
        // The optimizer's own jobs are ended rather than resumed, and give back whatever they
        // still count.
        if (job->isUploadTest || job->isDownloadTest) {
            job->setUploadPaused(true);
            job->setDownloadPaused(true);
            job->setDeleted();
            releaseJobCounts(job);
            continue;
        }
        if (job->uploadPausedForTest) {
            job->uploadPausedSwitchSlot();
            job->uploadPausedForTest = false;
        }
        if (job && job->downloadPausedForTest) {
            job->downloadPausedSwitchSlot(false);
            job->downloadPausedForTest = false;
        }
    }
    // Goes on only if pauseAllTransfers() had to switch syncing on; if it was active before, the
    // resumed transfers simply keep running.
    if (!m_syncSwitchedOn)
        return;
    // Back to the stopped sync as the tray's "Stop syncing" leaves it.
    for (const QPointer<PeskProject> &job : jobs) {
        if (!job || job->isDeleted || job->isDeletedLocal)
            continue;
        if (job->isUploading) {
            job->setUploadPaused(false);
            job->isUploadPausedByStopSync = true;
        }
        if (job && job->isDownloading) {
            job->setDownloadPaused(false);
            job->isDownloadPausedByStopSync = true;
        }
    }
    m_settings->syncActive = false;
}

void TransferOptimizerDialog::cleanTestFiles()
{
    emit m_settings->makeRequest(QStringLiteral("deleteTestFileLink"), testFileData(), nullptr, QString());
    for (const QString &name : testNames()) {
        // Only upload tests have a copy of their own. The source file they are copied from is
        // kept, so that createTestFile() can reuse it in a later run.
        if (!isUpload(name))
            continue;
        const QString copy = texFilePath(QStringLiteral("quilmUploadTest250_") + name + QStringLiteral(".dat"));
        if (copy.isEmpty())
            continue;
        QFile::remove(copy);
        // The archive the upload plug-in sends instead of the file (all but plain FTP):
        // it removes those of other jobs after their upload, not a test job's.
        QFile::remove(copy + QStringLiteral(".zipstream"));
    }
    // The download tests' file and its resume marker would otherwise stay in the
    // plug-in folder for good.
    const QString downloaded = m_settings->pluginDir + QLatin1Char('/') + QLatin1String(kDownloadFileName);
    QFile::remove(downloaded);
    QFile::remove(downloaded + QStringLiteral(".dlstarted"));
}

// The transfer optimizer window against a scripted transfer side: the test file, the
// choice of the methods, retries and passes, Cancel and OK, and what a run leaves
// behind in the job list, the folders, the counters and the requests.
#include "optimizertestsupport.h"
#include "preferencessettings.h"
#include "testbytes.h"
#include "transferflagstext.h"
#include "transfertest.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace optimizertest;
using namespace prefstest;

namespace {

// "TORVA_UP=5,SFTP_UP=9/0": megabytes per second per test, "/" between runs.
QMap<QString, QList<quint64>> parseScript(const QString &text)
{
    QMap<QString, QList<quint64>> script;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char('='), 0, 0);
        for (const QString &rate : part.section(QLatin1Char('='), 1).split(QLatin1Char('/')))
            script[name] << quint64(rate.toDouble() * 1000000);
    }
    return script;
}

// The same flags as settings.ini holds them.
QString describeFile(const QString &path, const QString &direction)
{
    // The file is opened anew, so the flags come from what was saved and not from the settings
    // object in memory. The words are added in a fixed order because choice() compares this text
    // and that of describe() with the same expected string.
    auto ini = PeskSettings::openSettingsFile(path);
    QStringList parts;
    if (ini->value(QStringLiteral("Network/useSftp") + direction).toBool())
        parts << "sftp";
    if (ini->value(QStringLiteral("Network/ftpEncryption") + direction).toBool())
        parts << "tls";
    if (ini->value(QStringLiteral("Network/useHttps") + direction).toBool())
        parts << "https";
    if (ini->value(QStringLiteral("Network/useExpedat") + direction).toBool())
        parts << "expedat";
    return parts.join(QLatin1Char(','));
}

QPushButton *button(QWidget *window, const char *name)
{
    // findChild() searches the whole widget tree and gives null when no button has this name. The
    // callers use the result at once, so a renamed button crashes the test instead of failing a
    // check.
    return window->findChild<QPushButton *>(QLatin1String(name));
}

QString statusText(QWidget *window)
{
    return window->findChild<QLabel *>(QStringLiteral("label_success_message"))->text();
}

} // namespace

// QtTest runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the test of the same name. Every test builds its own Optimizer, so
// settings, folder and window start fresh each time. Transfers are scripted: startTests() hands a
// job to the side object, the job stays in its pending list until finish(), finishNext() or
// runAll() ends it, and that end makes the window go on to its next test.
class TestTransferOptimizer : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void testFile_data();
    void testFile();
    void testFileWithoutUserFolder();
    void choice_data();
    void choice();
    void testJobs();
    void failingTestIsRetriedAndReArmed();
    void eleventhPassIsRefused();
    void cancelRestoresAndStops();
    void lateEndKeepsTheUsersNewerChoice();
    void cancelWhileOfflineStaysCancelled_data();
    void cancelWhileOfflineStaysCancelled();
    void escapeDoesNotCloseARun();
    void lateEndOfACancelledJob();
    void aroundARun();
    void notLoggedIn();
    void retryTimerPollsUntilLoggedIn();
    void settingsPageLaunch();
    void settingsPageSecondPress();
};

void TestTransferOptimizer::form()
{
    Optimizer o;
    TransferOptimizerDialog *d = o.dialog.get();
    QCOMPARE(d->windowTitle(), QStringLiteral("QuilmPesk Optimizer"));
    // The mask includes the close button hint but the expected value does not, so the window must
    // have a title bar without a close button. The user then has to leave through Cancel or OK.
    QCOMPARE(d->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
             Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // This order is also the running order: testJobs() compares the started jobs with this list
    // and picks two of them by position.
    QCOMPARE(TransferOptimizerDialog::testNames(),
             (QStringList{"TORVA_UP", "TORVA_DOWN", "SFTP_UP", "SFTP_DOWN", "HTTPS_UP", "HTTPS_DOWN", "FTPS_UP",
                          "FTPS_DOWN"}));
    QVERIFY(!d->findChild<QLabel *>(QStringLiteral("label_4"))->pixmap(Qt::ReturnByValue).isNull());
    for (const QString &name : TransferOptimizerDialog::testNames()) {
        TransferTest *t = d->test(name);
        QVERIFY(t);
        // The widget names follow from the test name: SFTP_UP leads to label_sftp_up,
        // label_sftp_up_speed and progressBar_sftp_up. A test added without such widgets in the
        // form fails here.
        const QString row = name.toLower();
        QCOMPARE(t->nameLabel, d->findChild<QLabel *>(QStringLiteral("label_") + row));
        QCOMPARE(t->speedLabel, d->findChild<QLabel *>(QStringLiteral("label_") + row + QStringLiteral("_speed")));
        QCOMPARE(t->progressBar, d->findChild<QProgressBar *>(QStringLiteral("progressBar_") + row));
        // The comparisons above also hold when both sides are null, so the pointers need a check
        // of their own before the text is read.
        QVERIFY(t->nameLabel && t->speedLabel && t->progressBar);
        QCOMPARE(t->speedLabel->text(), QStringLiteral("..."));
    }
    QCOMPARE(d->test("SFTP_DOWN")->nameLabel->text(), QStringLiteral("SFTP download:"));
}

void TestTransferOptimizer::testFile_data()
{
    QTest::addColumn<QByteArray>("before"); // "-": no file
    QTest::addColumn<bool>("kept");
    QTest::newRow("missing: written") << QByteArray("-") << false;
    QTest::newRow("right size: kept") << QByteArray(7000, 'x') << true;
    // The sizes one byte either side of 7000 show that the exact size decides, not a minimum.
    QTest::newRow("too short: rewritten") << QByteArray(6999, 'x') << false;
    QTest::newRow("too long: rewritten") << QByteArray(7001, 'x') << false;
    QTest::newRow("empty: rewritten") << QByteArray() << false;
}

void TestTransferOptimizer::testFile()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, kept);
    Optimizer o;
    const QString path = o.store.userFilePath(QStringLiteral("tex/quilmUploadTest250.dat"));
    // The dash leaves the file out altogether, while an empty array creates a file of no bytes.
    // These are two separate rows, since a check for existence alone would treat them differently.
    if (before != "-")
        QVERIFY(TestBytes::writeFile(path, before));

    QVERIFY(o.dialog->createTestFile());
    const QByteArray content = TestBytes::readFile(path);
    QCOMPARE(content.size(), 7000);
    // A kept file still holds its x bytes, so the checks for digits below do not apply to it.
    if (kept) {
        QCOMPARE(content, before);
        return;
    }
    // The 7000 bytes are read as 1000 groups of seven digits with no separator between them.
    QSet<QByteArray> numbers;
    for (int at = 0; at < content.size(); at += 7) {
        const QByteArray group = content.mid(at, 7);
        // Each character is checked before the conversion because toInt() also accepts a sign or
        // surrounding blanks, which would let a malformed group pass.
        for (char c : group)
            QVERIFY2(c >= '0' && c <= '9', group.constData());
        const int n = group.toInt();
        // The lower bound rules out a leading zero, so each number fills its seven places without
        // padding.
        QVERIFY2(n >= 1000000 && n <= 9999999, group.constData());
        numbers << group;
    }
    // A thousand draws from nine million values rarely meet, so well over 900 distinct ones are
    // expected. The margin keeps chance repeats from failing the test, while a constant or a short
    // cycle still does.
    QVERIFY2(numbers.size() > 900, "numbers of a random generator");
}

void TestTransferOptimizer::testFileWithoutUserFolder()
{
    // The first name climbs out of the user's folder and the second is empty. Both must make
    // createTestFile() refuse instead of writing somewhere else.
    for (const QString &user : {QStringLiteral("../outside"), QString()}) {
        Optimizer o;
        o.settings().username = user;
        // With the projects folder cleared as well, what could remain of the path is its relative
        // part. The last check therefore looks for that path in the working directory.
        if (user.isEmpty())
            o.settings().localProjectsFolder.clear();
        QVERIFY(!o.dialog->createTestFile());
        QVERIFY(!QFile::exists(o.store.folder.filePath(QStringLiteral("projects/outside"))));
        QVERIFY(!QFile::exists(QStringLiteral("tex/quilmUploadTest250.dat")));
    }
}

void TestTransferOptimizer::choice_data()
{
    // Tests that a script does not name still succeed, all at one equal rate, so an unscripted
    // direction ends with its first test, TORVA. Selected and fastest are separate columns because
    // a faster FTPS does not displace a method that already succeeded: in the first row FTPS
    // uploads at 12 and is the fastest, yet SFTP at 9 is selected.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("selectedUp");
    QTest::addColumn<QString>("fastestUp");
    QTest::addColumn<QString>("selectedDown");
    QTest::addColumn<QString>("flagsUp");   // after OK
    QTest::addColumn<QString>("flagsDown"); // after OK

    // Before every run: uploads over HTTPS, downloads over SFTP without FTP encryption.
    QTest::newRow("SFTP is faster than TORVA and HTTPS; FTPS only on record")
        << "TORVA_UP=5,SFTP_UP=9,HTTPS_UP=7,FTPS_UP=12" << "SFTP_UP" << "FTPS_UP" << "TORVA_DOWN" << "sftp,tls"
        << "tls,expedat";
    QTest::newRow("only FTPS downloads: plain FTP with encryption")
        << "TORVA_DOWN=0,SFTP_DOWN=0,HTTPS_DOWN=0,FTPS_DOWN=3" << "TORVA_UP" << "TORVA_UP" << "FTPS_DOWN"
        << "tls,expedat" << "tls";
    QTest::newRow("equal rates keep the earlier test")
        << "TORVA_UP=4,SFTP_UP=4,HTTPS_UP=4,FTPS_UP=4,HTTPS_DOWN=8,FTPS_DOWN=8" << "TORVA_UP" << "TORVA_UP"
        << "HTTPS_DOWN" << "tls,expedat" << "tls,https";
    QTest::newRow("FTPS first to succeed is selected")
        << "TORVA_UP=0,SFTP_UP=0,HTTPS_UP=0,FTPS_UP=2,SFTP_DOWN=5" << "FTPS_UP" << "FTPS_UP" << "SFTP_DOWN"
        << "tls" << "sftp,tls";
    // The three zeros use up the three runs in a row of the first pass, so the 3 comes in the
    // re-armed pass, after HTTPS has already reached 7. A late success must be compared with the
    // earlier results and not simply replace them.
    QTest::newRow("a slower method that succeeds in a later pass does not win")
        << "TORVA_UP=5,SFTP_UP=0/0/0/3,HTTPS_UP=7" << "HTTPS_UP" << "HTTPS_UP" << "TORVA_DOWN" << "tls,https"
        << "tls,expedat";
    // The selected download stays empty here, and OK must then write the upload choice alone:
    // "sftp" is the download flag from before the run.
    QTest::newRow("no download succeeds: download flags stay")
        << "TORVA_DOWN=0,SFTP_DOWN=0,HTTPS_DOWN=0,FTPS_DOWN=0,HTTPS_UP=3" << "HTTPS_UP" << "HTTPS_UP" << ""
        << "tls,https" << "sftp";
}

void TestTransferOptimizer::choice()
{
    QFETCH(QString, script);
    QFETCH(QString, selectedUp);
    QFETCH(QString, fastestUp);
    QFETCH(QString, selectedDown);
    QFETCH(QString, flagsUp);
    QFETCH(QString, flagsDown);

    Optimizer o;
    PeskSettings &s = o.settings();
    // Neither starting value contains "tls", while the flags of all four methods do. Flags left
    // behind by a test can therefore not be mistaken for the restored ones.
    setFlags(s, kUp, QStringLiteral("https"));
    setFlags(s, kDown, QStringLiteral("sftp"));
    o.side->script = parseScript(script);
    QSignalSpy saved(o.dialog.get(), &TransferOptimizerDialog::saveTransferSettingsSignal);

    o.dialog->startTests();
    QVERIFY(o.side->runAll());
    QCOMPARE(o.dialog->selectedUploadTest(), selectedUp);
    QCOMPARE(o.dialog->fastestUploadTest(), fastestUp);
    QCOMPARE(o.dialog->selectedDownloadTest(), selectedDown);
    QCOMPARE(statusText(o.dialog.get()),
             QStringLiteral("Test complete. The fastest transfer methods have been selected. Click OK to confirm"));
    // Until OK the flags are the ones from before the run.
    QCOMPARE(describe(s, kUp), QStringLiteral("https"));
    QCOMPARE(describe(s, kDown), QStringLiteral("sftp"));
    // One mark per direction, on the selected method.
    for (const QString &name : TransferOptimizerDialog::testNames()) {
        // When no download succeeded, selectedDown is empty and matches no test name, so one mark
        // on the upload side is all that is expected.
        const bool marked = name == selectedUp || name == selectedDown;
        QCOMPARE(o.dialog->test(name)->nameLabel->text().endsWith(QLatin1Char('*')), marked);
    }

    // isHidden() reads the button's own state. isVisible() would also depend on the window being
    // on screen, and this test does not show it.
    QVERIFY(!button(o.dialog.get(), "pushButton_2")->isHidden());
    button(o.dialog.get(), "pushButton_2")->click();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(describe(s, kUp), flagsUp);
    QCOMPARE(describe(s, kDown), flagsDown);
    const QString ini = o.store.folder.filePath(QStringLiteral("settings.ini"));
    // Memory and file are both checked: OK has to change the running settings and save them as
    // well.
    QCOMPARE(describeFile(ini, QStringLiteral("Up")), flagsUp);
    QCOMPARE(describeFile(ini, QStringLiteral("Down")), flagsDown);
    QVERIFY(!s.transferTestRunning);
}

void TestTransferOptimizer::testJobs()
{
    Optimizer o;
    PeskSettings &s = o.settings();
    QList<PeskProject *> jobs;
    QStringList flagsSeen;
    // The flags are read at the moment a job starts because the next test overwrites them. After
    // the run they could no longer be seen.
    o.side->onStart = [&](PeskProject *job) {
        jobs << job;
        flagsSeen << describe(s, job->isUploadTest ? kUp : kDown);
    };
    o.dialog->startTests();
    QVERIFY(o.side->runAll());
    QCOMPARE(o.side->started, TransferOptimizerDialog::testNames());
    // Each test runs with its method set just before its job is handed out.
    QCOMPARE(flagsSeen, (QStringList{"tls,expedat", "tls,expedat", "sftp,tls", "sftp,tls", "tls,https", "tls,https",
                                     "tls", "tls"}));

    // Positions 2 and 3 are SFTP_UP and SFTP_DOWN in the order of testNames(). The pointers can
    // still be used after the run because the jobs stay in the job list.
    PeskProject *up = jobs.at(2);
    QCOMPARE(up->name, QStringLiteral("testUpload_SFTP_UP"));
    QCOMPARE(up->testType, QStringLiteral("SFTP_UP"));
    QCOMPARE(up->uploadPriority, -1); // set to 99999, then uploaded
    QCOMPARE(up->serverNumber, 2);
    QCOMPARE(up->serverNumberUpload, 2);
    QCOMPARE(up->uploadList.size(), 1);
    // Each upload test sends a copy carrying its own name, not the shared quilmUploadTest250.dat,
    // so the file name tells which method sent it.
    QCOMPARE(up->uploadList.first().fileName, QStringLiteral("tex/quilmUploadTest250_SFTP_UP.dat"));
    QCOMPARE(up->uploadList.first().fileSize, qint64(7000));
    QCOMPARE(up->uploadBytesTotal, qint64(7000));
    QCOMPARE(up->localDownloadDir, s.pluginDir);

    PeskProject *down = jobs.at(3);
    QCOMPARE(down->name, QStringLiteral("testDownload_SFTP_DOWN"));
    QVERIFY(down->isDownloadTest);
    QCOMPARE(down->downloadPriority, 99999);
    QCOMPARE(down->downloadPath, s.pluginFolder);
    QCOMPARE(down->localDownloadDir, s.pluginDir);
    QCOMPARE(down->downloadList.size(), size_t(1));
    QCOMPARE(down->downloadList.front().serverFile, QStringLiteral("test250.dat"));
    QCOMPARE(down->downloadList.front().fileSize, qint64(7000));

    // Never deleted: paused and marked deleted in the job list.
    QCOMPARE(o.testJobs(), jobs);
    for (PeskProject *job : jobs)
        QVERIFY(job->isDeleted && job->isUploadPaused && job->isDownloadPaused);
}

void TestTransferOptimizer::failingTestIsRetriedAndReArmed()
{
    Optimizer o;
    QList<int> retries;
    o.side->onStart = [&](PeskProject *job) {
        // Jobs of the other tests pass through here too. The filter keeps the list to the retry
        // count that TORVA_UP has at each of its starts.
        if (job->testType == QLatin1String("TORVA_UP"))
            retries << o.dialog->test(job->testType)->retryCount;
    };
    // A single 0 holds for all later runs too: the five starts expected below fail one after the
    // other.
    o.side->script = parseScript(QStringLiteral("TORVA_UP=0"));
    o.dialog->startTests();
    QVERIFY(o.side->runAll());
    // Three runs in a row, then two re-armed passes; the others are not repeated.
    QCOMPARE(retries, (QList<int>{0, 1, 2, 3, 4}));
    QCOMPARE(o.side->started.count(QStringLiteral("SFTP_UP")), 1);
    QCOMPARE(o.side->started.count(QStringLiteral("TORVA_DOWN")), 1);
    QCOMPARE(o.dialog->test("TORVA_UP")->speedLabel->text(), QStringLiteral("Error"));
    QCOMPARE(o.dialog->test("TORVA_UP")->progressBar->value(), 100);
    const QStringList stats = o.requestsOf(QStringLiteral("addTransferStats"));
    // One report per test, eight in all, although TORVA_UP ran five times: repeated runs add no
    // reports.
    QCOMPARE(stats.size(), 8);
    // The reports come in pairs per method, so the first belongs to TORVA and index 2 is the first
    // for SFTP. The failed upload gives TORVA zero rates and error marks in both directions.
    QCOMPARE(stats.first(), QStringLiteral("{\"canConnect\":false,\"downloadRate\":0,\"errorDown\":true,"
                                           "\"errorUp\":true,\"type\":\"TORVA\",\"uploadRate\":0}"));
    QCOMPARE(stats.at(2), QStringLiteral("{\"canConnect\":true,\"downloadRate\":1000,\"errorDown\":false,"
                                         "\"errorUp\":false,\"type\":\"SFTP\",\"uploadRate\":1000}"));
}

void TestTransferOptimizer::eleventhPassIsRefused()
{
    Optimizer o;
    // This is the first pass, so the loop below starts at 2 and ends with the tenth, the last one
    // allowed.
    o.dialog->startTests();
    // Each reconnect while logged in cancels the running test and begins a new pass.
    for (int pass = 2; pass <= 10; ++pass) {
        o.dialog->retryTimerSlot();
        QCOMPARE(o.dialog->beginCount(), pass);
    }
    // The OK button is still hidden after ten passes, which shows that the refusal below is what
    // brings it out.
    QVERIFY(button(o.dialog.get(), "pushButton_2")->isHidden());
    o.dialog->retryTimerSlot();
    QCOMPARE(statusText(o.dialog.get()),
             QStringLiteral("Test started more than 10 times, close window if you want to restart the test."));
    QVERIFY(!button(o.dialog.get(), "pushButton_2")->isHidden());
    // The refusal sets the counter back to 0 instead of leaving it at the limit.
    QCOMPARE(o.dialog->beginCount(), 0);
    // Prepared once for the window's life.
    QCOMPARE(o.requestsOf(QStringLiteral("prepareTestFileLink")).size(), 1);
}

void TestTransferOptimizer::cancelRestoresAndStops()
{
    Optimizer o;
    PeskSettings &s = o.settings();
    setFlags(s, kUp, QStringLiteral("https"));
    setFlags(s, kDown, QStringLiteral("sftp,tls"));
    // This job stands for a transfer of the user that is under way when the run begins. It has to
    // be paused for the tests and released afterwards.
    PeskProject *user = o.store.addJob(QStringLiteral("shot"));
    user->isUploading = true;
    o.side->script = parseScript(QStringLiteral("TORVA_UP=5"));
    QSignalSpy cancelled(o.dialog.get(), &TransferOptimizerDialog::cancelOptimizerSignal);

    o.dialog->startTests();
    // One upload result is already on record when Cancel comes, so the test shows that a partial
    // result is not applied either.
    o.side->finishNext(5000000);
    QCOMPARE(o.side->pending.size(), 1);
    PeskProject *running = o.side->pending.first();
    QCOMPARE(running->testType, QStringLiteral("TORVA_DOWN"));
    // The second flag marks the pause as the optimizer's own. It lets the end of the run release
    // this job without touching those the user paused, as aroundARun() checks.
    QVERIFY(user->isUploadPaused && user->uploadPausedForTest);
    QVERIFY(s.transferTestRunning);

    // In this window pushButton is Cancel and pushButton_2 is OK.
    button(o.dialog.get(), "pushButton")->click();
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(running->isDeleted && running->isUploadPaused && running->isDownloadPaused);
    QCOMPARE(describe(s, kUp), QStringLiteral("https"));
    QCOMPARE(describe(s, kDown), QStringLiteral("sftp,tls"));
    QVERIFY2(!user->isUploadPaused && !user->uploadPausedForTest, "the user's upload resumes");
    QVERIFY(!s.transferTestRunning);
    // Cancel restores the flags in memory and saves nothing, so a settings file that did not exist
    // before must still be absent.
    QVERIFY(!QFile::exists(o.store.folder.filePath(QStringLiteral("settings.ini"))));
    // The cancelled download gives its place in the counter back at once. Its late end below must
    // not count down a second time, which would take the counter below zero.
    QCOMPARE(s.runningJobDownloads, 0);

    // The paused job still reports its end: nothing starts again.
    o.side->finish(running, 0);
    QVERIFY(o.side->pending.isEmpty());
    // The two starts are TORVA_UP and TORVA_DOWN. A third would mean that the late end had moved
    // the cancelled run on.
    QCOMPARE(o.side->started.size(), 2);
    QCOMPARE(describe(s, kDown), QStringLiteral("sftp,tls"));
    QCOMPARE(s.runningJobUploads, 0);
    QCOMPARE(s.runningJobDownloads, 0);
}

void TestTransferOptimizer::lateEndKeepsTheUsersNewerChoice()
{
    Optimizer o;
    PeskSettings &s = o.settings();
    // The starting flags, those of the running test and those chosen later all differ, so each
    // check below tells which of the three is in force.
    setFlags(s, kUp, QStringLiteral("tls"));
    setFlags(s, kDown, QStringLiteral("tls"));
    o.dialog->startTests();
    PeskProject *running = o.side->pending.first();
    QCOMPARE(running->testType, QStringLiteral("TORVA_UP"));
    QCOMPARE(describe(s, kUp), QStringLiteral("tls,expedat")); // the test's method
    button(o.dialog.get(), "pushButton")->click();
    QCOMPARE(describe(s, kUp), QStringLiteral("tls"));

    // The user chooses other methods and saves, before the cancelled job ends.
    setFlags(s, kUp, QStringLiteral("sftp"));
    setFlags(s, kDown, QStringLiteral("https"));
    s.saveToIni();
    o.side->finish(running, 5000000);
    QCOMPARE(describe(s, kUp), QStringLiteral("sftp"));
    QCOMPARE(describe(s, kDown), QStringLiteral("https"));
    // Saving again after the late end matters: flags wrongly put back in memory would reach the
    // file with this call, and the checks on the reopened file would find them.
    s.saveToIni();
    auto ini = PeskSettings::openSettingsFile();
    QVERIFY(ini->value(QStringLiteral("Network/useSftpUp")).toBool());
    QVERIFY(ini->value(QStringLiteral("Network/useHttpsDown")).toBool());
    QVERIFY(!ini->value(QStringLiteral("Network/useSftpDown")).toBool());
}

void TestTransferOptimizer::cancelWhileOfflineStaysCancelled_data()
{
    QTest::addColumn<bool>("closeAll");
    // Both rows must lead to the same state, since either way of closing has to end the run for
    // good.
    QTest::newRow("the user's Cancel") << false;
    QTest::newRow("the client closes all windows") << true;
}

void TestTransferOptimizer::cancelWhileOfflineStaysCancelled()
{
    QFETCH(bool, closeAll);
    OptimizerLimits limits = Optimizer::smallLimits();
    // At 30 ms the retry timer can expire several times within the 100 ms wait at the end, so a
    // timer left running would show itself.
    limits.retryMs = 30;
    Optimizer o(limits);
    PeskSettings &s = o.settings();
    s.websocketIsLoggedIn = false;
    o.dialog->startTests();
    // Starting while offline does not count as a pass. The window only waits for the login.
    QCOMPARE(o.dialog->beginCount(), 0);
    // Logged in during a test, then the connection drops and comes back.
    s.websocketIsLoggedIn = true;
    // This wait runs the event loop, which the retry timer needs in order to expire, notice the
    // login and start the first test.
    QTRY_VERIFY(!o.side->pending.isEmpty());
    s.websocketIsLoggedIn = false;
    o.dialog->websocketTimeoutSlot();
    // A lost connection alone does not end the run, so the flag must still be set before the
    // window is closed.
    QVERIFY(s.transferTestRunning);

    PeskProject *running = o.side->pending.first();
    if (closeAll)
        o.dialog->closeAllWindowsSlot();
    else
        button(o.dialog.get(), "pushButton")->click();
    QVERIFY2(!s.transferTestRunning, "cleared while offline too");
    QVERIFY(running->isDeleted && running->isUploadPaused);
    // The number of requests so far is the baseline: a pass begun after the cancel could ask for
    // the test file again and raise it.
    const int begun = o.requests.count(QStringLiteral("prepareTestFileLink"));
    s.websocketIsLoggedIn = true;
    // The next three calls and the wait go through the ways a run could come back: both connection
    // slots, the retry slot called directly, and a timer that is still active.
    o.dialog->websocketTimeoutSlot();
    o.dialog->websocketFailedSlot();
    o.dialog->retryTimerSlot();
    QTest::qWait(100);
    QCOMPARE(o.requests.count(QStringLiteral("prepareTestFileLink")), begun);
    QCOMPARE(o.side->started.size(), 1);
    QVERIFY(!s.transferTestRunning);
}

void TestTransferOptimizer::escapeDoesNotCloseARun()
{
    Optimizer o;
    TransferOptimizerDialog *window = o.dialog.get();
    // The window has to be on screen because the checks below use isVisible().
    window->show();
    window->startTests();
    // Escape makes a QDialog reject itself and close() sends it a close event. These are two
    // separate paths, and the window has to withstand both while a run is active.
    QTest::keyClick(window, Qt::Key_Escape);
    window->close();
    QVERIFY2(window->isVisible(), "only Cancel ends a run");
    QVERIFY(o.settings().transferTestRunning);

    button(window, "pushButton")->click();
    QVERIFY(!window->isVisible());
    QVERIFY(!o.settings().transferTestRunning);
}

void TestTransferOptimizer::lateEndOfACancelledJob()
{
    Optimizer o;
    o.dialog->startTests();
    PeskProject *first = o.side->pending.first();
    // A reconnect while the first test runs: it is cancelled and runs again in a new pass.
    o.dialog->retryTimerSlot();
    // The cancelled job stays pending until it reports its end, so it stands beside its
    // replacement for the same test.
    QCOMPARE(o.side->pending.size(), 2);
    PeskProject *again = o.side->pending.last();
    QCOMPARE(again->testType, QStringLiteral("TORVA_UP"));
    QVERIFY(first->isDeleted);

    // Both jobs belong to TORVA_UP, so the window has to tell them apart by the job and not by the
    // test name. Taken for the current run, this 0 would count as a failure and start a third job
    // here.
    o.side->finish(first, 0);
    QCOMPARE(o.side->pending.size(), 1);
    QCOMPARE(o.side->started.size(), 2);
    QVERIFY(o.dialog->test("TORVA_UP")->waiting);
    QVERIFY(o.settings().transferTestRunning);

    // The new run moves data, then fails: a failure, whatever the earlier cancel.
    PeskProject *job = o.side->pending.first();
    job->uploadRateSlot(0, 5000, 1000);
    job->uploadRateSlot(0, 5000, 1000);
    job->uploadError = true;
    // The end is played by hand here instead of through finish(), so the job must also be taken
    // off the list by hand. Otherwise first() below would still return it, and runAll() would end
    // it a second time.
    o.side->pending.removeAll(job);
    job->setUploaded();
    // Judged failed, it runs again at once as its first retry.
    QCOMPARE(o.side->pending.first()->testType, QStringLiteral("TORVA_UP"));
    QCOMPARE(o.dialog->test("TORVA_UP")->retryCount, 1);

    QVERIFY(o.side->runAll());
    // The three starts are the cancelled one, the one of the new pass and its first retry.
    QCOMPARE(o.side->started.count(QStringLiteral("TORVA_UP")), 3);
    QCOMPARE(o.requestsOf(QStringLiteral("addTransferStats")).size(), 8);
    // Zero shows that each start was matched by one count down, also for the job that was
    // cancelled first and ended later.
    QCOMPARE(o.settings().runningJobUploads, 0);
    QCOMPARE(o.settings().runningJobDownloads, 0);
}

void TestTransferOptimizer::aroundARun()
{
    Optimizer o;
    PeskSettings &s = o.settings();
    s.syncActive = false;
    // Counters other than zero show that the run returns to the earlier values and does not simply
    // clear them.
    s.runningJobUploads = 1;
    s.runningJobDownloads = 2;
    PeskProject *uploading = o.store.addJob(QStringLiteral("uploading"));
    uploading->isUploading = true;
    // The user's own pause carries no mark of the optimizer, so this job must still be paused when
    // the run is over.
    PeskProject *userPaused = o.store.addJob(QStringLiteral("paused by the user"));
    userPaused->isDownloading = true;
    userPaused->isDownloadPaused = true;
    PeskProject *downloading = o.store.addJob(QStringLiteral("downloading"));
    downloading->isDownloading = true;
    downloading->localDownloadDir = o.store.folder.filePath(QStringLiteral("downloads"));

    QList<bool> syncDuringTests;
    QList<int> counts;
    o.side->onStart = [&](PeskProject *job) {
        // Sync was off before the run, and the tests need it on. The value is recorded at each
        // start because the window switches it back at the end.
        syncDuringTests << bool(s.syncActive);
        counts << s.runningJobUploads + s.runningJobDownloads;
        if (job->isUploadTest) {
            // The zip stream the upload plug-in sends in place of the copy.
            TestBytes::writeFile(job->uploadList.first().localPath + QStringLiteral(".zipstream"), "PK");
        }
        if (job->isDownloadTest) {
            // What a download cut by its budget leaves in the plug-in folder.
            TestBytes::writeFile(s.pluginDir + QStringLiteral("/test250.dat"), "partial");
            TestBytes::writeFile(s.pluginDir + QStringLiteral("/test250.dat.dlstarted"), "");
        }
    };
    o.dialog->startTests();
    // The copy exists while its test runs. The folder listing after the run shows that it was
    // removed again.
    QVERIFY(QFile::exists(o.store.userFilePath(QStringLiteral("tex/quilmUploadTest250_TORVA_UP.dat"))));
    QVERIFY(uploading->isUploadPaused && downloading->isDownloadPaused);
    QVERIFY(o.side->runAll());

    QCOMPARE(syncDuringTests, QVector<bool>(8, true).toList());
    // The user's one upload and two downloads plus the one running test make 4 at each of the
    // eight starts, so tests do not overlap.
    QCOMPARE(counts, QVector<int>(8, 4).toList());
    QVERIFY2(!s.syncActive, "sync stopped again as before");
    QCOMPARE(s.runningJobUploads, 1);
    QCOMPARE(s.runningJobDownloads, 2);
    QVERIFY(userPaused->isDownloadPaused);
    // Sync is off again, so the resumed jobs wait as the stop of syncing leaves them.
    QVERIFY(!uploading->uploadPausedForTest && !downloading->downloadPausedForTest);
    // The shared test file is kept for later runs, while the copies per method and their zip
    // streams must be gone.
    QCOMPARE(QDir(o.store.userFilePath(QStringLiteral("tex"))).entryList(QDir::Files),
             QStringList{"quilmUploadTest250.dat"});
    QVERIFY(!QFile::exists(s.pluginDir + QStringLiteral("/test250.dat")));
    QVERIFY(!QFile::exists(s.pluginDir + QStringLiteral("/test250.dat.dlstarted")));

    // The link is prepared before anything else is sent and deleted after the last report, so the
    // requests of a run lie between these two.
    QCOMPARE(o.requests.first(), QStringLiteral("prepareTestFileLink"));
    QCOMPARE(o.requestsOf(QStringLiteral("prepareTestFileLink")), QStringList{"{\"test\":100}"});
    QStringList types;
    for (const QString &stat : o.requestsOf(QStringLiteral("addTransferStats")))
        types << QJsonDocument::fromJson(stat.toUtf8()).object().value(QStringLiteral("type")).toString();
    QCOMPARE(types, (QStringList{"TORVA", "TORVA", "SFTP", "SFTP", "HTTPS", "HTTPS", "FTPS", "FTPS"}));
    QCOMPARE(o.requests.last(), QStringLiteral("deleteTestFileLink"));
    QVERIFY(!s.transferTestRunning);
}

void TestTransferOptimizer::notLoggedIn()
{
    Optimizer o;
    o.settings().websocketIsLoggedIn = false;
    o.dialog->startTests();
    // Offline, the run stops after its progress message: no test file is prepared and the running
    // flag stays clear.
    QCOMPARE(o.requests, QStringList{"setUploadProgress"});
    QCOMPARE(o.requestsOf(QStringLiteral("setUploadProgress")),
             QStringList{"{\"progress\":\"0\",\"scene\":\"connectiontest\"}"});
    QCOMPARE(o.customs, QStringList{"peskId"});
    QVERIFY(!o.settings().transferTestRunning);
    // Each expiry of the retry timer while offline.
    o.dialog->retryTimerSlot();
    QCOMPARE(statusText(o.dialog.get()), QStringLiteral("Connection lost, retrying...(1)"));
    o.dialog->retryTimerSlot();
    QCOMPARE(statusText(o.dialog.get()), QStringLiteral("Connection lost, retrying...(2)"));
    QVERIFY(o.side->pending.isEmpty());

    o.settings().websocketIsLoggedIn = true;
    // The same slot that counted the lost attempts begins the run once the login is there, and it
    // clears the message.
    o.dialog->retryTimerSlot();
    QCOMPARE(o.side->pending.size(), 1);
    QVERIFY(o.requests.contains(QStringLiteral("prepareTestFileLink")));
    QCOMPARE(statusText(o.dialog.get()), QString());
}

void TestTransferOptimizer::retryTimerPollsUntilLoggedIn()
{
    // Unlike notLoggedIn(), this test does not call the slot itself, so it fails when the timer is
    // not started or not started again.
    OptimizerLimits limits = Optimizer::smallLimits();
    limits.retryMs = 20;
    Optimizer o(limits);
    o.settings().websocketIsLoggedIn = false;
    o.dialog->startTests();
    // The number in brackets depends on how often the timer has expired by now, so the text is
    // compared up to the bracket.
    QTRY_VERIFY(statusText(o.dialog.get()).startsWith(QLatin1String("Connection lost, retrying...(")));
    QVERIFY(o.side->pending.isEmpty());
    o.settings().websocketIsLoggedIn = true;
    QTRY_COMPARE(o.side->pending.size(), 1);
}

void TestTransferOptimizer::settingsPageLaunch()
{
    Optimizer o;
    // This Optimizer serves for its settings and folders here. Its own answer is switched off so
    // that the window opened by the page gets its answer through the page's signal alone.
    o.answerPrepare = false;
    PeskSettings &s = o.settings();
    setFlags(s, kUp, QStringLiteral("https"));
    setFlags(s, kDown, QStringLiteral("https"));
    PreferencesSettings page(&s);
    page.setOptimizerLimits(Optimizer::smallLimits());
    ScriptedTransfers side(&s);
    side.listen(&page);
    side.script = parseScript(QStringLiteral("SFTP_UP=9,HTTPS_DOWN=9"));
    // The server connection's answer reaches the page.
    connect(&s, &PeskSettings::makeRequest, &page, [&page](QString action) {
        if (action == QLatin1String("prepareTestFileLink"))
            emit page.testFilePreparedSignal(true);
    });
    auto *optimize = button(&page, "pushButtonOptimizer");
    auto *label = page.findChild<QLabel *>(QStringLiteral("label_optimized"));
    QCOMPARE(label->text(), QString());

    optimize->click();
    // QPointer becomes null when the window is deleted, which the last check waits for. A plain
    // pointer would be left dangling.
    QPointer<TransferOptimizerDialog> window = page.optimizer();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowModality(), Qt::ApplicationModal);
    QVERIFY(!optimize->isEnabled());
    // The click alone opened the window and started the first test, so the page calls startTests()
    // itself.
    QCOMPARE(side.started, QStringList{"TORVA_UP"});

    QVERIFY(side.runAll());
    button(window, "pushButton_2")->click();
    QVERIFY(!window->isVisible());
    QVERIFY(optimize->isEnabled());
    QCOMPARE(label->text(), QStringLiteral("Transfer Optimized"));
    // The mode boxes show the stored choice: SFTP up, HTTPS down.
    QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("comboBoxFtpUp"))->currentIndex(), 0);
    QCOMPARE(page.findChild<QComboBox *>(QStringLiteral("comboBoxFtpDown"))->currentIndex(), 4);
    // The window is hidden at once but deleted later from the event loop, so the check has to wait
    // for it.
    QTRY_VERIFY(!window);
}

void TestTransferOptimizer::settingsPageSecondPress()
{
    Optimizer o;
    o.answerPrepare = false;
    PeskSettings &s = o.settings();
    PreferencesSettings page(&s);
    page.setOptimizerLimits(Optimizer::smallLimits());
    ScriptedTransfers side(&s);
    side.listen(&page);
    auto *optimize = button(&page, "pushButtonOptimizer");

    optimize->click();
    QPointer<TransferOptimizerDialog> first = page.optimizer();
    button(first, "pushButton")->click();
    QVERIFY2(optimize->isEnabled(), "Cancel gives the button back");
    // The cancelled window is hidden but not yet deleted. The second press therefore comes while
    // the old one still exists, which is the case to be tested.
    QVERIFY(first);
    QVERIFY(!first->isVisible());

    optimize->click();
    QPointer<TransferOptimizerDialog> second = page.optimizer();
    QVERIFY(second && second != first);
    QVERIFY(s.transferTestRunning);
    // Here the event loop runs and the first window is destroyed while the second one has its run
    // active.
    QTRY_VERIFY(!first);
    // The running flag lives in the settings that both windows share. A destructor clearing it
    // without asking whose run it is would end the protection of the new run.
    QVERIFY2(s.transferTestRunning, "the replaced window leaves the new run's flag alone");
}

// The macro supplies main() with the application object that widgets need. The moc file is
// included below it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestTransferOptimizer)
#include "tst_transferoptimizer.moc"

// The download-folder dialog: its countdown and automatic action (driven tick by tick,
// never by waiting), its buttons, Escape, the one-dialog-per-job rule and a job that
// disappears while the dialog is open.

#include <QtTest>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include "dirselectdialog.h"
#include "jobtestfixture.h"

// The tests drive the dialog through its slots and buttons and count restarts of the download with
// a spy on PeskSettings::syncSignal. job.dirDialogOpen is the marker that a dialog is open for the
// job, so they check it after each way of closing. The dialog is created with new and deletes
// itself later, so it is held in a QPointer, and the posted DeferredDelete events are sent by hand
// because a test function does not return to the event loop.
class TestDirSelectDialog : public QObject
{
    Q_OBJECT
private slots:
    // Registering the pointer type lets a QSignalSpy or a queued connection carry a PeskProject *
    // argument.
    void initTestCase() { qRegisterMetaType<PeskProject *>(); }
    void cleanup();

    void countdownActsByItself_data();
    void countdownActsByItself();
    void countdownRunsOnItsTimer();
    void buttons_data();
    void buttons();
    void secondDialogDoesNotAppear();
    void escapeStopsTheCountdown();
    void jobDeletedWhileCountingDown_data();
    void jobDeletedWhileCountingDown();
};

// Runs after every data row, including a failed one, so a window left open cannot be found by the
// next row's findWindow or countWindows.
void TestDirSelectDialog::cleanup()
{
    closeTopLevelWindows();
}

// retryMode decides which button carries the countdown, and so which action runs when the time is
// up.
void TestDirSelectDialog::countdownActsByItself_data()
{
    QTest::addColumn<bool>("retryMode");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("label");
    QTest::newRow("folder choice") << false << "pushButtonDefault" << "Default Dir";
    QTest::newRow("retry") << true << "pushButtonRetry" << "Retry";
}

void TestDirSelectDialog::countdownActsByItself()
{
    QFETCH(bool, retryMode);
    QFETCH(QString, button);
    QFETCH(QString, label);
    JobFixture f;
    f.writeCfg("shot_010");
    PeskProject job(&f.settings, "shot_010", QString());
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);

    QPointer<DirSelectDialog> dialog = new DirSelectDialog(&f.settings, &job, true, nullptr, retryMode);
    QVERIFY(dialog->isActive());
    QVERIFY(dialog->isVisible());
    QVERIFY(job.dirDialogOpen);
    QCOMPARE(dialog->countdown(), 120);
    QCOMPARE(dialog->countdownTimer()->interval(), 1000);
    // The timer is running, but nothing here spins the event loop, so only the direct calls to
    // refreshTextSlot move the count.
    QVERIFY(dialog->countdownTimer()->isActive());
    QCOMPARE(dialog->findChild<QPushButton *>("pushButtonRetry")->isVisible(), retryMode);
    QCOMPARE(dialog->findChild<QLabel *>("labelJobname")->text(), QStringLiteral("shot_010"));
    QCOMPARE(dialog->findChild<QLabel *>("labelMessage")->text().startsWith("Download of output files failed"),
             retryMode);

    QPushButton *countButton = dialog->findChild<QPushButton *>(button);
    dialog->refreshTextSlot();
    QCOMPARE(countButton->text(), label + " (119)");
    // After n ticks the button shows 120 - n: 119 after the first, 2 after the 118th. Nothing may
    // have been started up to that point.
    for (int tick = 2; tick <= 118; ++tick)
        dialog->refreshTextSlot();
    QCOMPARE(countButton->text(), label + " (2)");
    QCOMPARE(sync.count(), 0);
    QVERIFY(job.dirDialogOpen);

    // The action fires on the tick that would take the count from 2 to 1, so "(1)" is never shown.
    dialog->refreshTextSlot(); // the 119th second
    QCOMPARE(sync.count(), 1); // the download restarts either way
    QVERIFY(!job.dirDialogOpen);
    // A retry leaves the custom folder empty, while the folder choice stores the default folder,
    // named after the job below the output folder.
    QCOMPARE(job.localDownloadDirCustom.isEmpty(), retryMode);
    if (!retryMode)
        QCOMPARE(job.localDownloadDirCustom, f.outputFolder() + "/shot_010");
    QVERIFY(!dialog->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
}

void TestDirSelectDialog::countdownRunsOnItsTimer()
{
    // The same countdown on a 1 ms step: the timer, not the test, drives it.
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);
    // The last argument is the timer step in milliseconds. 119 ticks need little more than 0.1 s,
    // so the 20 s limit below only leaves room for a slow machine.
    QPointer<DirSelectDialog> dialog = new DirSelectDialog(&f.settings, &job, true, nullptr, true, 1);
    // Waiting here runs the event loop, which fires the timer and also carries out the deferred
    // deletion, so no events have to be sent by hand.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
    QCOMPARE(sync.count(), 1);
    QVERIFY(!job.dirDialogOpen);
}

// syncs is the number of restart signals expected by the end of the row, after the folder chooser,
// if there is one, has been accepted.
void TestDirSelectDialog::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<int>("syncs");
    QTest::addColumn<bool>("defaultFolder");
    QTest::addColumn<bool>("chooser");
    QTest::newRow("default") << "pushButtonDefault" << false << 1 << true << false;
    QTest::newRow("retry") << "pushButtonRetry" << false << 1 << false << false;
    QTest::newRow("cancel") << "pushButtonCancel" << false << 0 << false << false;
    QTest::newRow("select") << "pushButtonSelect" << false << 1 << false << true;
    // With isDownloading set, the same choice of folder gives two signals instead of one.
    QTest::newRow("select while downloading restarts twice") << "pushButtonSelect" << true << 2 << false << true;
}

void TestDirSelectDialog::buttons()
{
    QFETCH(QString, button);
    QFETCH(bool, downloading);
    QFETCH(int, syncs);
    QFETCH(bool, defaultFolder);
    QFETCH(bool, chooser);
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    job.isDownloading = downloading;
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);
    QPointer<DirSelectDialog> dialog = new DirSelectDialog(&f.settings, &job, false, nullptr, true);

    dialog->findChild<QPushButton *>(button)->click();
    // This must come before the deferred deletion, while the dialog still exists. A timer left
    // running could trigger the automatic action on top of the clicked one.
    QVERIFY(!dialog->countdownTimer()->isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    // Compared as a truth value, so the other rows also prove that they did not set the default
    // folder.
    QCOMPARE(job.localDownloadDirCustom == f.outputFolder() + "/shot_010", defaultFolder);

    QFileDialog *folderChooser = findWindow<QFileDialog>("downloadFolderChooser");
    QCOMPARE(folderChooser != nullptr, chooser);
    QCOMPARE(job.dirDialogOpen, chooser); // the chooser holds the marker until it closes
    if (folderChooser) {
        const QString target = f.folder.filePath("picked");
        // The folder has to exist, because the chooser accepts only an existing directory.
        QDir().mkpath(target);
        folderChooser->setDirectory(f.folder.path());
        folderChooser->selectFile(target);
        // QFileDialog declares accept() protected, but it is public in QDialog. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(folderChooser)->accept();
        QCOMPARE(job.localDownloadDirCustom, target);
        QVERIFY(!job.dirDialogOpen);
    }
    // Counted last, so that signals sent when the chooser closes are included.
    QCOMPARE(sync.count(), syncs);
}

// The second dialog is built while the first holds the job's marker. It stays inactive and
// invisible instead of failing, so a caller has to ask isActive().
void TestDirSelectDialog::secondDialogDoesNotAppear()
{
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    QPointer<DirSelectDialog> first = new DirSelectDialog(&f.settings, &job, true, nullptr, true);
    QPointer<DirSelectDialog> second = new DirSelectDialog(&f.settings, &job, true, nullptr, true);
    QVERIFY(first->isActive());
    QVERIFY(!second->isActive());
    QVERIFY(!second->isVisible());
    QCOMPARE(countWindows<DirSelectDialog>("DirSelectDialog"), 1);
    // The unused one frees itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second.isNull());
    QVERIFY(first);
    // Freeing the unused dialog must not clear the marker, which belongs to the first one.
    // Otherwise a third dialog could open beside it.
    QVERIFY(job.dirDialogOpen);
}

// Here the job opens the dialog itself, first through the clicked message and then through its
// error action, so both ways in are covered.
void TestDirSelectDialog::escapeStopsTheCountdown()
{
    JobFixture f;
    PeskProject job(&f.settings, "shot_010", QString());
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);
    job.setDownloadError();
    job.messageClickedSlot("DownloadError");
    QPointer<DirSelectDialog> dialog = findWindow<DirSelectDialog>("DirSelectDialog");
    QVERIFY(dialog);
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    // Escape has to release the marker at once, before the object is freed, or the second half of
    // this test would get no active dialog.
    QVERIFY(!job.dirDialogOpen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    QCOMPARE(sync.count(), 0);

    // The next download error can ask again.
    job.setDownloadError();
    job.errorAction->action()->trigger();
    DirSelectDialog *again = findWindow<DirSelectDialog>("DirSelectDialog");
    QVERIFY(again);
    QVERIFY(again->isActive());
}

void TestDirSelectDialog::jobDeletedWhileCountingDown_data()
{
    QTest::addColumn<bool>("destroyed"); // object gone, or only marked deleted
    QTest::newRow("job object deleted") << true;
    QTest::newRow("job marked deleted") << false;
}

// The dialog refers to a job it does not own. Ten ticks leave the count at 110, far from the
// automatic action, so closing on the next tick can only come from noticing that the job is gone.
void TestDirSelectDialog::jobDeletedWhileCountingDown()
{
    QFETCH(bool, destroyed);
    JobFixture f;
    auto *job = new PeskProject(&f.settings, "shot_010", QString());
    QSignalSpy sync(&f.settings, &PeskSettings::syncSignal);
    QPointer<DirSelectDialog> dialog = new DirSelectDialog(&f.settings, job, true, nullptr, false);
    for (int i = 0; i < 10; ++i)
        dialog->refreshTextSlot();
    // Deleting the object would leave a plain pointer dangling, while setDeleted() keeps the
    // object valid and only changes its state. The dialog has to recognise both.
    if (destroyed) {
        delete job;
        job = nullptr;
    } else {
        job->setDeleted();
    }
    dialog->refreshTextSlot();
    QVERIFY(!dialog->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    QCOMPARE(sync.count(), 0);
    // Only the marked job can still be read. It was created without an owner, so the test deletes
    // it before the fixture whose settings it uses.
    if (job) {
        QVERIFY(job->localDownloadDirCustom.isEmpty()); // untouched
        delete job;
    }
}

// Creates a QApplication, which the widgets need, before running the slots.
QTEST_MAIN(TestDirSelectDialog)
#include "tst_dirselectdialog.moc"

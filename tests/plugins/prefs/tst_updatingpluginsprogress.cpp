/*
 * Checks the progress window shown while plug-ins are downloaded and installed: its texts and bar,
 * and the ways it closes. Each test calls the slots directly in the order download progress,
 * update ready, copy ready, and then reads the widgets and the flags in the PeskSettings it passed
 * in. Windows that close themselves are made with new and watched through a QPointer, because they
 * delete themselves later through the event queue. The others live on the stack or belong to a
 * parent.
 */
#include "pesksettings.h"
#include "updatingpluginsprogress.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Finds the bar by its object name, so renaming the widget makes this return null.
QProgressBar *bar(UpdatingPluginsProgress *dialog)
{
    return dialog->findChild<QProgressBar *>("progressBar");
}

QString label(UpdatingPluginsProgress *dialog)
{
    return dialog->findChild<QLabel *>("label")->text();
}

// The tests run no event loop, so a window's deferred deletion would stay queued. Asking for this
// event type by name delivers it at once.
void runDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestUpdatingPluginsProgress : public QObject
{
    Q_OBJECT

private slots:
    void stages();
    void percentIsCut_data();
    void percentIsCut();
    void copyReadyCloses();
    void cancelGivesUpWaiting();
    void onlyCancelCloses();
};

void TestUpdatingPluginsProgress::stages()
{
    PeskSettings settings;
    QWidget parent;
    // Owned by the parent widget, which deletes it at the end of the test, before the settings
    // declared above it go.
    auto *dialog = new UpdatingPluginsProgress(&settings, &parent);
    dialog->show();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Updating..."));
    QCOMPARE(label(dialog), QStringLiteral("Downloading plugins..."));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(bar(dialog)->value(), 0);
    QCOMPARE(bar(dialog)->maximum(), 100);
    QVERIFY(!bar(dialog)->isTextVisible());

    // Straight from 0 to busy when nothing was to be downloaded.
    dialog->updateReadySlot();
    QCOMPARE(label(dialog), QStringLiteral("Installing Plugins..."));
    // Minimum and maximum both 0 is how QProgressBar is told to show a busy indicator without a
    // percentage.
    QCOMPARE(bar(dialog)->minimum(), 0);
    QCOMPARE(bar(dialog)->maximum(), 0);
}

void TestUpdatingPluginsProgress::percentIsCut_data()
{
    QTest::addColumn<float>("percent");
    QTest::addColumn<int>("expect");
    // The fraction is dropped, not rounded: 42.9 gives 42 and 0.5 gives 0.
    QTest::newRow("42.9") << 42.9f << 42;
    QTest::newRow("0.5") << 0.5f << 0;
    QTest::newRow("100") << 100.0f << 100;
}

void TestUpdatingPluginsProgress::percentIsCut()
{
    QFETCH(float, percent);
    QFETCH(int, expect);
    PeskSettings settings;
    UpdatingPluginsProgress dialog(&settings);
    dialog.downloadProgressSlot(percent);
    QCOMPARE(bar(&dialog)->value(), expect);
}

void TestUpdatingPluginsProgress::copyReadyCloses()
{
    PeskSettings settings;
    settings.reinstallPending = true;
    QPointer<UpdatingPluginsProgress> dialog = new UpdatingPluginsProgress(&settings);
    dialog->show();
    dialog->updateReadySlot();

    // Comes after updateReadySlot, so the bar has to leave its busy state and end at 100.
    dialog->copyReadySlot(2);

    // The window is hidden at once but still exists; its bar can be read until runDeletions()
    // removes it.
    QVERIFY(!dialog->isVisible());
    QCOMPARE(bar(dialog)->value(), 100);
    QVERIFY(!settings.reinstallPending);
    runDeletions();
    QVERIFY(dialog.isNull());
}

void TestUpdatingPluginsProgress::cancelGivesUpWaiting()
{
    PeskSettings settings;
    settings.updateDownloadRunning = true;
    settings.reinstallPending = true;
    QPointer<UpdatingPluginsProgress> dialog = new UpdatingPluginsProgress(&settings);
    dialog->show();
    QSignalSpy aborted(dialog.data(), &UpdatingPluginsProgress::updateAbortedSignal);

    // A real click, so the button's connection is covered as well as what it sets off.
    dialog->findChild<QPushButton *>("pushButtonCancel")->click();

    QCOMPARE(aborted.count(), 1);
    QVERIFY(settings.pluginUpdateCancelled);
    QVERIFY(!settings.updateDownloadRunning);
    // Left for the copier to clear on success.
    QVERIFY(settings.reinstallPending);
    QVERIFY(!dialog->isVisible());
    runDeletions();
    QVERIFY(dialog.isNull());
}

void TestUpdatingPluginsProgress::onlyCancelCloses()
{
    PeskSettings settings;
    UpdatingPluginsProgress dialog(&settings);
    dialog.show();
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

    // Escape would normally reject a QDialog, and close() would hide it. Both must be ignored, as
    // leaving this way would hide the update without cancelling it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    dialog.close();
    QVERIFY(dialog.isVisible());
    QVERIFY(!settings.pluginUpdateCancelled);
}

QTEST_MAIN(TestUpdatingPluginsProgress)
#include "tst_updatingpluginsprogress.moc"

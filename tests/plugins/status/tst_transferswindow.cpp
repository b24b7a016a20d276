// The transfers window: the exact listing for idle and mixed state lists, the name
// shortening and a narrow window, its place, refresh, close image and dragging, and the
// tray entry that follows its closing.
#include <QtTest>

#include "statustestsupport.h"
#include "testwindows.h"
#include "transferdialog.h"

#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace {

// Sizes are in bytes and the rate in bytes per second, while the listing prints bits: a rate of
// 100 appears as 800 b/s. Entries count as active unless a row says otherwise.
TransferState state(const QString &name, qint64 done, qint64 size, qint64 rate, bool active = true)
{
    TransferState t;
    t.active = active;
    t.fileName = name;
    t.bytesDone = done;
    t.fileSize = size;
    t.bytesPerSecond = rate;
    return t;
}

// Compared as a whole, so tabs, blank lines and the final newline count.
const char *const kIdle = "Uploading:\n\tCurrently no Uploads running\n\n------------\n\nDownloading:\n"
                          "\tCurrently no Downloads running\n";

QLabel *details(TransferDialog &w)
{
    return w.findChild<QLabel *>(QStringLiteral("details"));
}

} // namespace

class TestTransfersWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, failed ones included, so no
    // window of one row stands open in the next.
    void cleanup() { closeTopLevelWindows(); }
    void listing_data();
    void listing();
    void shortenString_data();
    void shortenString();
    void narrowWindow();
    void refreshBeforeTheFirstShow();
    void formPlaceAndRefresh();
    void closeImageAndDragging();
};

void TestTransfersWindow::listing_data()
{
    QTest::addColumn<QList<TransferState>>("uploads");
    QTest::addColumn<QList<TransferState>>("downloads");
    QTest::addColumn<QString>("text");
    QTest::newRow("idle") << QList<TransferState>() << QList<TransferState>() << kIdle;
    // Both entries have bytes done and a rate, so it is the active flag that keeps them out of the
    // listing, and the idle sentences return.
    QTest::newRow("all inactive") << QList<TransferState>{state("a.max", 5, 10, 1, false)}
                                  << QList<TransferState>{state("output/b.exr", 1, 2, 3, false)} << kIdle;
    // Rates are multiplied by 8 and scaled by 1024: 200000 bytes/s are 1600000 bits/s, and 1600000
    // / 1048576 gives 1.53 Mb/s. A MB is 1048576 bytes, so 4194304 becomes 4.00MB and 1000 rounds
    // to 0.00MB. In the first download the leading output/ goes and each double slash becomes a
    // single one.
    QTest::newRow("mixed")
        << QList<TransferState>{state("job/scene.max", 1010, 1000, 100),    // 101 %: shown as 100
                                state("job/idle.max", 0, 10, 0, false),     // no line
                                state("job/big.tif", 1060, 1000, 200000),  // 106 %: as it is
                                state("job/empty.txt", 0, 0, 0)}           // size 0: 0 %
        << QList<TransferState>{state("output/job//frames//f_0001.exr", 3145728, 4194304, 1048576),
                                state("render/output/x.exr", 200, 100, 10)} // only a leading prefix goes;
                                                                            // downloads are not limited
        << "Uploading:\n"
           "job/scene.max:  100.00% of 0.00MB at 800 b/s\n"
           "job/big.tif:  106.00% of 0.00MB at 1.53 Mb/s\n"
           "job/empty.txt:  0.00% of 0.00MB at 0 b/s\n"
           "\n------------\n\n"
           "Downloading:\n"
           "job/frames/f_0001.exr:  75.00% of 4.00MB at 8.00 Mb/s\n"
           "render/output/x.exr:  200.00% of 0.00MB at 80 b/s\n";
    QTest::newRow("upload at 104.9 % is 100, at 105 % stays")
        << QList<TransferState>{state("a", 1049, 1000, 0), state("b", 1050, 1000, 0)} << QList<TransferState>()
        << "Uploading:\na:  100.00% of 0.00MB at 0 b/s\nb:  105.00% of 0.00MB at 0 b/s\n\n------------\n\n"
           "Downloading:\n\tCurrently no Downloads running\n";
}

void TestTransfersWindow::listing()
{
    QFETCH(QList<TransferState>, uploads);
    QFETCH(QList<TransferState>, downloads);
    QFETCH(QString, text);
    SettingsFixture f("anna");
    f.settings.uploadStates = uploads;
    f.settings.downloadStates = downloads;
    TransferDialog w(&f.settings);
    w.resize(2000, 300); // wide enough for every name
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Refreshes directly, once the window has its real width, because the names are cut to what
    // the label can hold. This also spares each row a wait for the timer.
    w.updateDetailsSlot();
    QCOMPARE(details(w)->text(), text);
}

// The rows follow k = (length - n) / 2 - 2 in integer division, where k characters stay at each
// end. For length 20 and n = 10 that is 10 / 2 - 2 = 3, giving abc...rst.
void TestTransfersWindow::shortenString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("shortened");
    const QString twenty = "abcdefghijklmnopqrst";
    QTest::newRow("n 0") << twenty << 0 << twenty;
    // Below 5 the text comes back whole; 5 is the first value that shortens.
    QTest::newRow("n 4") << twenty << 4 << twenty;
    QTest::newRow("n 5") << twenty << 5 << "abcde...pqrst"; // k = 15 / 2 - 2
    QTest::newRow("n 10") << twenty << 10 << "abc...rst";
    QTest::newRow("n 15") << twenty << 15 << "...";            // k = 0
    QTest::newRow("n 18, negative k") << twenty << 18 << "..."; // k = -1
    QTest::newRow("n 19") << twenty << 19 << "...";
    // From n = length on, not even the dots remain.
    QTest::newRow("n = length") << twenty << 20 << "";
    QTest::newRow("n beyond length") << twenty << 25 << "";
    // Here n is already beyond the length 2, yet the text survives: a small n is decided before
    // the length is looked at.
    QTest::newRow("short text, small n") << "ab" << 3 << "ab";
    QTest::newRow("short text, n 5") << "ab" << 5 << "";
}

void TestTransfersWindow::shortenString()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, shortened);
    QCOMPARE(TransferDialog::shortenString(text, n), shortened);
}

// The exact cut depends on the font of the machine, so the test checks properties of the shortened
// name instead of a fixed text.
void TestTransfersWindow::narrowWindow()
{
    SettingsFixture f("anna");
    const QString name = "project_alpha/textures/" + QString("x").repeated(40) + "/wall_diffuse_8k_final.tif";
    // 512 of 1024 bytes are 50 %, and 1000 bytes/s are 8000 bits/s, 8000 / 1024 = 7.8, shown as 8
    // Kb/s.
    f.settings.uploadStates = {state(name, 512, 1024, 1000)};
    TransferDialog w(&f.settings);
    w.resize(360, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.updateDetailsSlot();
    const QString rest = ":  50.00% of 0.00MB at 8 Kb/s";
    const QString line = details(w)->text().split('\n').at(1);
    // The middle gives way, equal parts stay at both ends, and the line fits.
    QVERIFY2(line.endsWith(rest), qPrintable(line));
    const QString shown = line.left(line.size() - rest.size());
    // Dots alone would pass the checks on the two ends with k = 0, so that case is excluded first.
    QVERIFY2(shown.contains("...") && shown != "...", qPrintable(line));
    const int k = shown.indexOf("...");
    QCOMPARE(shown.size(), 2 * k + 3);
    QVERIFY(name.startsWith(shown.left(k)));
    QVERIFY(name.endsWith(shown.right(k)));
    const QFontMetrics metrics(details(w)->font());
    QVERIFY(metrics.horizontalAdvance(line) <= details(w)->width());
    // One character more at each end would not have fitted.
    const QString longer = name.left(k + 1) + "..." + name.right(k + 1) + rest;
    QVERIFY(metrics.horizontalAdvance(longer) > details(w)->width());

    // Too narrow even for the numbers: "..." and the rest of the line.
    w.resize(60, 200);
    // The label gets its new width when the layout handles the resize, so wait for that; an
    // earlier refresh could still measure the old width.
    QTRY_VERIFY(details(w)->width() < metrics.horizontalAdvance(rest));
    w.updateDetailsSlot();
    QCOMPARE(details(w)->text().split('\n').at(1), "..." + rest);
}

void TestTransfersWindow::refreshBeforeTheFirstShow()
{
    SettingsFixture f("anna");
    f.settings.uploadStates = {state("shots/v12.max", 512, 1024, 1000)};
    TransferDialog w(&f.settings);
    // The timer's refresh while the window has never been shown.
    w.updateDetailsSlot();
    // The newlines on both sides show that the full name stands there, uncut, although the window
    // has had no layout on screen yet.
    QVERIFY2(details(w)->text().contains("\nshots/v12.max:  50.00% of 0.00MB at 8 Kb/s\n"),
             qPrintable(details(w)->text()));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(details(w)->text().contains("shots/v12.max:"));
}

void TestTransfersWindow::formPlaceAndRefresh()
{
    SettingsFixture f("anna");
    // The third argument is the refresh interval in milliseconds, far below the default checked at
    // the end, which keeps the waits short.
    TransferDialog w(&f.settings, nullptr, 10);
    QCOMPARE(w.objectName(), QString("TransferDialog"));
    QCOMPARE(w.windowTitle(), QString("Transfers"));
    QCOMPARE(w.size(), QSize(427, 218));
    // The window type shares this value with the hints, so it is masked out before comparing.
    QCOMPARE(w.windowFlags() & ~Qt::WindowType_Mask, Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    QVERIFY(w.isSizeGripEnabled());
    QVERIFY(!w.isModal());
    // No event loop has run since the constructor, so the 10 ms timer cannot have replaced the
    // placeholder yet.
    QCOMPARE(details(w)->text(), QString("nothing here\nyet"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Bottom right, 50 pixels above the lower edge: on a 1920 x 1080 screen this is (1493, 812).
    QCOMPARE(w.pos(), QPoint(screen.width() - 427, screen.height() - 218 - 50));
    auto *label = w.findChild<QLabel *>("label");
    QVERIFY(label->hasMouseTracking());
    QVERIFY(label->maximumSize().width() <= 50 && label->maximumSize().height() <= 50);
    QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());

    // The refresh runs while the window is hidden and reads the store's lists anew.
    QTRY_COMPARE(details(w)->text(), QString(kIdle));
    f.settings.downloadStates = {state("output/a.exr", 1, 2, 0)};
    QTRY_VERIFY(details(w)->text().contains("\na.exr:  50.00% of 0.00MB at 0 b/s\n"));
    QVERIFY(!w.isVisible());

    // The product's interval.
    TransferDialog product(&f.settings);
    QCOMPARE(product.findChild<QTimer *>("refreshTimer")->interval(), 1000);
    QVERIFY(product.findChild<QTimer *>("refreshTimer")->isActive());
}

void TestTransfersWindow::closeImageAndDragging()
{
    StatusFixture f;
    f.build();
    TransferDialog *w = f.status.transferDialog();
    QAction *entry = f.action("transfersAction");
    entry->trigger();
    QCOMPARE(entry->text(), QString("Hide Transfers"));
    QVERIFY(QTest::qWaitForWindowExposed(w));

    // Dragging anywhere but on the close image moves the window.
    w->move(100, 100);
    const QPoint start = w->pos();
    // The drag from (20, 80) to (45, 70) is 25 to the right and 10 up. This constructor takes
    // local positions and fills the global one from the real cursor, which the test leaves alone,
    // so the expected shift has to come from the local positions.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 80), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(45, 70), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    QCOMPARE(w->pos(), start + QPoint(25, -10));
    QVERIFY(w->isVisible());

    // A press on the close image closes it, and the entry follows.
    QSignalSpy closed(w, &TransferDialog::dialogClosed);
    auto *image = w->findChild<QLabel *>("label");
    QTest::mouseClick(image, Qt::LeftButton, {}, QPoint(image->width() / 2, image->height() / 2));
    QVERIFY(!w->isVisible());
    QCOMPARE(closed.size(), 1);
    QCOMPARE(entry->text(), QString("Show Transfers"));
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included here, after the
// class.
QTEST_MAIN(TestTransfersWindow)
#include "tst_transferswindow.moc"

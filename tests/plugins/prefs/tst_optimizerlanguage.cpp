// The transfer optimizer window in German: the form of the built translation, the
// status lines of a run, "Error" on a failed test, and the selection mark on the
// German method names.
#include <QtTest>

#include "germantranslation.h"
#include "optimizertestsupport.h"
#include "transfertest.h"

#include <QLabel>
#include <QPushButton>

using namespace optimizertest;

namespace {

QString labelText(QWidget *window, const char *name)
{
    return window->findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

class TestOptimizerLanguage : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void completedRun();
    void statusLines_data();
    void statusLines();
};

void TestOptimizerLanguage::form()
{
    GermanTranslation german;
    QVERIFY(german.loaded);
    Optimizer o;
    QWidget *d = o.dialog.get();
    QCOMPARE(labelText(d, "label_5"), QStringLiteral("Die schnellsten Verbindungseinstellungen werden für Sie ermittelt..."));
    QCOMPARE(labelText(d, "label_torva_up"), QStringLiteral("TORVA-Upload:"));
    QCOMPARE(labelText(d, "label_ftps_down"), QStringLiteral("FTPS-Download:"));
    QCOMPARE(d->findChild<QPushButton *>(QStringLiteral("pushButton"))->text(), QStringLiteral("Abbrechen"));
    // The product's name stays.
    QCOMPARE(d->windowTitle(), QStringLiteral("QuilmPesk Optimizer"));
}

void TestOptimizerLanguage::completedRun()
{
    GermanTranslation german;
    QVERIFY(german.loaded);
    Optimizer o;
    // TORVA uploads nothing; SFTP is the fastest upload, the downloads are equal.
    o.side->script = {{"TORVA_UP", {0}}, {"SFTP_UP", {9000000}}, {"HTTPS_UP", {7000000}}};
    o.dialog->startTests();
    QVERIFY(o.side->runAll());

    QCOMPARE(labelText(o.dialog.get(), "label_success_message"),
             QStringLiteral("Test abgeschlossen. Die schnellsten Übertragungsmethoden wurden ausgewählt. "
                            "Klicken Sie zum Bestätigen auf OK"));
    QCOMPARE(o.dialog->test("TORVA_UP")->speedLabel->text(), QStringLiteral("Fehler"));
    // The mark goes on and off the translated names as on the English ones.
    QCOMPARE(o.dialog->test("SFTP_UP")->nameLabel->text(), QStringLiteral("SFTP-Upload:*"));
    QCOMPARE(o.dialog->test("TORVA_DOWN")->nameLabel->text(), QStringLiteral("TORVA-Download:*"));
    QCOMPARE(o.dialog->test("TORVA_UP")->nameLabel->text(), QStringLiteral("TORVA-Upload:"));
    QCOMPARE(o.dialog->test("HTTPS_UP")->nameLabel->text(), QStringLiteral("HTTPS-Upload:"));
}

void TestOptimizerLanguage::statusLines_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("status");
    QTest::newRow("offline") << "offline" << "Verbindung unterbrochen, neuer Versuch...(1)";
    QTest::newRow("test file not prepared")
        << "not prepared"
        << "Die Testdateien konnten auf dem Server nicht vorbereitet werden. Bitte schließen Sie das Fenster und "
           "versuchen Sie es erneut.";
    QTest::newRow("eleventh pass")
        << "eleventh pass"
        << "Der Test wurde mehr als 10-mal gestartet. Schließen Sie das Fenster, wenn Sie den Test neu starten möchten.";
}

void TestOptimizerLanguage::statusLines()
{
    QFETCH(QString, situation);
    QFETCH(QString, status);
    GermanTranslation german;
    QVERIFY(german.loaded);
    Optimizer o;
    if (situation == "offline") {
        o.settings().websocketIsLoggedIn = false;
        o.dialog->startTests();
        o.dialog->retryTimerSlot();
    } else if (situation == "not prepared") {
        o.prepareResult = false;
        o.dialog->startTests();
    } else {
        o.dialog->startTests();
        // Each reconnect while logged in begins a new pass: the eleventh is refused.
        for (int pass = 2; pass <= 11; ++pass)
            o.dialog->retryTimerSlot();
    }
    QCOMPARE(labelText(o.dialog.get(), "label_success_message"), status);
}

QTEST_MAIN(TestOptimizerLanguage)
#include "tst_optimizerlanguage.moc"

/*
 * Drives the license tunnel dialog through its named widgets, with a new settings store for each
 * run: what the fields take from the store, which input OK refuses, what OK writes and signals,
 * and what Cancel leaves alone. Where input matters, a test types into the fields, clicks a button
 * and then compares border styles, signal counts and the store. The dialog fills its fields when
 * it is constructed, so the store has to be prepared before the dialog is made.
 */
#include "licensetunnelsettings.h"
#include "pesksettings.h"
#include "prefstestsupport.h"
#include "testappfolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace prefstest;

namespace {

// The order carries meaning twice: entry i receives texts.at(i) in the tests that fill the form,
// and it is the order in which OK is expected to check the fields. Reordering it without the data
// rows would put values into the wrong fields.
const char *const kFields[] = {"lineEdit_count", "lineEdit_limit", "lineEdit_port1",
                               "lineEdit_port2", "lineEdit_port3", "lineEdit_server"};
// Both styles are compared with styleSheet() as whole strings, so even a changed space in the
// dialog's own style fails the tests.
const QString kBlack = QStringLiteral("border: 1px solid black");
const QString kRed = QStringLiteral("border: 3px solid red");

// A store whose dialog starts with every field empty except the server.
void emptyStore(PeskSettings &s)
{
    // Zero is treated differently by the two numbers: a count of 0 is shown as "0", while a limit
    // of 0 leaves its field empty. For the ports, -1 is the value that leaves the field empty.
    s.licenseCountArnold = 0;
    s.licenseLimitArnold = 0;
    s.licensePort1local = -1;
    s.licensePort2local = -1;
    s.licensePort3local = -1;
    s.licenseServerArnold = QStringLiteral("localhost");
}

} // namespace

// Qt Test runs the private slots in the order declared here; a slot ending in _data only supplies
// the rows for the slot it is named after.
class TestLicenseTunnelSettings : public QObject
{
    Q_OBJECT

private slots:
    void fieldsFromTheStore();
    void validationOrder_data();
    void validationOrder();
    void secondRedAfterTheFirstIsMended();
    void okStoresAndAsksForTheTunnel_data();
    void okStoresAndAsksForTheTunnel();
    void cancelKeepsWhatWasTyped();
    void tunnelStateLabel();
};

void TestLicenseTunnelSettings::fieldsFromTheStore()
{
    // Declared before the store and the dialog, so it is destroyed last; the dialog works on a
    // pointer to the store and must go before it.
    TestAppFolder folder;
    PeskSettings s;
    emptyStore(s);
    LicenseTunnelSettings dialog(&s);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Remote License Server"));
    QCOMPARE(control<QLineEdit>(&dialog, "lineEdit_server")->text(), QStringLiteral("localhost"));
    QCOMPARE(control<QLineEdit>(&dialog, "lineEdit_count")->text(), QStringLiteral("0"));
    // No limit stored: empty, so OK waits for one. No port stored (-1): empty as well,
    // not the "1" that the input mask would make of "-1".
    for (const char *name : {"lineEdit_limit", "lineEdit_port1", "lineEdit_port2", "lineEdit_port3"})
        QVERIFY2(control<QLineEdit>(&dialog, name)->text().isEmpty(), name);
    QVERIFY(!control<QCheckBox>(&dialog, "checkBox_enable")->isChecked());
    for (const char *name : kFields) {
        if (qstrcmp(name, "lineEdit_server") != 0)
            QCOMPARE(control<QLineEdit>(&dialog, name)->inputMask(), QStringLiteral("900000"));
    }

    // The first dialog is not looked at again: the new values are expected in a second dialog,
    // built on the same store after the change.
    s.licensePort1local = 5053;
    s.licensePort2local = 5054;
    s.licensePort3local = 5055;
    s.licenseCountArnold = 4;
    s.licenseLimitArnold = 2;
    s.connectLicenseServer = true;
    s.licenseServerArnold = QStringLiteral("10.0.0.7");
    LicenseTunnelSettings filled(&s);
    QCOMPARE(control<QLineEdit>(&filled, "lineEdit_port1")->text(), QStringLiteral("5053"));
    QCOMPARE(control<QLineEdit>(&filled, "lineEdit_port3")->text(), QStringLiteral("5055"));
    QCOMPARE(control<QLineEdit>(&filled, "lineEdit_limit")->text(), QStringLiteral("2"));
    QCOMPARE(control<QLineEdit>(&filled, "lineEdit_server")->text(), QStringLiteral("10.0.0.7"));
    QVERIFY(control<QCheckBox>(&filled, "checkBox_enable")->isChecked());
}

void TestLicenseTunnelSettings::validationOrder_data()
{
    // count, limit, port 1, port 2, port 3, server; and the field that turns red.
    QTest::addColumn<QStringList>("texts");
    // Names the one field that must be red after OK; an empty string means that OK accepts the
    // input.
    QTest::addColumn<QString>("expectRed");

    // Three fields are empty here, but only the count may turn red, because checking stops at the
    // first refusal.
    QTest::newRow("count, limit and port 1 empty") << QStringList{"", "", "", "5054", "5055", "lic"} << "lineEdit_count";
    QTest::newRow("limit next") << QStringList{"2", "", "", "5054", "5055", "lic"} << "lineEdit_limit";
    QTest::newRow("port 1") << QStringList{"2", "1", "", "5054", "5055", "lic"} << "lineEdit_port1";
    QTest::newRow("port 3") << QStringList{"2", "1", "5053", "5054", "", "lic"} << "lineEdit_port3";
    // A port the tunnel cannot use is refused like an empty one.
    QTest::newRow("port above 65535") << QStringList{"2", "1", "70000", "5054", "5055", "lic"} << "lineEdit_port1";
    QTest::newRow("port 0") << QStringList{"2", "1", "5053", "0", "5055", "lic"} << "lineEdit_port2";
    // The two ends of the accepted range in one row: port 1 is 65535 and port 2 is 1.
    QTest::newRow("highest port") << QStringList{"2", "1", "65535", "1", "5055", "lic"} << QString();
    // A typed limit of 0 is accepted too, although a stored limit of 0 is shown as an empty field.
    QTest::newRow("count 0 is a count") << QStringList{"0", "0", "5053", "5054", "5055", "lic"} << QString();
    // The server has no rule.
    QTest::newRow("empty server") << QStringList{"2", "1", "5053", "5054", "5055", ""} << QString();
}

// Fills all six fields, presses OK once and checks the borders in checking order, then either the
// stored port and the stop signal or that nothing happened. In the "port 1" row, count and limit
// end up black, port 1 red, and port 2, port 3 and server keep an empty style.
void TestLicenseTunnelSettings::validationOrder()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, expectRed);

    TestAppFolder folder;
    PeskSettings s;
    emptyStore(s);
    LicenseTunnelSettings dialog(&s);
    dialog.show();
    for (int i = 0; i < 6; ++i)
        control<QLineEdit>(&dialog, kFields[i])->setText(texts.at(i));
    // The spies must be connected before the click, since a QSignalSpy records only what is
    // emitted after it was made.
    QSignalSpy start(&dialog, &LicenseTunnelSettings::connectLicenseTunnelSignal);
    QSignalSpy stop(&dialog, &LicenseTunnelSettings::disconnectLicenseTunnelSignal);

    control<QPushButton>(&dialog, "pushButtonOk")->click();

    // Stays true through the whole loop when no red field is expected, so an accepted form must
    // show six black borders, the server's included.
    bool beforeRed = true;
    for (const char *name : kFields) {
        const QString style = control<QLineEdit>(&dialog, name)->styleSheet();
        if (expectRed == QLatin1String(name)) {
            QCOMPARE(style, kRed);
            beforeRed = false;
        } else if (beforeRed) {
            QVERIFY2(style == kBlack, name);
        } else {
            // Fields after the red one keep their previous style.
            QVERIFY2(style.isEmpty(), name);
        }
    }
    if (expectRed.isEmpty()) {
        QVERIFY(!dialog.isVisible());
        // The enable box was never ticked and starts unchecked with this store, so an accepted OK
        // asks to disconnect, not to connect.
        QCOMPARE(stop.count(), 1);
        QCOMPARE(s.licensePort1local, texts.at(2).toInt());
    } else {
        // Nothing stored, nothing sent, still open.
        QVERIFY(dialog.isVisible());
        QCOMPARE(start.count() + stop.count(), 0);
        // Still the values from emptyStore(), which shows that a refused OK does not store even
        // the fields that passed their check.
        QCOMPARE(s.licensePort1local, -1);
        QCOMPARE(s.licenseServerArnold, QStringLiteral("localhost"));
    }
}

// Checks that each OK validates from the start again: a mended field goes from red to black, and
// the next bad one turns red.
void TestLicenseTunnelSettings::secondRedAfterTheFirstIsMended()
{
    TestAppFolder folder;
    PeskSettings s;
    emptyStore(s);
    LicenseTunnelSettings dialog(&s);
    dialog.show();
    auto *ok = control<QPushButton>(&dialog, "pushButtonOk");
    // The count already reads "0" from the store and passes, so the limit is the first field to be
    // refused.
    ok->click();
    QCOMPARE(control<QLineEdit>(&dialog, "lineEdit_count")->styleSheet(), kBlack);
    QCOMPARE(control<QLineEdit>(&dialog, "lineEdit_limit")->styleSheet(), kRed);
    control<QLineEdit>(&dialog, "lineEdit_limit")->setText(QStringLiteral("1"));
    ok->click();
    QCOMPARE(control<QLineEdit>(&dialog, "lineEdit_limit")->styleSheet(), kBlack);
    QCOMPARE(control<QLineEdit>(&dialog, "lineEdit_port1")->styleSheet(), kRed);
}

void TestLicenseTunnelSettings::okStoresAndAsksForTheTunnel_data()
{
    QTest::addColumn<bool>("enable");
    QTest::newRow("enabled: start") << true;
    QTest::newRow("disabled: stop, even with no tunnel") << false;
}

// Runs the accepted path for both states of the enable box and checks that exactly one of the two
// signals is sent, once, and that every field reaches the store.
void TestLicenseTunnelSettings::okStoresAndAsksForTheTunnel()
{
    QFETCH(bool, enable);
    TestAppFolder folder;
    PeskSettings s;
    emptyStore(s);
    // Starts from the opposite of the wanted state, so the comparison after OK can hold only if
    // the dialog really wrote the flag.
    s.connectLicenseServer = !enable;
    LicenseTunnelSettings dialog(&s);
    dialog.show();
    const QStringList texts{"8", "3", "5053", "5054", "5055", "licence.local"};
    for (int i = 0; i < 6; ++i)
        control<QLineEdit>(&dialog, kFields[i])->setText(texts.at(i));
    control<QCheckBox>(&dialog, "checkBox_enable")->setChecked(enable);
    QSignalSpy start(&dialog, &LicenseTunnelSettings::connectLicenseTunnelSignal);
    QSignalSpy stop(&dialog, &LicenseTunnelSettings::disconnectLicenseTunnelSignal);

    control<QPushButton>(&dialog, "pushButtonOk")->click();

    QCOMPARE(start.count(), enable ? 1 : 0);
    QCOMPARE(stop.count(), enable ? 0 : 1);
    QCOMPARE(s.licenseCountArnold, 8);
    QCOMPARE(s.licenseLimitArnold, 3);
    QCOMPARE(s.licensePort1local, 5053);
    QCOMPARE(s.licensePort2local, 5054);
    QCOMPARE(s.licensePort3local, 5055);
    QCOMPARE(s.licenseServerArnold, QStringLiteral("licence.local"));
    QCOMPARE(s.connectLicenseServer, enable);
    QVERIFY(!dialog.isVisible());
    // The store writes them with its next save, not OK.
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("settings.ini"))));
    // Up to here the values exist only in memory; this save creates the file that the next lines
    // read back.
    s.saveToIni();
    const auto ini = iniFile(folder.filePath(QStringLiteral("settings.ini")));
    QCOMPARE(ini->value(QStringLiteral("Settings/licensePort2local")).toInt(), 5054);
    QCOMPARE(ini->value(QStringLiteral("Settings/licenseServerArnold")).toString(), QStringLiteral("licence.local"));
}

// Cancel discards nothing in the dialog itself: the store keeps -1, but the same dialog object
// shows the typed 7000 when it is opened again, so showing it does not reload the fields.
void TestLicenseTunnelSettings::cancelKeepsWhatWasTyped()
{
    TestAppFolder folder;
    PeskSettings s;
    emptyStore(s);
    LicenseTunnelSettings dialog(&s);
    dialog.show();
    control<QLineEdit>(&dialog, "lineEdit_port1")->setText(QStringLiteral("7000"));
    control<QPushButton>(&dialog, "pushButtonCancel")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(s.licensePort1local, -1);
    dialog.show();
    QCOMPARE(control<QLineEdit>(&dialog, "lineEdit_port1")->text(), QStringLiteral("7000"));
}

void TestLicenseTunnelSettings::tunnelStateLabel()
{
    TestAppFolder folder;
    PeskSettings s;
    LicenseTunnelSettings dialog(&s);
    auto *label = control<QLabel>(&dialog, "label_connected");
    // isHidden() is asked because the dialog is not shown yet: isVisible() would be false for any
    // child of an unshown window and would prove nothing about the label.
    QVERIFY(label->isHidden());
    // Reports while the dialog is hidden count for the next showing.
    dialog.tunnelConnectedSlot(true);
    dialog.show();
    QVERIFY(label->isVisible());
    dialog.tunnelConnectedSlot(false);
    QVERIFY(!label->isVisible());
}

QTEST_MAIN(TestLicenseTunnelSettings)
#include "tst_licensetunnelsettings.moc"

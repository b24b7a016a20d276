/*
 * Drives the bandwidth page through its widgets to check how buffer sizes and speed limits travel
 * from PeskSettings into the controls and back. The page reads the settings when it is
 * constructed, so they are filled first; edits stay in the widgets until
 * saveUiValuesToPeskSettings writes them back. Send and receive size each have a slider with five
 * steps and a text field. Moving a slider fills its field, but a stored or typed size that matches
 * no step must survive as it is. A speed limit is a flag and a value, stored separately, so
 * switching the limit off does not lose the number.
 */
#include "pesksettings.h"
#include "preferencesbandwidth.h"
#include "prefstestsupport.h"
#include "testappfolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

using namespace prefstest;

class TestPreferencesBandwidth : public QObject
{
    Q_OBJECT

private slots:
    void sliderTables_data();
    void sliderTables();
    void storedSizesShown_data();
    void storedSizesShown();
    void buffersSaved_data();
    void buffersSaved();
    void speedLimits_data();
    void speedLimits();
    void languageChangeKeepsTheSizes();
};

void TestPreferencesBandwidth::sliderTables_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expectSend");
    QTest::addColumn<QString>("expectReceive");

    QTest::newRow("1") << 1 << "16384" << "1048576";
    QTest::newRow("2") << 2 << "32768" << "2097152";
    QTest::newRow("3") << 3 << "65535" << "4194304";
    QTest::newRow("4") << 4 << "81919" << "6291456";
    QTest::newRow("5") << 5 << "131070" << "8388608";
    // Positions 0 and 6 have no size, and the field then shows 0. A slider limited to 1..5 can't
    // produce them, so these rows call the slots directly.
    QTest::newRow("below the table") << 0 << "0" << "0";
    QTest::newRow("above the table") << 6 << "0" << "0";
}

void TestPreferencesBandwidth::sliderTables()
{
    QFETCH(int, position);
    QFETCH(QString, expectSend);
    QFETCH(QString, expectReceive);

    TestAppFolder folder;
    PeskSettings s;
    PreferencesBandwidth page(&s);
    if (position >= 1 && position <= 5) {
        // Through the sliders, as the user moves them; position 3 first so that every
        // row is a change.
        control<QCheckBox>(&page, "checkBoxAdvanced")->setChecked(true);
        auto *send = control<QSlider>(&page, "sliderSendBuffer");
        auto *receive = control<QSlider>(&page, "sliderReceiveBuffer");
        QCOMPARE(send->minimum(), 1);
        QCOMPARE(send->maximum(), 5);
        // QSlider emits valueChanged only when the value really changes. Row 3 therefore goes to 1
        // and then to 3, while the other rows go to 3 first; either way the last setValue reaches
        // the slot that fills the field.
        send->setValue(position == 3 ? 1 : 3);
        receive->setValue(position == 3 ? 1 : 3);
        send->setValue(position);
        receive->setValue(position);
    } else {
        // setValue would clamp 0 to 1 and 6 to 5, so the out-of-range values go straight to the
        // slots.
        page.on_sliderSendBuffer_valueChanged(position);
        page.on_sliderReceiveBuffer_valueChanged(position);
    }
    QCOMPARE(control<QLineEdit>(&page, "lineEdit_SendBuffer")->text(), expectSend);
    QCOMPARE(control<QLineEdit>(&page, "lineEdit_ReceiveBuffer")->text(), expectReceive);
}

void TestPreferencesBandwidth::storedSizesShown_data()
{
    QTest::addColumn<int>("send");
    QTest::addColumn<int>("receive");
    QTest::addColumn<int>("expectSendPosition");
    QTest::addColumn<int>("expectReceivePosition");

    QTest::newRow("defaults") << 65535 << 4194304 << 3 << 3;
    QTest::newRow("smallest and largest") << 16384 << 8388608 << 1 << 5;
    // A size outside the table still needs a slider position. 3145728 lies halfway between 2097152
    // (position 2) and 4194304 (position 3) and is shown at 3; in the next row 65536, one byte
    // above the entry for position 3, is also shown at 3.
    QTest::newRow("3 MiB receive, not in the table") << 81919 << 3145728 << 4 << 3;
    QTest::newRow("64 KiB send, not in the table") << 65536 << 1048576 << 3 << 1;
}

void TestPreferencesBandwidth::storedSizesShown()
{
    QFETCH(int, send);
    QFETCH(int, receive);
    QFETCH(int, expectSendPosition);
    QFETCH(int, expectReceivePosition);

    TestAppFolder folder;
    PeskSettings s;
    s.sftpSendBuffer = send;
    s.sftpReceiveBuffer = receive;
    PreferencesBandwidth page(&s);

    QCOMPARE(control<QSlider>(&page, "sliderSendBuffer")->value(), expectSendPosition);
    QCOMPARE(control<QSlider>(&page, "sliderReceiveBuffer")->value(), expectReceivePosition);
    // The fields show the stored sizes, in the table or not.
    QCOMPARE(control<QLineEdit>(&page, "lineEdit_SendBuffer")->text(), QString::number(send));
    QCOMPARE(control<QLineEdit>(&page, "lineEdit_ReceiveBuffer")->text(), QString::number(receive));
    // The advanced box starts unchecked whatever the sizes are, and it alone locks or unlocks the
    // four buffer controls. Ticking it must enable them at once, without a save.
    QVERIFY(!control<QCheckBox>(&page, "checkBoxAdvanced")->isChecked());
    for (const char *name : {"lineEdit_SendBuffer", "lineEdit_ReceiveBuffer", "sliderSendBuffer", "sliderReceiveBuffer"})
        QVERIFY2(!control<QWidget>(&page, name)->isEnabled(), name);
    control<QCheckBox>(&page, "checkBoxAdvanced")->setChecked(true);
    for (const char *name : {"lineEdit_SendBuffer", "lineEdit_ReceiveBuffer", "sliderSendBuffer", "sliderReceiveBuffer"})
        QVERIFY2(control<QWidget>(&page, name)->isEnabled(), name);
}

void TestPreferencesBandwidth::buffersSaved_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<int>("sendPosition"); // 0: leave the slider
    QTest::addColumn<QString>("receiveText"); // empty: leave the field
    QTest::addColumn<int>("expectSend");
    QTest::addColumn<int>("expectReceive");

    // Stored before each row: send 65535, receive 3 MiB.
    QTest::newRow("advanced off: never saved") << false << 1 << "1048576" << 65535 << 3145728;
    QTest::newRow("untouched, 3 MiB stays") << true << 0 << "" << 65535 << 3145728;
    QTest::newRow("slider moved") << true << 5 << "" << 131070 << 3145728;
    // Blanks around a typed number are ignored, so " 5000000 " is stored as 5000000 although no
    // slider step has that size.
    QTest::newRow("typed size") << true << 0 << " 5000000 " << 65535 << 5000000;
    // Not a positive whole number: the stored size stays (no zero-byte buffer).
    QTest::newRow("letters") << true << 0 << "abc" << 65535 << 3145728;
    QTest::newRow("zero") << true << 0 << "0" << 65535 << 3145728;
    QTest::newRow("negative") << true << 0 << "-4096" << 65535 << 3145728;
    // A single blank stands for the emptied field, because an empty string in this column means
    // that the field isn't touched.
    QTest::newRow("emptied") << true << 0 << " " << 65535 << 3145728;
}

void TestPreferencesBandwidth::buffersSaved()
{
    QFETCH(bool, advanced);
    QFETCH(int, sendPosition);
    QFETCH(QString, receiveText);
    QFETCH(int, expectSend);
    QFETCH(int, expectReceive);

    TestAppFolder folder;
    PeskSettings s;
    s.sftpSendBuffer = 65535;
    s.sftpReceiveBuffer = 3145728;
    PreferencesBandwidth page(&s);
    // The edits are made with the advanced box ticked, as a user has to, and the row's own state
    // is set afterwards. In the "advanced off" row the page thus holds changed sizes that the save
    // must leave out.
    control<QCheckBox>(&page, "checkBoxAdvanced")->setChecked(true);
    if (sendPosition)
        control<QSlider>(&page, "sliderSendBuffer")->setValue(sendPosition);
    if (!receiveText.isEmpty())
        control<QLineEdit>(&page, "lineEdit_ReceiveBuffer")->setText(receiveText);
    control<QCheckBox>(&page, "checkBoxAdvanced")->setChecked(advanced);

    page.saveUiValuesToPeskSettings();

    QCOMPARE(s.sftpSendBuffer, expectSend);
    QCOMPARE(s.sftpReceiveBuffer, expectReceive);
}

void TestPreferencesBandwidth::speedLimits_data()
{
    QTest::addColumn<bool>("limitOn");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("switchOn");
    // -1 leaves the spin box as it is; values from 0 up are entered.
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("expectShown");
    QTest::addColumn<bool>("expectFlag");
    QTest::addColumn<int>("expectValue");

    QTest::newRow("limit on, kept") << true << 300 << true << -1 << 300 << true << 300;
    QTest::newRow("limit on, changed") << true << 300 << true << 750 << 300 << true << 750;
    // Off: the box starts at 0 and the stored value stays for later.
    QTest::newRow("limit off, value kept") << false << 300 << false << 750 << 0 << false << 300;
    // Switching off changes only the flag: the box still shows 300, and 300 stays stored beside a
    // false flag.
    QTest::newRow("switched off") << true << 300 << false << -1 << 300 << false << 300;
    QTest::newRow("switched on") << false << 300 << true << 40 << 0 << true << 40;
    // QSpinBox clamps what it is given to its maximum, so 25000 becomes 10000 before the page
    // reads it.
    QTest::newRow("at most 10000") << false << 0 << true << 25000 << 0 << true << 10000;
}

void TestPreferencesBandwidth::speedLimits()
{
    QFETCH(bool, limitOn);
    QFETCH(int, stored);
    QFETCH(bool, switchOn);
    QFETCH(int, typed);
    QFETCH(int, expectShown);
    QFETCH(bool, expectFlag);
    QFETCH(int, expectValue);

    TestAppFolder folder;
    // Both directions alike; each must use its own controls and keys.
    for (const QByteArray direction : {QByteArray("Download"), QByteArray("Upload")}) {
        // New settings for each direction leave the opposite flag at its default, which lets the
        // last check of the loop notice a save that writes to the wrong direction.
        PeskSettings s;
        const bool download = direction == "Download";
        (download ? s.bandwidthLimitDownload : s.bandwidthLimitUpload) = limitOn;
        (download ? s.bandwidthLimitDownloadValue : s.bandwidthLimitUploadValue) = stored;
        PreferencesBandwidth page(&s);
        // The direction is part of the object names, for example "radioButtonDownloadLimit" and
        // "spinBoxDownloadLimit", so one loop body covers both sets of controls.
        auto *limit = control<QRadioButton>(&page, "radioButton" + direction + "Limit");
        auto *noLimit = control<QRadioButton>(&page, "radioButton" + direction + "NoLimit");
        auto *spin = control<QSpinBox>(&page, "spinBox" + direction + "Limit");
        auto *unit = control<QLabel>(&page, "label" + direction + "Speed");
        QCOMPARE(limit->isChecked(), limitOn);
        QCOMPARE(noLimit->isChecked(), !limitOn);
        QCOMPARE(spin->value(), expectShown);
        QCOMPARE(spin->isEnabled(), limitOn);
        QCOMPARE(unit->isEnabled(), limitOn);
        QCOMPARE(spin->singleStep(), 10);

        (switchOn ? limit : noLimit)->setChecked(true);
        // The radio buttons must switch the box and its unit label immediately, before anything is
        // saved.
        QCOMPARE(spin->isEnabled(), switchOn);
        QCOMPARE(unit->isEnabled(), switchOn);
        // setValue also works on a disabled box. The "limit off, value kept" row uses this to put
        // 750 into it, and the save must still keep the stored 300.
        if (typed >= 0)
            spin->setValue(typed);
        page.saveUiValuesToPeskSettings();

        QCOMPARE(download ? s.bandwidthLimitDownload : s.bandwidthLimitUpload, expectFlag);
        QCOMPARE(download ? s.bandwidthLimitDownloadValue : s.bandwidthLimitUploadValue, expectValue);
        // The other direction is untouched.
        QCOMPARE(download ? s.bandwidthLimitUpload : s.bandwidthLimitDownload, false);
    }
}

void TestPreferencesBandwidth::languageChangeKeepsTheSizes()
{
    TestAppFolder folder;
    PeskSettings s;
    s.sftpReceiveBuffer = 3145728;
    PreferencesBandwidth page(&s);
    control<QCheckBox>(&page, "checkBoxAdvanced")->setChecked(true);
    // 70000 isn't a slider step. If retranslating the page filled the fields again from the
    // sliders, this number and the stored 3145728 would be replaced by table sizes.
    control<QLineEdit>(&page, "lineEdit_SendBuffer")->setText(QStringLiteral("70000"));

    GermanTexts german;
    QVERIFY(QCoreApplication::installTranslator(&german));
    // Installing a translator only queues LanguageChange for the top-level widgets. Sending the
    // posted events delivers it now, without a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCOMPARE(control<QCheckBox>(&page, "checkBoxAdvanced")->text(), QStringLiteral("Erweiterte Einstellungen"));
    QCOMPARE(control<QLineEdit>(&page, "lineEdit_SendBuffer")->text(), QStringLiteral("70000"));
    QCOMPARE(control<QLineEdit>(&page, "lineEdit_ReceiveBuffer")->text(), QStringLiteral("3145728"));
    // Going back to the original texts is a second language change, so the sizes have to survive
    // two before they are saved.
    QCoreApplication::removeTranslator(&german);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);

    page.saveUiValuesToPeskSettings();
    QCOMPARE(s.sftpSendBuffer, 70000);
    QCOMPARE(s.sftpReceiveBuffer, 3145728);
}

QTEST_MAIN(TestPreferencesBandwidth)
#include "tst_preferencesbandwidth.moc"

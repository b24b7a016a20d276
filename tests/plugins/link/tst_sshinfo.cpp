// The "sshInfo" answer: the retries after server errors, the retry box, the ports the
// server assigned and the tunnel start; the retry that a logout cancels.

#include <QtTest>

#include "faketunnelclient.h"
#include "linktestsupport.h"
#include "reversetunnelprocess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>

#include <memory>

namespace {

// "Error" is the JSON boolean true. The type matters: the row "Error as text is no error" in
// assignedPorts_data() sends the text "true" and expects the answer to be taken as a good one.
const QString kError = QStringLiteral(R"({"action":"sshInfo","data":{"Error":true}})");

QString answer(const QString &data)
{
    return QStringLiteral(R"({"action":"sshInfo","data":%1})").arg(data);
}

// Counts by the action's name, so other messages the link may have sent do not change the result.
int sshInfoRequests(const QStringList &texts)
{
    return requestActions(texts).count(QStringLiteral("sshInfo"));
}

// Searches the application's top-level widgets, because the retry box has no parent and cannot be
// found as a child of the link. A box that outlives its link still shows up here.
QList<QMessageBox *> retryBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("licenseRetryBox"))
            boxes << qobject_cast<QMessageBox *>(widget);
    }
    return boxes;
}

} // namespace

class TestSshInfo : public QObject
{
    Q_OBJECT
private slots:
    void errorsRetryThenTheBox();
    void errorsBeforeASuccessCount();
    void retryIsToldByItsRole_data();
    void retryIsToldByItsRole();
    void retriesAreSent();
    void assignedPorts_data();
    void assignedPorts();
    void logoutCancelsTheRetry();
};

void TestSshInfo::errorsRetryThenTheBox()
{
    LinkSettings f;
    {
        // The link lives only in this block. The check after the block can then show that its
        // destruction also removed the parentless box.
        CaughtLink<> link(f.settings);
        const QTimer *retry = link.sshInfoRetryTimer();
        // Each further error arms the same timer with a longer wait: the first gives 1 * 1000 ms,
        // the tenth 10 * 1000 ms. The errors follow each other without an event loop in between,
        // so no wait runs out and nothing has been sent when the loop ends.
        for (int n = 1; n <= 10; ++n) {
            link.parseJsonMessageSlot(kError);
            QVERIFY(retry->isActive());
            QVERIFY(retry->isSingleShot());
            QCOMPARE(retry->interval(), n * 1000);
            QVERIFY(!link.licenseRetryMessageBox());
        }
        QVERIFY(link.texts().isEmpty());

        // The eleventh counted error shows the box instead of retrying.
        const_cast<QTimer *>(retry)->stop();
        // The timer was stopped by hand just before, so if it were active after this call, the
        // eleventh error itself would have armed it.
        link.parseJsonMessageSlot(kError);
        QVERIFY(!retry->isActive());
        QMessageBox *box = link.licenseRetryMessageBox();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Could not connect license server."));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->standardButtons(), QMessageBox::Retry | QMessageBox::Cancel);
        QVERIFY(!box->parent());

        // Again: the same box, shown again, clicked once sends once.
        box->hide();
        link.parseJsonMessageSlot(kError);
        QCOMPARE(link.licenseRetryMessageBox(), box);
        QVERIFY(box->isVisible());
        QCOMPARE(retryBoxes().size(), 1);
        // The box has been shown twice by now. A single request proves that the second showing did
        // not connect the button a second time. The box is not modal to the test, so a plain
        // click() is enough to answer it.
        box->button(QMessageBox::Retry)->click();
        QCOMPARE(sshInfoRequests(link.texts()), 1);

        // After Retry the count starts from 1.
        link.parseJsonMessageSlot(kError);
        QVERIFY(retry->isActive());
        QCOMPARE(retry->interval(), 1000);
    }
    QCOMPARE(retryBoxes().size(), 0);
}

// A good answer does not reset the error count. Five errors before it and five after it add up to
// ten, and the next one is the eleventh, which brings up the box.
void TestSshInfo::errorsBeforeASuccessCount()
{
    LinkSettings f;
    QPointer<ReverseTunnelProcess> supervisor; // goes with the plug-in object
    CaughtLink<> link(f.settings);
    for (int n = 0; n < 5; ++n)
        link.parseJsonMessageSlot(kError);
    // The feature is off here: the ports are stored, no client starts.
    link.parseJsonMessageSlot(answer(R"({"Error":false,"port1":"7001","port2":"7002","port3":"7003"})"));
    // The supervisor object exists after a good answer even with the feature off; it is just not
    // connected.
    supervisor = link.licenseTunnel();
    QVERIFY(supervisor);
    QVERIFY(!supervisor->isConnected());
    for (int n = 0; n < 5; ++n)
        link.parseJsonMessageSlot(kError);
    // The tenth error overall waits 10 * 1000 ms. Had the good answer reset the count, this would
    // be the fifth error and 5000 ms.
    QCOMPARE(link.sshInfoRetryTimer()->interval(), 10000);
    QVERIFY(!link.licenseRetryMessageBox());
    link.parseJsonMessageSlot(kError);
    QVERIFY(link.licenseRetryMessageBox());
}

// An empty text leaves the button's own label. The other rows give a button a misleading or
// translated label, so a comparison of label texts would send a request for the wrong button or
// none for the right one.
void TestSshInfo::retryIsToldByItsRole_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("requests");
    QTest::newRow("Retry") << int(QMessageBox::Retry) << QString() << 1;
    QTest::newRow("Retry with a translated, mnemonic text") << int(QMessageBox::Retry) << "&Wiederholen" << 1;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QString() << 0;
    QTest::newRow("Cancel that reads Retry") << int(QMessageBox::Cancel) << "Retry" << 0;
}

void TestSshInfo::retryIsToldByItsRole()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    QFETCH(int, requests);
    LinkSettings f;
    CaughtLink<> link(f.settings);
    // Ten errors arm retries and the eleventh shows the box. The waits are counted in seconds and
    // no event loop runs before the final check, so a request counted there comes from the click
    // alone.
    for (int n = 0; n < 11; ++n)
        link.parseJsonMessageSlot(kError);
    QMessageBox *box = link.licenseRetryMessageBox();
    QVERIFY(box);
    QAbstractButton *pressed = box->button(QMessageBox::StandardButton(button));
    if (!text.isEmpty())
        pressed->setText(text);
    pressed->click();
    QCOMPARE(sshInfoRequests(link.texts()), requests);
}

void TestSshInfo::retriesAreSent()
{
    LinkSettings f;
    VaneLink::Timings timings;
    // Shortens the unit from the 1000 ms seen above to 20 ms, so the three waits are 20, 40 and 60
    // ms.
    timings.sshInfoRetryUnitMs = 20;
    CaughtLink<> link(f.settings, timings);
    QElapsedTimer clock;
    for (int n = 1; n <= 3; ++n) {
        link.parseJsonMessageSlot(kError);
        clock.start();
        QTRY_COMPARE(sshInfoRequests(link.texts()), n);
        // The clock starts after the timer was armed, and Qt's coarse timers may fire slightly
        // early. The measured time can therefore fall a little below n * 20 ms, which the 2 ms
        // allow for.
        QVERIFY(clock.elapsed() >= n * 20 - 2);
    }
    const QJsonObject request = parsed(link.texts().last());
    QCOMPARE(request.value(QStringLiteral("data")).toObject().value(QStringLiteral("serverHost")).toString(),
             QStringLiteral("localhost"));
}

void TestSshInfo::assignedPorts_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QList<int>>("ports");
    QTest::newRow("decimal texts") << R"({"port1":"7001","port2":"7002","port3":"7003"})" << QList<int>{7001, 7002, 7003};
    QTest::newRow("Error false") << R"({"Error":false,"port1":"7001","port2":"7002","port3":"7003"})"
                                 << QList<int>{7001, 7002, 7003};
    // Ports are read as texts only. A JSON number is not converted and gives 0.
    QTest::newRow("JSON numbers give 0") << R"({"port1":7001,"port2":7002,"port3":7003})" << QList<int>{0, 0, 0};
    // Three ways to reach 0: "70x1" is not wholly decimal, port2 is missing, and the hexadecimal
    // "0x1F" is not accepted either.
    QTest::newRow("missing and not decimal") << R"({"port1":"70x1","port3":"0x1F"})" << QList<int>{0, 0, 0};
    QTest::newRow("Error as text is no error") << R"({"Error":"true","port1":"7001"})" << QList<int>{7001, 0, 0};
}

void TestSshInfo::assignedPorts()
{
    QFETCH(QString, data);
    QFETCH(QList<int>, ports);
    LinkSettings f;
    FakeTunnelClient fake;
    QVERIFY(fake.isValid());
    // The tunnel starts only with this switch on; errorsBeforeASuccessCount() leaves it off and
    // gets no client. The three local ports differ from each other, so a mix-up would show in the
    // client's arguments.
    f.settings.connectLicenseServer = true;
    f.settings.licenseServerArnold = QStringLiteral("lic.lan");
    f.settings.licensePort1local = 5053;
    f.settings.licensePort2local = 2080;
    f.settings.licensePort3local = 2081;
    VaneLink::Timings timings;
    timings.tunnel.program = fake.path();
    QPointer<ReverseTunnelProcess> supervisor;
    {
        CaughtLink<> link(f.settings, timings);
        QSignalSpy published(&link, SIGNAL(tunnelConnectedSignal(bool)));
        link.parseJsonMessageSlot(answer(data));
        QCOMPARE((QList<int>{f.settings.licensePort1, f.settings.licensePort2, f.settings.licensePort3}), ports);
        const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
        // The default of -1 tells a key that was never written from a stored 0, which is the
        // expected value in two of the rows.
        QCOMPARE(ini->value(QStringLiteral("Settings/licensePort1"), -1).toInt(), ports.at(0) == 0 ? 0 : ports.at(0));

        // The tunnel starts with these ports, and its state reaches the plug-in's signal.
        QTRY_COMPARE(fake.starts(), 1);
        const QStringList arguments = fake.arguments(1);
        // A forwarding reads "assigned port:licence host:local port", for example
        // "7001:lic.lan:5053". With an unusable port the client is started all the same, here with
        // "0:lic.lan:5053".
        QCOMPARE(arguments.at(3), QStringLiteral("%1:lic.lan:5053").arg(ports.at(0)));
        QCOMPARE(arguments.at(7), QStringLiteral("%1:lic.lan:2081").arg(ports.at(2)));
        QTRY_VERIFY(!published.isEmpty() && published.last().at(0).toBool());

        // A second good answer while the tunnel runs starts no second client.
        link.parseJsonMessageSlot(answer(data));
        // Gives an unwanted second client time to start and be counted; without the wait the check
        // below would pass too early.
        QTest::qWait(100);
        QCOMPARE(fake.starts(), 1);
        // Taken while the link still exists. The QPointer turns null when the supervisor is
        // deleted, which is checked after the block.
        supervisor = link.licenseTunnel();
    }
    // The plug-in's teardown ended the tunnel and its supervisor.
    QVERIFY(supervisor.isNull());
    QVERIFY(!f.settings.licenseTunnelConnected);
}

void TestSshInfo::logoutCancelsTheRetry()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    link.parseJsonMessageSlot(kError);
    QVERIFY(link.sshInfoRetryTimer()->isActive());
    // Without the cancel, the pending retry would still send its request after the logout.
    link.disconnectSlot();
    QVERIFY(!link.sshInfoRetryTimer()->isActive());
}

QTEST_MAIN(TestSshInfo)
#include "tst_sshinfo.moc"

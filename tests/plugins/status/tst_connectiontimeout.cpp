// A lost connection: the menu falls back to the logged-out look at once; the login
// window learns of it at once when it is visible, otherwise after a delay drawn from the
// injected random source (2000 ms while the optimizer runs), with the reconnect marked
// pending until the window logs in again. A login that succeeds by another way first
// (a request reopened the connection, or the user at the window) cancels the delayed one.
#include <QtTest>

#include "qplogindialog.h"
#include "statustestsupport.h"
#include "testwindows.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

struct TimeoutFixture : StatusFixture
{
    explicit TimeoutFixture(int drawn)
        : StatusFixture(true, timings(drawn))
        , logins(status.loginDialog(), &QPLoginDialog::loginSignal)
    {
        build();
        // Logged in with a remembered password, as after a start with a stored login.
        settings.password = QStringLiteral("pw1");
        status.loginDialog()->findChild<QLineEdit *>(QStringLiteral("lineEditPassword"))->setText("pw1");
        emit status.loginSuccessSignal(0);
        settings.websocketIsLoggedIn = true;
    }

    static VaneStatus::Timings timings(int drawn)
    {
        VaneStatus::Timings t;
        t.random = [drawn] { return drawn; };
        return t;
    }

    QTimer *reconnect() const { return status.findChild<QTimer *>(QStringLiteral("reconnectTimer")); }

    QSignalSpy logins;
};

} // namespace

class TestConnectionTimeout : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { closeTopLevelWindows(); }
    void menuFallsBack();
    void delays_data();
    void delays();
    void hiddenWindowHearsAfterTheDelay();
    void visibleWindowHearsAtOnce();
    void loginByAnotherWayFirst_data();
    void loginByAnotherWayFirst();
    void networkLinkOpensPreferences();
};

void TestConnectionTimeout::menuFallsBack()
{
    TimeoutFixture f(1 << 20);
    QVERIFY(f.settings.loggedIn);
    QCOMPARE(f.action("loginAction")->text(), QString("Logout"));
    f.status.websocketTimeoutSlot();
    QCOMPARE(f.tray->icon, QString(VaneStatus::iconError));
    QCOMPARE(f.status.statusMessages().last(), QString("Connection timeout"));
    QVERIFY(f.tray->toolTip.contains("Renderpoints")); // refreshed with the message
    QVERIFY(!f.settings.loggedIn);
    QVERIFY(!f.action("syncAction")->isEnabled());
    QVERIFY(f.action("syncAction")->isChecked());
    QVERIFY(!f.status.mainMenu()->findChild<QMenu *>("importMenu")->isEnabled());
    QCOMPARE(f.action("loginAction")->text(), QString("Login"));
}

void TestConnectionTimeout::delays_data()
{
    QTest::addColumn<int>("drawn");
    QTest::addColumn<bool>("optimizer");
    QTest::addColumn<int>("delay");
    QTest::newRow("0") << 0 << false << 0;
    // Single precision, truncated: 49.99987 ms.
    QTest::newRow("357913") << 357913 << false << 49;
    // Single precision rounds up where double gives 238343.
    QTest::newRow("1706132727") << 1706132727 << false << 238344;
    QTest::newRow("2^30") << (1 << 30) << false << 150000;
    QTest::newRow("2^31 - 1") << 2147483647 << false << 300000;
    QTest::newRow("optimizer running") << 2147483647 << true << 2000;
}

void TestConnectionTimeout::delays()
{
    QFETCH(int, drawn);
    QFETCH(bool, optimizer);
    QFETCH(int, delay);
    TimeoutFixture f(drawn);
    f.settings.transferTestRunning = optimizer;
    QVERIFY(!f.status.loginDialog()->isVisible());
    f.status.websocketTimeoutSlot();
    QVERIFY(f.log().contains(": randomTimeReconnect: " + QString::number(delay) + "\n"));
    QVERIFY(f.settings.websocketTimedOut);
    QVERIFY(f.reconnect()->isActive());
    QVERIFY(f.reconnect()->isSingleShot());
    QCOMPARE(f.reconnect()->interval(), delay);
    QCOMPARE(f.logins.size(), 0); // not yet
}

void TestConnectionTimeout::hiddenWindowHearsAfterTheDelay()
{
    TimeoutFixture f(357913); // 49 ms
    f.status.websocketTimeoutSlot();
    QVERIFY(f.settings.websocketTimedOut);
    QCOMPARE(f.logins.size(), 0);
    // The login window clears the pending mark and logs in anew, still hidden.
    QTRY_COMPARE_WITH_TIMEOUT(f.logins.size(), 1, 30000);
    QCOMPARE(f.logins.at(0), (QVariantList{"anna", "pw1"}));
    QVERIFY(!f.settings.websocketTimedOut);
    QVERIFY(!f.status.loginDialog()->isVisible());
    QVERIFY(f.status.loginDialog()->retryTimer);
}

void TestConnectionTimeout::visibleWindowHearsAtOnce()
{
    TimeoutFixture f(2147483647);
    f.status.loginDialog()->show(); // the user is at the window
    f.status.websocketTimeoutSlot();
    QCOMPARE(f.logins.size(), 1);
    QVERIFY(!f.settings.websocketTimedOut);
    QVERIFY(!f.reconnect()->isActive());
    QVERIFY(!f.log().contains("randomTimeReconnect"));
}

void TestConnectionTimeout::loginByAnotherWayFirst_data()
{
    QTest::addColumn<bool>("atWindow");
    QTest::addColumn<int>("result");
    QTest::newRow("connection reopened, login accepted") << false << 0;
    QTest::newRow("user at the window, login accepted") << true << 0;
    QTest::newRow("connection reopened, login refused") << false << 1;
    QTest::newRow("connection reopened, connection failed") << false << 3;
    QTest::newRow("user at the window, login refused") << true << 1;
}

void TestConnectionTimeout::loginByAnotherWayFirst()
{
    QFETCH(bool, atWindow);
    QFETCH(int, result);
    TimeoutFixture f(0); // a delay of 0 ms: a running timer fires at the next pass of the loop
    f.status.websocketTimeoutSlot();
    f.settings.websocketIsLoggedIn = false;
    QVERIFY(f.reconnect()->isActive());
    QVERIFY(f.settings.websocketTimedOut);

    QPLoginDialog *window = f.status.loginDialog();
    if (atWindow) {
        f.action("loginAction")->trigger();
        QVERIFY(window->isVisible());
        window->findChild<QPushButton *>(QStringLiteral("pushButtonLogin"))->click();
    }
    const int loginsBefore = f.logins.size();
    // The answer of the login that went out meanwhile.
    f.settings.websocketIsLoggedIn = result == 0;
    emit f.status.loginSuccessSignal(result);

    const bool accepted = result == 0;
    QCOMPARE(f.settings.loggedIn, accepted);
    QCOMPARE(f.reconnect()->isActive(), !accepted);
    // Keep-alives go out again once the client is back.
    QCOMPARE(f.settings.websocketTimedOut, !accepted);
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    // Only a client still without a working login logs in again after the delay.
    QCOMPARE(f.logins.size() - loginsBefore, accepted ? 0 : 1);
    QVERIFY(!f.reconnect()->isActive());
    QVERIFY(!f.settings.websocketTimedOut);
    const QString status = window->findChild<QLabel *>(QStringLiteral("labelPleaseLoginText"))->text();
    // The delayed login leaves the window waiting for its answer.
    QCOMPARE(status.contains("Logging in..."), !accepted);
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("pushButtonLogin"))->isEnabled(), accepted);
    if (accepted) {
        QVERIFY(!window->isVisible());
        QCOMPARE(f.action("loginAction")->text(), QString("Logout"));
    }
}

void TestConnectionTimeout::networkLinkOpensPreferences()
{
    TimeoutFixture f(0);
    QSignalSpy preferences(&f.status, &VaneStatus::preferencesSignal);
    emit f.status.loginDialog()->openNetworkSettingsSignal();
    QCOMPARE(preferences.size(), 1);
}

QTEST_MAIN(TestConnectionTimeout)
#include "tst_connectiontimeout.moc"

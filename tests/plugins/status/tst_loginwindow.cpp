// The login window, driven offscreen through its named fields: a typed login (trimmed,
// remembered or not), the results and time-outs against the status text, the window,
// the proxy link and the flags, the folders after a success, the first-run preferences,
// the form itself, its links and its dragging.
#include <QtTest>

#include "debugcapture.h"
#include "qplogindialog.h"
#include "statustestsupport.h"
#include "testwindows.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The English status texts without their colour tag, in the form status_() returns them.
const char *const kFailed = "Login failed, please try again.";
const char *const kConnectionFailed = "Connection failed, please try again.";
const char *const kLoggingIn = "Logging in...";

// The tray object and its login window, with a short retry.
struct LoginFixture : StatusFixture
{
    // The base is complete before the members below are made, so status and settings can be used
    // here. The spies are connected before build() runs and therefore also record what the build
    // itself emits.
    LoginFixture()
        : StatusFixture(true, timings())
        , login(status.loginDialog())
        , loginSpy(login, &QPLoginDialog::loginSignal)
        , savedPasswords(&settings, &PeskSettings::savePasswordSignal)
        , preferences(login, &QPLoginDialog::preferencesSignal)
        , switched(login, &QPLoginDialog::loginSwitchSignal)
    {
        build(); // no stored password: the window is shown
    }

    // Static because it is called for the base's arguments, when no member of this fixture exists
    // yet.
    static VaneStatus::Timings timings()
    {
        VaneStatus::Timings t;
        // Short enough for a test to wait for a real retry. closeLinkResumesTheRetry() checks the
        // timer's interval against this value.
        t.loginRetryMs = 20;
        return t;
    }

    // Finds a widget by type and object name, and gives null when no child matches both. The
    // object names are thus part of what these tests rely on, and form() checks that they exist.
    template<class T>
    T *child(const char *name) const { return login->findChild<T *>(QString::fromLatin1(name)); }
    QLineEdit *user() const { return child<QLineEdit>("lineEditUsername"); }
    QLineEdit *password() const { return child<QLineEdit>("lineEditPassword"); }
    QPushButton *button() const { return child<QPushButton>("pushButtonLogin"); }
    QCheckBox *remember() const { return child<QCheckBox>("checkBoxRemember"); }
    QLabel *proxyLink() const { return child<QLabel>("labelProxySettings"); }
    // The status text without its colour.
    QString status_() const
    {
        QString text = child<QLabel>("labelPleaseLoginText")->text();
        // Only this exact colour tag is stripped. A text without it passes through unchanged, so
        // coloured and plain messages can be compared in the same way.
        text.remove(QStringLiteral("<font color='#ff8000'>")).remove(QStringLiteral("</font>"));
        return text;
    }

    // As the user: types into both fields and presses "Login".
    void typeAndLogin(const QString &name, const QString &pw)
    {
        // Key clicks add to the text already in a field, so both are emptied first.
        user()->clear();
        password()->clear();
        QTest::keyClicks(user(), name);
        QTest::keyClicks(password(), pw);
        // The button is disabled while a login is under way. A second call needs a result, or the
        // tray's login entry, in between, or the click has no effect.
        QTest::mouseClick(button(), Qt::LeftButton);
    }

    // Taken from the tray object and not deleted here. It must stay declared above the spies,
    // since members are initialised in the order of their declaration and the spies attach to it.
    QPLoginDialog *login;
    QSignalSpy loginSpy;
    QSignalSpy savedPasswords;
    QSignalSpy preferences;
    QSignalSpy switched;
};

} // namespace

// Each test builds its own fixture and plays both sides: the user through key and mouse events,
// the server through the tray's result signal or the window's slots. The checks read the named
// widgets, the spies and the settings.
class TestLoginWindow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { closeTopLevelWindows(); }
    void typedLogin_data();
    void typedLogin();
    void passwordStaysOutOfLogAndDebug();
    void resultSequences_data();
    void resultSequences();
    void closeLinkResumesTheRetry();
    void failureRefillsFromTheStore();
    void foldersAfterSuccess_data();
    void foldersAfterSuccess();
    void preferencesOncePerProcess_data();
    void preferencesOncePerProcess();
    void form();
    void linksFollowThePortalHost();
    void fieldStylesAndLinks();
    void dragging();
};

// The last two columns are what should be sent, after trimming. Rows with "sent" false leave them
// empty, and the test returns before reading them.
void TestLoginWindow::typedLogin_data()
{
    QTest::addColumn<QString>("typedUser");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pw");
    QTest::newRow("trimmed, remembered") << "  ann " << " pw1 " << true << true << "ann" << "pw1";
    QTest::newRow("trimmed, not remembered") << "  ann " << " pw1 " << false << true << "ann" << "pw1";
    // The check for a missing entry looks at the typed text and trimming comes after it. "   "
    // therefore passes the check and is sent as "", while a field that is really empty stops the
    // login.
    QTest::newRow("blanks only pass and go out empty") << "   " << "  " << true << true << "" << "";
    QTest::newRow("no user name") << "" << "pw1" << true << false << "" << "";
    QTest::newRow("no password") << "ann" << "" << true << false << "" << "";
}

// Follows one typed login through the window, the signal, the settings in memory, the settings
// file and the server's answer. A login that is not sent must leave all of these as they were.
void TestLoginWindow::typedLogin()
{
    QFETCH(QString, typedUser);
    QFETCH(QString, typedPassword);
    QFETCH(bool, remember);
    QFETCH(bool, sent);
    QFETCH(QString, user);
    QFETCH(QString, pw);
    LoginFixture f;
    // The simulated mouse click needs a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(f.login));
    // The box starts ticked, so one click clears it. The click goes near the left edge at half
    // height because the middle of a wide check box can lie outside the part that reacts.
    if (!remember)
        QTest::mouseClick(f.remember(), Qt::LeftButton, {}, QPoint(10, f.remember()->height() / 2));
    QCOMPARE(f.remember()->isChecked(), remember);
    f.typeAndLogin(typedUser, typedPassword);

    if (!sent) {
        QCOMPARE(f.loginSpy.size(), 0);
        QCOMPARE(f.savedPasswords.size(), 0);
        QCOMPARE(f.status_(), QString("Please enter username and password"));
        QVERIFY(f.button()->isEnabled());
        // "anna" is the name from before the typing. It must survive, which shows that nothing is
        // stored until both fields have passed the check.
        QCOMPARE(PeskSettings::openSettingsFile()->value("UserData/username").toString(), QString("anna"));
        return;
    }
    QCOMPARE(f.loginSpy.size(), 1);
    QCOMPARE(f.loginSpy.at(0).at(0).toString(), user);
    QCOMPARE(f.loginSpy.at(0).at(1).toString(), pw);
    QCOMPARE(f.settings.username, user);
    QCOMPARE(f.settings.password, pw); // kept in memory either way
    // The saved password is replaced, or erased when the box is cleared.
    QCOMPARE(f.savedPasswords.size(), 1);
    // The password signal is sent in both cases. An empty string is the request to erase, so
    // clearing the box also removes a password saved earlier.
    QCOMPARE(f.savedPasswords.at(0).at(0).toString(), remember ? pw : QString());
    QCOMPARE(PeskSettings::openSettingsFile()->value("UserData/username").toString(), user);
    QCOMPARE(f.status_(), QString(kLoggingIn));
    QVERIFY(!f.button()->isEnabled());
    // With the box cleared, the field is emptied as soon as the login is sent. In the row with
    // blanks only, the field still holds its two blanks although "" was sent: trimming works on a
    // copy.
    QCOMPARE(f.password()->text().isEmpty(), !remember);

    // The server's answer re-enables the button and hides the window.
    emit f.status.loginSuccessSignal(0);
    QVERIFY(f.button()->isEnabled());
    QVERIFY(!f.login->isVisible());
    QCOMPARE(f.switched.size(), 1);
    // The answer must not change the password field: a remembered password is still in it, a
    // cleared one does not come back.
    QCOMPARE(f.password()->text().isEmpty(), !remember);
}

// Sends a recognisable password through a refusal, a time-out and a success, then looks for it in
// the debug output, the log and the settings file.
void TestLoginWindow::passwordStaysOutOfLogAndDebug()
{
    // Made before the fixture, so that output from building the tray and the window is captured as
    // well.
    DebugCapture debug;
    LoginFixture f;
    f.typeAndLogin("ann", "pw-Secret-7");
    f.login->loginSuccessSlot(1);
    f.login->websocketTimeoutSlot();
    f.login->loginSuccessSlot(0);
    // One login is the typed one, and at least one more comes from the time-out. The password was
    // therefore really used again before its absence is checked.
    QVERIFY(f.loginSpy.size() >= 2);
    // Shows that the capture works. Without this line an empty capture would pass the checks
    // below.
    QVERIFY2(debug.all().contains("loginStatus: 1"), qPrintable(debug.all()));
    QVERIFY(!debug.all().contains("pw-Secret-7"));
    QVERIFY(!f.log().contains("pw-Secret-7"));
    QVERIFY(!f.folder.readFile("settings.ini").contains("pw-Secret-7"));
    QCOMPARE(f.password()->echoMode(), QLineEdit::Password);
}

// Each row plays a list of events after one typed login for "ann" and gives the state expected at
// the end, not after each event.
void TestLoginWindow::resultSequences_data()
{
    // Events: "0", "1", "3" results from the server connection; "failed" the connection
    // failure; "timeout" a connection time-out; "menu" the tray's login entry.
    QTest::addColumn<bool>("startHidden");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("proxyLink");
    QTest::addColumn<bool>("failureShown");
    // While this is set, the next refusal or connection failure leaves a hidden window hidden and
    // uses the flag up.
    QTest::addColumn<bool>("suppressShow");
    QTest::addColumn<bool>("openedFromMenu");
    QTest::addColumn<bool>("retryTimer"); // exists
    QTest::addColumn<int>("logins");      // logins sent after the first one

    QTest::newRow("0") << false << QStringList{"0"} << "" << false << false << false << false << false << false
                       << 0;
    QTest::newRow("1") << false << QStringList{"1"} << kFailed << true << false << true << false << false << false
                       << 0;
    // Result 3 gives the text and proxy link of a connection failure but, unlike the "failed"
    // event further down, leaves the suppress flag off.
    QTest::newRow("3") << false << QStringList{"3"} << kConnectionFailed << true << true << false << false << false
                       << false << 0;
    // A refusal outranks a later connection failure: the text stays and the proxy link does not
    // appear.
    QTest::newRow("1 then 3") << false << QStringList{"1", "3"} << kFailed << true << false << true << false << false
                              << false << 0;
    QTest::newRow("connection failure") << false << QStringList{"failed"} << kConnectionFailed << true << true
                                        << false << true << false << false << 0;
    // Success hides the window but resets neither the text nor the failure flag, so both still
    // show the earlier refusal.
    QTest::newRow("1 then 0") << false << QStringList{"1", "0"} << kFailed << false << false << true << false
                              << false << false << 0;
    // A time-out while hidden logs in again at once and does not bring the window up.
    QTest::newRow("time-out while hidden") << true << QStringList{"timeout"} << kLoggingIn << false << false << false
                                           << true << false << true << 1;
    QTest::newRow("time-out, then refused") << true << QStringList{"timeout", "1"} << kFailed << false << false
                                            << true << false << false << true << 1;
    // The time-out sets the suppress flag and the first refusal uses it up with the window still
    // hidden. The second refusal finds it off and brings the window up.
    QTest::newRow("time-out, refused twice: shown") << true << QStringList{"timeout", "1", "1"} << kFailed << true
                                                    << false << true << false << false << true << 1;
    // The proxy link is switched on inside the hidden window, so it is there once the window is
    // opened.
    QTest::newRow("time-out, connection failed") << true << QStringList{"timeout", "3"} << kConnectionFailed
                                                 << false << true << false << false << false << true << 1;
    QTest::newRow("time-out while visible") << false << QStringList{"timeout"} << kLoggingIn << true << false
                                            << false << true << false << true << 1;
    // Shown from the menu after a time-out: further time-outs change nothing.
    QTest::newRow("time-out while opened from the menu")
        << true << QStringList{"timeout", "menu", "timeout"} << "" << true << false << false << true << true << true
        << 1;
    // The menu entry has already brought the window up, so the refusal has nothing to show. It
    // still clears the suppress flag left by the time-out and sets its text.
    QTest::newRow("opened from the menu, then refused")
        << true << QStringList{"timeout", "menu", "1"} << kFailed << true << false << true << false << true << true
        << 1;
}

// Plays the row's events in order and then compares the whole state of the window. The flags are
// checked next to the visible parts because they decide what the next event will do.
void TestLoginWindow::resultSequences()
{
    QFETCH(bool, startHidden);
    QFETCH(QStringList, events);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(bool, proxyLink);
    QFETCH(bool, failureShown);
    QFETCH(bool, suppressShow);
    QFETCH(bool, openedFromMenu);
    QFETCH(bool, retryTimer);
    QFETCH(int, logins);

    LoginFixture f;
    // Puts "ann" and "pw1" into the settings, from where the logins after a time-out take them.
    f.typeAndLogin("ann", "pw1");
    QCOMPARE(f.loginSpy.size(), 1);
    if (startHidden)
        f.login->hide();
    for (const QString &event : qAsConst(events)) {
        if (event == "timeout") {
            // Set beforehand so that the check after the call proves the slot clears it, even in
            // the rows where the time-out sends no new login.
            f.settings.websocketTimedOut = true;
            f.login->websocketTimeoutSlot();
            QVERIFY(!f.settings.websocketTimedOut);
        } else if (event == "failed") {
            f.login->websocketFailedSlot();
        } else if (event == "menu") {
            // The menu entry must clear the same flag as the time-out slot does.
            f.settings.websocketTimedOut = true;
            f.action("loginAction")->trigger();
            QVERIFY(!f.settings.websocketTimedOut);
        } else {
            // Goes through the tray's signal instead of the window's slot, so the connection
            // between the two is tested as well.
            emit f.status.loginSuccessSignal(event.toInt());
        }
    }
    QCOMPARE(f.status_(), text);
    QCOMPARE(f.login->isVisible(), visible);
    QCOMPARE(!f.proxyLink()->isHidden(), proxyLink); // also while the window is hidden
    QCOMPARE(f.login->showsFailure(), failureShown);
    QCOMPARE(f.login->suppressesShow(), suppressShow);
    QCOMPARE(f.login->openedFromMenu, openedFromMenu);
    QCOMPARE(f.login->retryTimer != nullptr, retryTimer);
    if (f.login->retryTimer) {
        QCOMPARE(f.login->retryTimer->objectName(), QString("retryTimer"));
        QVERIFY(!f.login->retryTimer->isActive()); // only the close link leaves it running
    }
    // The 1 is the typed login. A single time-out while hidden, for example, gives 1 + 1 = 2.
    QCOMPARE(f.loginSpy.size(), 1 + logins);
    // Every login sent after the first must carry the same name and password as the typed one.
    for (const QVariantList &sent : qAsConst(f.loginSpy))
        QCOMPARE(sent, (QVariantList{"ann", "pw1"}));
    QCOMPARE(f.user()->text(), QString("ann"));
    QCOMPARE(f.password()->text(), QString("pw1"));
}

// Covers the way from a time-out through the menu and the close link back to an automatic login.
// While the window is open from the menu the retry rests, and closing it starts the timer again.
void TestLoginWindow::closeLinkResumesTheRetry()
{
    LoginFixture f;
    f.typeAndLogin("ann", "pw1");
    f.login->hide();
    f.login->websocketTimeoutSlot(); // hidden: a new login, the retry timer made
    f.action("loginAction")->trigger(); // the user opens the window meanwhile
    QVERIFY(f.login->openedFromMenu);
    QVERIFY(f.login->isVisible());
    // Taken after the typed login and the one from the time-out, so it is 2. Opening the window
    // from the menu sends none, and the retry below makes it 3.
    const int before = f.loginSpy.size();

    // Called with the "#" that the close cross has as its link target.
    f.login->on_label_3_linkActivated("#");
    QVERIFY(!f.login->isVisible());
    // Can be checked without a race: the timer fires only from the event loop, which does not run
    // between the close link and this line.
    QVERIFY(f.login->retryTimer->isActive());
    QCOMPARE(f.login->retryTimer->interval(), 20);
    // The retry logs in again: closing the window hands the reconnect back to it.
    QTRY_COMPARE_WITH_TIMEOUT(f.loginSpy.size(), before + 1, 30000);
    // The automatic login must not bring back a window that the user has just closed.
    QVERIFY(!f.login->isVisible());

    // Without a pending retry the close link only closes the window.
    LoginFixture g;
    g.login->on_label_3_linkActivated("#");
    QVERIFY(!g.login->isVisible());
    // The timer is made by the first time-out and not with the window, so the pointer is still
    // null here. Code that uses it has to allow for that.
    QVERIFY(!g.login->retryTimer);
}

// A refused login puts back the name and password that were sent, over anything typed since. This
// happens only when the settings hold a password.
void TestLoginWindow::failureRefillsFromTheStore()
{
    LoginFixture f;
    f.typeAndLogin("ann", "pw1");
    // Stands for the user editing the fields while the answer is still awaited.
    f.user()->setText("typo");
    f.password()->setText("other");
    emit f.status.loginSuccessSignal(1);
    QCOMPARE(f.user()->text(), QString("ann"));
    QCOMPARE(f.password()->text(), QString("pw1"));
    // This is the style of a field with text in it, so the refill also keeps the icon of the empty
    // field away.
    QCOMPARE(f.user()->styleSheet(), QString("background-image: none; background: none; border-radius: 3px; "
                                             "padding-left:2px;"));

    // Without a password in the store the fields keep what stands in them.
    LoginFixture g;
    // No login was made with this second fixture, so there is no password to refill from and
    // "typo" must stay.
    g.user()->setText("typo");
    emit g.status.loginSuccessSignal(1);
    QCOMPARE(g.user()->text(), QString("typo"));
}

// Rows give the login name, whether the projects folder setting is empty, and whether the user's
// folders are made.
void TestLoginWindow::foldersAfterSuccess_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("emptyProjectsFolder");
    QTest::addColumn<bool>("made");
    QTest::newRow("user") << "ann" << false << true;
    QTest::newRow("empty projects folder setting") << "ann" << true << false;
    // Under deep/projects this name points to deep/ann, next to the projects folder.
    QTest::newRow("name leaving the projects folder") << "../ann" << false << false;
    // Starts inside the projects folder, but the two ".." lead up to deep, so it also ends at
    // deep/ann. Looking only at the beginning of the name would not catch it.
    QTest::newRow("name climbing out and back") << "ann/../../ann" << false << false;
}

void TestLoginWindow::foldersAfterSuccess()
{
    QFETCH(QString, name);
    QFETCH(bool, emptyProjectsFolder);
    QFETCH(bool, made);
    DebugCapture debug;
    LoginFixture f;
    // Lies two levels below the fixture's folder, so that a name climbing out still lands inside
    // it, where the checks for deep/ann and ann can see it.
    const QString projects = f.folder.filePath("deep/projects");
    f.settings.localProjectsFolder = emptyProjectsFolder ? QString() : projects;
    f.typeAndLogin(name, "pw1");
    emit f.status.loginSuccessSignal(0);

    // Fixed to "ann" in all rows: the names with ".." must not be turned into this folder either.
    const QString user = projects + "/ann";
    for (const QString &sub : {"/QuilmPesk", "/QuilmPesk/Download", "/tex"})
        QCOMPARE(QFileInfo(user + sub).isDir(), made);
    QCOMPARE(debug.all().contains("created path: " + user + "/QuilmPesk"), made);
    // Nothing beside the projects folder either.
    QVERIFY(!QFileInfo::exists(f.folder.filePath("deep/ann")));
    QVERIFY(!QFileInfo::exists(f.folder.filePath("ann")));
    // A refused name must not leave the first part of its path behind, such as projects/ann. The
    // row with the empty setting is left out, as its settings never hold this path.
    if (!made && !emptyProjectsFolder)
        QVERIFY(QDir(projects).isEmpty() || !QFileInfo::exists(projects));

    // A second success finds the folders and makes nothing anew.
    if (made) {
        // A capture of its own, because the outer one still holds the "created path" lines of the
        // first success.
        DebugCapture again;
        emit f.status.loginSuccessSignal(0);
        QVERIFY(!again.all().contains("created path: "));
    }
}

// The preferences are asked for when the first run is not done or when no host path was set at the
// start. Only the last row has neither reason.
void TestLoginWindow::preferencesOncePerProcess_data()
{
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<bool>("hostPathsEmpty");
    QTest::addColumn<int>("requests");
    QTest::newRow("first run") << false << false << 1;
    QTest::newRow("no host application yet") << true << true << 1;
    QTest::newRow("set up") << true << false << 0;
}

void TestLoginWindow::preferencesOncePerProcess()
{
    QFETCH(bool, firstRunDone);
    QFETCH(bool, hostPathsEmpty);
    QFETCH(int, requests);
    LoginFixture f;
    // Set before the login, as the window decides on the preferences when the success arrives.
    f.settings.firstRunDone = firstRunDone;
    f.settings.hostPathsEmptyAtStart = hostPathsEmpty;
    QSignalSpy relayed(&f.status, &VaneStatus::preferencesSignal);
    f.typeAndLogin("ann", "pw1");
    emit f.status.loginSuccessSignal(1);
    QCOMPARE(f.preferences.size(), 0); // a refusal asks for nothing
    emit f.status.loginSuccessSignal(0);
    QCOMPARE(f.preferences.size(), requests);
    QCOMPARE(relayed.size(), requests); // the tray passes it on to the preferences
    // The mark is set only together with a request. In the row that is already set up it stays
    // false, and no request follows there either.
    QCOMPARE(f.settings.firstLoginHandled, requests == 1);

    // Logout and login again in the same process: not asked again.
    f.action("loginAction")->trigger();
    f.action("loginAction")->trigger();
    f.typeAndLogin("ann", "pw1");
    emit f.status.loginSuccessSignal(0);
    // The total must still be the number from the first login. A second request would give 2 in
    // the first two rows.
    QCOMPARE(f.preferences.size(), requests);
}

// Pins the parts of the form that other code and the style depend on: object names, size, window
// flags, input hints, images and tab order.
void TestLoginWindow::form()
{
    LoginFixture f;
    QPLoginDialog *w = f.login;
    QCOMPARE(w->objectName(), QString("QPLoginDialog"));
    QCOMPARE(w->windowTitle(), QString("QuilmPesk"));
    QCOMPARE(w->size(), QSize(279, 433));
    // The low bits hold the window type and are masked out. What remains is compared for equality,
    // so an added hint fails here just as a lost one does.
    QCOMPARE(w->windowFlags() & ~Qt::WindowType_Mask, Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    QVERIFY(!(w->windowFlags() & (Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)));
    QVERIFY(!w->isModal());
    QVERIFY(!w->isSizeGripEnabled());
    // The name doubles as the failure message, so a renamed widget is reported directly.
    for (const char *name : {"lineEditUsername", "lineEditPassword", "labelPleaseLoginText", "pushButtonLogin",
                             "checkBoxRemember", "label_2", "labelForgotPassword", "labelForgotRegister",
                             "labelProxySettings", "label_3", "label"})
        QVERIFY2(w->findChild<QWidget *>(name), name);
    QCOMPARE(f.password()->echoMode(), QLineEdit::Password);
    // These hints tell an on-screen keyboard not to show the text or keep it in its word lists.
    // The echo mode alone does not cover that.
    QVERIFY(f.password()->inputMethodHints() & Qt::ImhHiddenText);
    QVERIFY(f.password()->inputMethodHints() & Qt::ImhSensitiveData);
    QVERIFY(f.remember()->isChecked());
    QVERIFY(!f.remember()->isTristate());
    QVERIFY(f.remember()->styleSheet().contains("checkboxslider2_on.png"));
    QVERIFY(f.remember()->styleSheet().contains("checkboxslider2_off.png"));
    QVERIFY(f.button()->minimumWidth() >= 80);
    QVERIFY(f.button()->styleSheet().contains("border-radius: 8px"));
    QVERIFY(!f.proxyLink()->isVisible());
    QVERIFY(!f.proxyLink()->openExternalLinks());
    QVERIFY(f.child<QLabel>("labelForgotPassword")->openExternalLinks());
    QVERIFY(f.child<QLabel>("labelForgotRegister")->openExternalLinks());
    QVERIFY(!f.child<QLabel>("labelForgotPassword")->toolTip().isEmpty());
    QVERIFY(f.child<QLabel>("label_3")->text().contains("<a href=\"#\"><img src=\":/icons/closex.png\""));
    // Every image the form names is built in.
    for (const char *image : {":/username2.png", ":/password2.png", ":/checkboxslider2_on.png",
                              ":/checkboxslider2_off.png", ":/icons/closex.png", ":/images/logologingrau.png"})
        QVERIFY2(!QPixmap(image).isNull(), image);

    // Tab order: user name, password, "Login", remember.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Four widgets make three neighbouring pairs, hence the loop's bound of i + 1 < 4.
    QWidget *order[] = {f.user(), f.password(), f.button(), f.remember()};
    for (int i = 0; i + 1 < 4; ++i) {
        QWidget *next = order[i]->nextInFocusChain();
        // The focus chain also holds labels and other widgets that Tab passes over, so these are
        // skipped. The chain is a ring with the four fields in it, which is why the loop ends.
        while (!(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        QCOMPARE(next, order[i + 1]);
    }
}

// The links take their host from the control centre address in the settings. Their path keeps
// "/de/" even while the window is English.
void TestLoginWindow::linksFollowThePortalHost()
{
    LoginFixture f;
    const QString forgot = f.child<QLabel>("labelForgotPassword")->text();
    const QString style = "<span style=\" font-size:10pt; font-weight:600; text-decoration: underline; "
                          "color:#ffffff;\">";
    QCOMPARE(forgot, "<p align=\"center\"><a href=\"https://portal.quilmpesk.com/de/forgot-login\">" + style
                         + "Lost your password</span></a></p>");
    QCOMPARE(f.child<QLabel>("labelForgotRegister")->text(),
             "<p align=\"center\"><a href=\"https://portal.quilmpesk.com/de/registration\">" + style
                 + "Register</span></a></p>");

    // The store's test environment moves the portal: so do the links, at the next build.
    f.settings.urlControlCenter = "https://portal.test.quilmpesk.com/my-quilm/control-center/";
    // A language change makes the window build its texts again. sendEvent() delivers at once and
    // does not take ownership, so the event can live on the stack and no wait is needed.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(f.login, &change);
    QVERIFY(f.child<QLabel>("labelForgotPassword")->text().contains("https://portal.test.quilmpesk.com/de/forgot-login"));
}

// An empty field shows its icon as a background and a filled one has the plain style. The checks
// go through both typing and clear(), so the style must follow each change of the text, not just
// key presses.
void TestLoginWindow::fieldStylesAndLinks()
{
    LoginFixture f;
    const QString plain = "background-image: none; background: none; border-radius: 3px; padding-left:2px;";
    // A name may already be filled in at the start, so either an empty field or the plain style is
    // right here.
    QVERIFY(f.user()->text().isEmpty() || f.user()->styleSheet() == plain);
    f.user()->clear();
    QVERIFY(f.user()->styleSheet().contains("url(://username2.png)"));
    QTest::keyClicks(f.user(), "a");
    QCOMPARE(f.user()->styleSheet(), plain);
    QTest::keyClick(f.user(), Qt::Key_Backspace);
    QVERIFY(f.user()->styleSheet().contains("url(://username2.png)"));
    QTest::keyClicks(f.password(), "x");
    QCOMPARE(f.password()->styleSheet(), plain);
    f.password()->clear();
    QVERIFY(f.password()->styleSheet().contains("url(://password2.png)"));

    // The proxy link opens the network page through the store; the window's own
    // signal stays silent.
    QSignalSpy network(&f.settings, &PeskSettings::openNetworkSettingsSignal);
    QSignalSpy own(f.login, &QPLoginDialog::openNetworkSettingsSignal);
    // A connection failure is what brings the proxy link up, so it has to come before the click on
    // it.
    f.login->websocketFailedSlot();
    QVERIFY(f.proxyLink()->isVisible());
    // Emitted by hand, as a mouse click would need the link's position within the label.
    emit f.proxyLink()->linkActivated("#");
    QCOMPARE(network.size(), 1);
    QCOMPARE(own.size(), 0);

    // The tray's login entry resets the window for a new try.
    f.action("loginAction")->trigger();
    // The failure above left a text and the link. The menu entry must clear both, or an old error
    // would greet the new try.
    QVERIFY(!f.proxyLink()->isVisible());
    QCOMPARE(f.status_(), QString());
    QVERIFY(f.button()->isEnabled());

    // After a logout both fields are emptied.
    f.typeAndLogin("ann", "pw1");
    emit f.status.clearUsernameAndPasswordSignal();
    QVERIFY(f.user()->text().isEmpty());
    QVERIFY(f.password()->text().isEmpty());
}

// The window has no title bar and moves by its own mouse handling. The events are sent straight to
// the window, so the test does not depend on the real pointer.
void TestLoginWindow::dragging()
{
    LoginFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.login));
    f.login->move(100, 100);
    // Read back instead of assuming (100, 100), because the window system may place the window
    // elsewhere.
    const QPoint start = f.login->pos();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 12), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.login, &press);
    // In a move event the held button stands in the buttons argument, while the single button is
    // NoButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 32), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.login, &move);
    // The way from (10, 12) to (40, 32) is 30 to the right and 20 down, and the window must move
    // by exactly that.
    QCOMPARE(f.login->pos(), start + QPoint(30, 20));
    // Without a button held the window stays.
    QMouseEvent hover(QEvent::MouseMove, QPointF(80, 80), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.login, &hover);
    QCOMPARE(f.login->pos(), start + QPoint(30, 20));
}

QTEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"

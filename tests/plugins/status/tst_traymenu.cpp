// The tray menu: its structure in both layouts, with and without the beta flag, on a
// tray or in the menu-bar window, before login, logged in and logged out; the start
// (host list, stored password, projects folder); and the simple entries.
#include <QtTest>

#include "statustestsupport.h"
#include "temporaryhome.h"
#include "testwindows.h"
#include "transferdialog.h"
#include "qplogindialog.h"
#include "urlrecorder.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>

namespace {

// %login, %sync and %import stand for the three entries that follow the login state.
const QStringList kOldBeta = {
    "Open ControlCenter", "Send Feedback", "---", "QuilmPesk Folder", "Render Jobs",
    "> Open ControlCenter", "> Out of Render Points (hidden)", "---", "%sync", "Show transfers", "---",
    "%import", "> Maxwell Still Image...", "> Maxwell Sequence...", "> Indigo...", "> Indigo Sequence...",
    "> Beta: .mi File(s)...", "> Beta: .vrscene File(s)...", "> Beta: .ocs File(s)...", "> Beta: .ksp File(s)...",
    "Preferences...", "---", "%login", "Close", "Update: Restart required (hidden)"};

// The same as kOldBeta without the feedback entry and the separator after it. The import entries
// labelled Beta do not depend on the beta flag and stay.
const QStringList kOld = {
    "Open ControlCenter", "QuilmPesk Folder", "Render Jobs", "> Open ControlCenter",
    "> Out of Render Points (hidden)", "---", "%sync", "Show transfers", "---", "%import",
    "> Maxwell Still Image...", "> Maxwell Sequence...", "> Indigo...", "> Indigo Sequence...",
    "> Beta: .mi File(s)...", "> Beta: .vrscene File(s)...", "> Beta: .ocs File(s)...", "> Beta: .ksp File(s)...",
    "Preferences...", "---", "%login", "Close", "Update: Restart required (hidden)"};

// The new layout has neither the Render Jobs submenu nor the transfers entry, and the sync entry
// moves below the import entries. The two separators in a row are part of the expected structure.
const QStringList kNewBeta = {
    "Open ControlCenter", "Send Feedback", "---", "QuilmPesk Folder", "---", "---", "%import",
    "> Maxwell Still Image...", "> Maxwell Sequence...", "> Indigo...", "> Indigo Sequence...",
    "> Beta: .mi File(s)...", "> Beta: .vrscene File(s)...", "> Beta: .ocs File(s)...", "> Beta: .ksp File(s)...",
    "---", "%sync", "Preferences...", "---", "%login", "Close", "Update: Restart required (hidden)"};

// As with the old layout, switching the beta flag off removes just the feedback entry and its
// separator.
const QStringList kNew = {
    "Open ControlCenter", "QuilmPesk Folder", "---", "---", "%import", "> Maxwell Still Image...",
    "> Maxwell Sequence...", "> Indigo...", "> Indigo Sequence...", "> Beta: .mi File(s)...",
    "> Beta: .vrscene File(s)...", "> Beta: .ocs File(s)...", "> Beta: .ksp File(s)...", "---", "%sync",
    "Preferences...", "---", "%login", "Close", "Update: Restart required (hidden)"};

// Takes the list by value, so the shared layout constants keep their placeholders for the next
// row. A placeholder is replaced inside its line, and no replacement text contains another
// placeholder, so the order of the three calls does not matter.
QStringList filled(QStringList lines, const QString &login, const QString &sync, const QString &import)
{
    lines.replaceInStrings("%login", login);
    lines.replaceInStrings("%sync", sync);
    lines.replaceInStrings("%import", import);
    return lines;
}

// A null result is a valid answer: it means that the menu lives on the tray and no substitute
// window was made.
QMainWindow *menuWindow()
{
    return findWindow<QMainWindow>("trayMenuWindow");
}

} // namespace

class TestTrayMenu : public QObject
{
    Q_OBJECT
private slots:
    // The fallback window and the message boxes are looked up by name, so one left open by an
    // earlier row could be mistaken for that of the current row.
    void cleanup() { closeTopLevelWindows(); }
    void menuStructure_data();
    void menuStructure();
    void trayMenuSwitchedOffKeepsTheIcon();
    void startWithoutHostList_data();
    void startWithoutHostList();
    void startWithStoredPassword();
    void startWithoutPasswordShowsTheLogin();
    void startFixesTheProjectsFolder_data();
    void startFixesTheProjectsFolder();
    void portalAndImportEntries();
    void folderEntry_data();
    void folderEntry();
    void folderEntryRefusesAnEscapingName();
    void transfersEntryFollowsTheWindow();
    void closeAsksWithoutBlocking();
    void statusMessagesKeepSix();
    void jobEntriesGetBigIcons();
};

void TestTrayMenu::menuStructure_data()
{
    QTest::addColumn<bool>("oldMenu");
    QTest::addColumn<bool>("beta");
    QTest::addColumn<bool>("trayAvailable");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("icon");

    // One icon serves two states: before the first login and after a logout.
    const QString out = VaneStatus::iconLoggedOut;
    const QString normal = VaneStatus::iconNormal;
    struct Layout
    {
        const char *name;
        bool old;
        bool beta;
        QStringList lines;
    };
    const QList<Layout> layouts = {{"old menu, beta", true, true, kOldBeta},
                                   {"old menu", true, false, kOld},
                                   {"new menu, beta", false, true, kNewBeta},
                                   {"new menu", false, false, kNew}};
    // Four layouts, two places and three login states give 24 rows. The expected lines do not
    // depend on the place, so the menu must be the same on the tray and in the window.
    for (const Layout &l : layouts) {
        for (bool tray : {true, false}) {
            const QString where = tray ? " on the tray" : " in the window";
            QTest::addRow("%s%s, before login", l.name, qPrintable(where))
                << l.old << l.beta << tray << "before"
                << filled(l.lines, "Login", "Stop syncing [x]", "Import Standalone...") << out;
            // A tick on the sync entry means that syncing is stopped, so the login clears it.
            QTest::addRow("%s%s, logged in", l.name, qPrintable(where))
                << l.old << l.beta << tray << "in" << filled(l.lines, "Logout", "Stop syncing [ ]", "Import Standalone...")
                << normal;
            // Logging out differs from never having logged in: the label is Login again and the
            // tick is back, but the sync and import entries are now disabled.
            QTest::addRow("%s%s, logged out", l.name, qPrintable(where))
                << l.old << l.beta << tray << "out"
                << filled(l.lines, "Login", "Stop syncing (disabled) [x]", "Import Standalone... (disabled)") << out;
        }
    }
}

void TestTrayMenu::menuStructure()
{
    QFETCH(bool, oldMenu);
    QFETCH(bool, beta);
    QFETCH(bool, trayAvailable);
    QFETCH(QString, state);
    QFETCH(QStringList, lines);
    QFETCH(QString, icon);

    StatusFixture f(trayAvailable);
    // The layout and the beta flag go into the store before build(), because the menu is put
    // together from them there.
    f.settings.oldMenu = oldMenu;
    f.settings.use30plugins = beta;
    f.settings.quilmPeskVersion = "1.4.";
    f.build();
    if (state != "before")
        emit f.status.loginSuccessSignal(0); // the server's answer, through the login window
    // The one action serves both directions. State "out" has passed the login success above, so
    // this trigger is a logout; in state "before" neither step runs.
    if (state == "out")
        f.action("loginAction")->trigger();

    QCOMPARE(menuLines(f.status.mainMenu()), lines);
    QCOMPARE(f.tray->icon, icon);
    QVERIFY(f.tray->visible);
    QCOMPARE(f.tray->contextMenu.data(), f.status.mainMenu());
    QMainWindow *window = menuWindow();
    // Checks both directions: a window without a tray, and no window when there is one.
    QCOMPARE(window != nullptr, !trayAvailable);
    if (window) {
        QCOMPARE(window->windowTitle(), QString("QuilmPesk 1.4."));
        // The bar holds the menu's own action and nothing else, so window and tray layer share one
        // QMenu and its entries cannot drift apart.
        QCOMPARE(window->menuBar()->actions(), QList<QAction *>{f.status.mainMenu()->menuAction()});
        QCOMPARE(f.status.mainMenu()->title(), QString("QuilmPesk"));
        QVERIFY(f.log().contains(": no system tray available, use mainwindow\n"));
    }
}

// A tray is available here, so it is the setting alone that brings up the window. The icon stays
// visible and keeps its context menu.
void TestTrayMenu::trayMenuSwitchedOffKeepsTheIcon()
{
    StatusFixture f(true);
    f.settings.useTrayMenu = false;
    f.build();
    QVERIFY(menuWindow());
    QVERIFY(f.tray->visible);
    QCOMPARE(f.tray->contextMenu.data(), f.status.mainMenu());
}

void TestTrayMenu::startWithoutHostList_data()
{
    // Both rows expect the tick. With the first run done, the missing host list is reason enough
    // to keep syncing off.
    QTest::addColumn<bool>("firstRunDone");
    QTest::addColumn<bool>("syncChecked");
    // Checked: synchronisation is off until the first run is done.
    QTest::newRow("first run not done") << false << true;
    QTest::newRow("first run done") << true << true;
}

void TestTrayMenu::startWithoutHostList()
{
    QFETCH(bool, firstRunDone);
    QFETCH(bool, syncChecked);
    StatusFixture f;
    f.settings.firstRunDone = firstRunDone;
    // Starts as true so that the check below proves that the start switches it off.
    f.settings.syncActive = true;
    // The file names a user and an existing setting for the folder but no host list. It has to be
    // written before createMenu(), which evaluates it.
    QVERIFY(f.folder.writeFile("settings.ini", "[UserData]\nusername=anna\n[PathOptions]\nlocalProjectsFolder="
                                                   + f.settings.localProjectsFolder.toUtf8() + "\n"));
    f.status.createMenu();
    QVERIFY(f.settings.hostPathsEmptyAtStart);
    QVERIFY(!f.settings.syncActive);
    QCOMPARE(f.action("syncAction")->isChecked(), syncChecked);
}

void TestTrayMenu::startWithStoredPassword()
{
    SettingsFixture f("anna");
    // The settings plug-in deciphers the stored password at load, before the menu gets
    // the store, and again when the start asks, in this thread.
    f.settings.password = "pw-Secret-1";
    // The connection is direct, as sender and receiver share this thread, so the password is set
    // by the time the emit returns. The lambda holds a reference to f, and the connection ends
    // with f.settings, a member of f.
    connect(&f.settings, &PeskSettings::loadPasswordSignal, this, [&f] { f.settings.password = "pw-Secret-1"; });
    // Declared after the settings fixture, so it is destroyed first and its pointer to the
    // settings stays valid to the end.
    VaneStatus status(new RecordingTrayLayer);
    status.SetPeskSettings(&f.settings);
    QSignalSpy login(&status, &VaneStatus::loginSignal);
    QVERIFY(writeStartSettings(f));
    status.createMenu();
    QVERIFY(!status.loginDialog()->isVisible());
    // With a stored password the start itself neither shows the login window nor logs in; it waits
    // for the submit that follows.
    QCOMPARE(login.size(), 0);

    // The loader's automatic login, on the fields the window filled from the store.
    emit static_cast<VaneStatusInterface &>(status).submitLogin();
    QCOMPARE(login.size(), 1);
    // The user name comes first, then the password in plain form, as the receiver of the signal
    // gets them.
    QCOMPARE(login.at(0), (QVariantList{"anna", "pw-Secret-1"}));
    QVERIFY(!status.loginDialog()->isVisible());
}

// The counterpart of the test above: the fixture stores no password, so the start has to ask for
// one.
void TestTrayMenu::startWithoutPasswordShowsTheLogin()
{
    StatusFixture f;
    f.build();
    QVERIFY(f.status.loginDialog()->isVisible());
}

void TestTrayMenu::startFixesTheProjectsFolder_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("logged");
    QTest::newRow("empty") << "" << true; // the default does not exist in the new home either
    QTest::newRow("missing") << "/nonexistent/projects" << true;
}

void TestTrayMenu::startFixesTheProjectsFolder()
{
    QFETCH(QString, configured);
    QFETCH(bool, logged);
    // Created before the fixture, so the temporary home is already in place when the start works
    // out the default folder. The real home directory stays out of the test.
    TemporaryHome home;
    StatusFixture f;
    QVERIFY(f.folder.writeFile("settings.ini", "[PathOptions]\nlocalProjectsFolder=" + configured.toUtf8() + "\n"));
    f.status.createMenu();
    // Both an empty value and a path that does not exist end at the same default below the home
    // directory, and the change is logged in both cases.
    QCOMPARE(f.settings.localProjectsFolder, home.path() + "/QuilmPesk/Projects");
    QCOMPARE(f.log().contains(": localProjectsFolder does not exist, use default\n"), logged);
    QVERIFY(!QFileInfo::exists(f.settings.localProjectsFolder)); // not created
}

void TestTrayMenu::portalAndImportEntries()
{
    StatusFixture f;
    f.build(); // the start's language renews the store's addresses: set them afterwards
    f.settings.urlControlCenter = "https://portal.example/my-quilm/control-center/";
    f.settings.urlSupportTicket = "https://portal.example/en/my-quilm/support-ticket/new-ticket";
    f.settings.urlPayments = "https://portal.example/en/my-quilm/payments";
    QSignalSpy links(&f.status, &VaneStatus::openLinkWithTokenSignal);
    // trigger() works without an open menu, so the render points entry, which the old layouts list
    // as hidden, is covered too. The first two entries share one address, hence the repeated line
    // in the expected list.
    for (const char *name : {"controlCenterAction", "controlCenterJobsAction", "feedbackAction",
                             "outOfRenderPointsAction"})
        f.action(name)->trigger();
    QStringList opened;
    for (const QVariantList &arguments : qAsConst(links))
        opened << arguments.at(0).toString();
    // The feedback entry appends its query to the support address; the other addresses go out as
    // they are stored.
    QCOMPARE(opened, (QStringList{"https://portal.example/my-quilm/control-center/",
                                  "https://portal.example/my-quilm/control-center/",
                                  "https://portal.example/en/my-quilm/support-ticket/new-ticket?subPreset=FEEDBACK",
                                  "https://portal.example/en/my-quilm/payments"}));

    QSignalSpy preferences(&f.status, &VaneStatus::preferencesSignal);
    f.action("preferencesAction")->trigger();
    QCOMPARE(preferences.size(), 1);

    // All ten import entries are connected; Arnold and RenderMan are not offered.
    QSignalSpy imports(&f.status, &VaneStatus::openImporterSignal);
    const QList<QPair<const char *, AppType>> table = {
        {"importMaxwellAction", AppMaxwell},   {"importMaxwellSequenceAction", AppMaxwellSequence},
        {"importIndigoAction", AppIndigo},     {"importIndigoSequenceAction", AppIndigoSequence},
        {"importMiAction", AppMentalRay},      {"importVrayAction", AppVRay},
        {"importArnoldAction", AppArnold},     {"importOctaneAction", AppOctane},
        {"importKeyshotAction", AppKeyShot},   {"importRendermanAction", AppRenderMan}};
    auto *importMenu = f.status.mainMenu()->findChild<QMenu *>("importMenu");
    QVERIFY(importMenu);
    for (const auto &row : table) {
        // The lookup finds the action by name even when the menu does not contain it, which is how
        // the two entries that are not offered can be triggered as well.
        QAction *a = f.action(row.first);
        QVERIFY2(a, row.first);
        a->trigger();
        QCOMPARE(imports.last().at(0).value<AppType>(), row.second);
        const bool offered = row.second != AppArnold && row.second != AppRenderMan;
        // Compares in both directions: an offered entry that is absent fails, and so does a
        // withheld one that turns up in the menu.
        QCOMPARE(importMenu->actions().contains(a), offered);
    }
    // Ten triggers, ten signals: an entry connected twice would pass the checks on the last signal
    // but fail here.
    QCOMPARE(imports.size(), 10);
}

void TestTrayMenu::folderEntry_data()
{
    QTest::addColumn<QString>("projectsName");
    QTest::newRow("plain") << "projects";
    // Characters that a URL made by hand would read as its own parts.
    QTest::newRow("hash, percent, question mark") << "pro#jects 100%?";
}

void TestTrayMenu::folderEntry()
{
    QFETCH(QString, projectsName);
    StatusFixture f;
    f.settings.localProjectsFolder = f.folder.filePath(projectsName);
    // The folder has to exist before build(), or the start would replace it with the default, as
    // startFixesTheProjectsFolder() shows.
    QVERIFY(QDir().mkpath(f.settings.localProjectsFolder));
    f.build();
    UrlRecorder urls;
    f.action("folderAction")->trigger();
    QCOMPARE(urls.urls.size(), 1);
    QCOMPARE(urls.urls.first().scheme(), QString("file"));
    // Converting back to a local path reveals a badly built URL: an unescaped # would start a
    // fragment and a ? a query, and the path would end there.
    QCOMPARE(urls.urls.first().toLocalFile(), f.settings.localProjectsFolder + "/anna/QuilmPesk/Download");
    QVERIFY(!QFileInfo::exists(f.settings.localProjectsFolder + "/anna/QuilmPesk")); // not created
}

void TestTrayMenu::folderEntryRefusesAnEscapingName()
{
    StatusFixture f;
    f.build();
    // Set after build(), so the entry has to check the name at the click. Joined to the projects
    // folder, ../eve would lead to a directory beside it, and the expected result is that no URL
    // is opened.
    f.settings.username = "../eve";
    UrlRecorder urls;
    f.action("folderAction")->trigger();
    QVERIFY(urls.urls.isEmpty());
}

void TestTrayMenu::transfersEntryFollowsTheWindow()
{
    StatusFixture f;
    f.build();
    QAction *entry = f.action("transfersAction");
    // The first label has a small t, as in the layout lists. After the first toggle the entry
    // reads Hide Transfers or Show Transfers with a capital T, and the comparisons are
    // case-sensitive.
    QCOMPARE(entry->text(), QString("Show transfers"));
    entry->trigger();
    QCOMPARE(entry->text(), QString("Hide Transfers"));
    QVERIFY(f.status.transferDialog()->isVisible());
    entry->trigger();
    QCOMPARE(entry->text(), QString("Show Transfers"));
    QVERIFY(!f.status.transferDialog()->isVisible());
    entry->trigger();
    // Closed by the user: the entry follows.
    f.status.transferDialog()->close();
    QCOMPARE(entry->text(), QString("Show Transfers"));
    QVERIFY(!f.status.transferDialog()->isVisible());
}

void TestTrayMenu::closeAsksWithoutBlocking()
{
    StatusFixture f;
    f.build();
    f.settings.restartAfterExit = true; // an update asked for a restart
    QSignalSpy exits(&f.status, &VaneStatus::exitSignal);

    // A blocking question would hold the test inside this call, and the code below that presses
    // the buttons would not be reached.
    f.action("closeAction")->trigger(); // returns at once
    auto *box = findWindow<QMessageBox>("closeQuestion");
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QString("Close QuilmPesk?"));
    QCOMPARE(box->text(), QString("Close QuilmPesk?"));
    QCOMPARE(box->icon(), QMessageBox::Information);
    // Input to the other windows is blocked although the call has returned.
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    box->button(QMessageBox::No)->click();
    QCOMPARE(exits.size(), 0);
    // Answering No must leave no trace, as other parts read this flag to learn that an exit is
    // under way.
    QVERIFY(!f.settings.exitingApplication);

    f.action("closeAction")->trigger();
    // Each trigger is followed by a new lookup; the pointer to the answered box is not used again.
    box = findWindow<QMessageBox>("closeQuestion");
    QVERIFY(box);
    box->button(QMessageBox::Yes)->click();
    QCOMPARE(exits.size(), 1);
    QVERIFY(!f.settings.restartAfterExit); // the user's exit never restarts
}

// Seven messages go in and the six newest stay, oldest first: message 1 drops out, along with
// anything the start may have added before it.
void TestTrayMenu::statusMessagesKeepSix()
{
    StatusFixture f;
    f.build();
    for (int i = 1; i <= 7; ++i)
        f.status.addTooltipMessage(QString("message %1").arg(i));
    QCOMPARE(f.status.statusMessages(),
             (QStringList{"message 2", "message 3", "message 4", "message 5", "message 6", "message 7"}));
}

void TestTrayMenu::jobEntriesGetBigIcons()
{
    StatusFixture f;
    f.build();
    QStyle *style = f.status.renderJobsMenu()->style();
    QCOMPARE(style->pixelMetric(QStyle::PM_SmallIconSize), 32);
    // The submenu has a style of its own that enlarges the small icon size. Another metric must
    // still match the application's style, which shows that the rest is passed through.
    QCOMPARE(style->pixelMetric(QStyle::PM_ButtonMargin), QApplication::style()->pixelMetric(QStyle::PM_ButtonMargin));
    QVERIFY(f.status.renderJobsMenu()->isTearOffEnabled());
    QVERIFY(!f.status.renderJobsMenu()->toolTipsVisible());
}

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"

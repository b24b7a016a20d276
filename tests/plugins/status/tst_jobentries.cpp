// The job entries of the "Render Jobs" submenu: which jobs are listed and with which
// text, that a rebuild adds nothing twice and keeps the order, deleted jobs, the empty
// list, tear-off up to 16 entries, the torn-off "Open ControlCenter" and the exit guard.
#include <QtTest>

#include "statustestsupport.h"

#include <functional>

namespace {

using Setup = std::function<void(PeskProject *)>;
using Change = std::function<void(StatusFixture &)>;

// The entries after the two fixed ones, by text.
QStringList jobEntryTexts(const StatusFixture &f)
{
    // The fixed entries are told apart by object name and not by position or text, so the result
    // holds the job entries alone, in menu order.
    QStringList texts;
    for (QAction *a : f.status.renderJobsMenu()->actions()) {
        if (a->objectName() != "controlCenterJobsAction" && a->objectName() != "outOfRenderPointsAction")
            texts << a->text();
    }
    return texts;
}

// A job fresh from addJob() is still unknown and is not listed. Clearing that flag is enough for
// the next rebuild to list it, with the text "name ...".
PeskProject *knownJob(StatusFixture &f, const QString &name)
{
    PeskProject *job = f.addJob(name);
    job->isUnknown = false;
    return job;
}

// Gives the first job of that name, or nullptr. The callers use the result without a check, so the
// job must still be in the list.
PeskProject *jobNamed(StatusFixture &f, const QString &name)
{
    for (PeskProject *job : qAsConst(f.settings.jobList)) {
        if (job->name == name)
            return job;
    }
    return nullptr;
}

// Every entry of the menu as it stands, by text.
QStringList entryTexts(const QMenu *menu)
{
    // actions() also holds entries that are hidden, so a fixed entry counts here whether or not it
    // is visible.
    QStringList texts;
    for (const QAction *a : menu->actions())
        texts << a->text();
    return texts;
}

} // namespace

// Makes the function types known to QVariant, which addColumn() and QFETCH need to carry them. The
// macro has to stand outside any namespace, hence its place after the unnamed one.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Change)

class TestJobEntries : public QObject
{
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
    void rebuildAddsNothingAndKeepsOrder();
    void newEntriesFollowTheListedOnes_data();
    void newEntriesFollowTheListedOnes();
    void deletedJobLosesItsEntry();
    void entryOutlivesItsJob();
    void emptyListLeavesTheFixedEntries_data();
    void emptyListLeavesTheFixedEntries();
    void tearOffUpTo16_data();
    void tearOffUpTo16();
    void tearOffSwitchedOffClosesTheTornOffCopy();
    void controlCenterOnlyWhenTornOff();
    void submenusMadeWhenTheMenuOpens_data();
    void submenusMadeWhenTheMenuOpens();
    void closedMenuShowsWhatAnOpenOneWould_data();
    void closedMenuShowsWhatAnOpenOneWould();
    void nothingChangesDuringExit();
};

void TestJobEntries::listing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("text"); // "" when not listed

    // A listed job that has no other state gets its name followed by " ...". Rows expecting "own
    // text" instead say that the rebuild must leave the entry's present text alone.
    const Setup known = [](PeskProject *j) { j->isUnknown = false; };
    QTest::newRow("server state") << "a.max" << known << true << "a.max ...";
    // The test marker counts anywhere in the name, not only at its start.
    QTest::newRow("test job in the middle of the name") << "nightly_testDownload_A" << known << false << "";
    QTest::newRow("upload test name") << "testUpload_ftp" << known << false << "";
    QTest::newRow("upload test flag") << "t.max" << Setup([](PeskProject *j) { j->isUnknown = false; j->isUploadTest = true; })
                                      << false << "";
    QTest::newRow("download test flag")
        << "t.max" << Setup([](PeskProject *j) { j->isUnknown = false; j->isDownloadTest = true; }) << false << "";
    QTest::newRow("live upload") << "l.max" << Setup([](PeskProject *j) { j->isUnknown = false; j->isLiveUploadJob = true; })
                                 << false << "";
    QTest::newRow("update download")
        << "updateDownload" << Setup([](PeskProject *j) { j->isUnknown = false; j->isUpdateDownloadJob = true; }) << false
        << "";
    QTest::newRow("download disabled")
        << "d.max" << Setup([](PeskProject *j) { j->isUnknown = false; j->downloadEnabled = false; }) << false << "";
    QTest::newRow("deleted") << "x.max" << Setup([](PeskProject *j) { j->isUnknown = false; j->isDeleted = true; }) << false
                             << "";
    QTest::newRow("new local job") << "local.max" << Setup([](PeskProject *) {}) << false << "";
    // The job is still unknown, like the one in the row before; the team id alone gets it listed.
    QTest::newRow("new local team job") << "team.max" << Setup([](PeskProject *j) { j->teamid = 7; }) << true
                                        << "team.max ...";
    QTest::newRow("team job uploaded, not on the server")
        << "team.max" << Setup([](PeskProject *j) { j->teamid = 7; j->isUploaded = true; }) << false << "";
    // Differs from the row before only in stateReceived: once uploaded, a team job needs that flag
    // to stay listed.
    QTest::newRow("team job uploaded, on the server")
        << "team.max" << Setup([](PeskProject *j) { j->teamid = 7; j->isUploaded = true; j->stateReceived = true; })
        << true << "own text";
    QTest::newRow("uploaded, waiting on the farm")
        << "w.max" << Setup([](PeskProject *j) { j->isUploaded = true; j->stateReceived = true; }) << true << "own text";
    // Differs from the row before only in isQueued, which is enough to keep the job out of the
    // menu.
    QTest::newRow("uploaded, on the server, queued, no state yet")
        << "q.max" << Setup([](PeskProject *j) { j->isUploaded = true; j->stateReceived = true; j->isQueued = true; })
        << false << "";
    QTest::newRow("download running")
        << "dl.max" << Setup([](PeskProject *j) { j->isUnknown = false; j->isDownloading = true; j->progressPercent = 100; })
        << true << "dl.max (100)";
    // The percentage is written without padding or trailing zeros, so 100 gives "(100)" and 12.5
    // gives "(12.5)".
    QTest::newRow("download running, fraction")
        << "dl.max" << Setup([](PeskProject *j) { j->isUnknown = false; j->isDownloading = true; j->progressPercent = 12.5; })
        << true << "dl.max (12.5)";
    // Both flags are set, and isDownloaded wins: the text is kept and no percentage is written.
    QTest::newRow("downloaded")
        << "done.max" << Setup([](PeskProject *j) { j->isUnknown = false; j->isDownloaded = true; j->isDownloading = true; })
        << true << "own text";
    QTest::newRow("uploading") << "up.max" << Setup([](PeskProject *j) { j->isUnknown = false; j->isUploading = true; })
                               << true << "own text";
}

void TestJobEntries::listing()
{
    QFETCH(QString, name);
    QFETCH(Setup, setup);
    QFETCH(bool, listed);
    QFETCH(QString, text);
    StatusFixture f;
    f.build();
    PeskProject *job = f.addJob(name);
    job->jobAction->setText("own text"); // what the job's state setters wrote
    // The setup runs after the marker text is written and before the rebuild, so a text that
    // differs afterwards was written by the rebuild or by the setup itself.
    setup(job);
    f.status.buildRenderJobSubmenuSlot();

    // The flag on the job and the presence of its entry in the menu must agree, since later
    // rebuilds go by the flag to tell which jobs are already listed.
    QCOMPARE(job->isInTrayMenuList, listed);
    QCOMPARE(f.status.renderJobsMenu()->actions().contains(job->jobAction), listed);
    if (listed) {
        QCOMPARE(job->jobAction->text(), text);
        QCOMPARE(job->jobAction->toolTip(), QString("click to move up in the queue"));
        // The entry belongs to the status object and not to the job or the menu, so it does not go
        // away with either of them.
        QCOMPARE(job->jobAction->parent(), &f.status);
        QCOMPARE(f.status.renderJobsMenu()->actions().last(), job->jobAction);
    }
    // Only the row for the uploading job has this name; its rebuild must also leave this line in
    // the log.
    if (name == "up.max")
        QVERIFY(f.log().contains(": up.max: 679 not setuploading\n"));
}

void TestJobEntries::rebuildAddsNothingAndKeepsOrder()
{
    StatusFixture f;
    f.build();
    knownJob(f, "a.max");
    PeskProject *local = f.addJob("b.max"); // not listed yet
    knownJob(f, "c.max");
    f.status.buildRenderJobSubmenuSlot();
    QCOMPARE(jobEntryTexts(f), (QStringList{"a.max ...", "c.max ..."}));
    // Counts the fixed entries too, so the second rebuild may neither add nor lose an entry of
    // either kind.
    const int before = f.status.renderJobsMenu()->actions().size();
    f.status.buildRenderJobSubmenuSlot();
    QCOMPARE(f.status.renderJobsMenu()->actions().size(), before);

    // Listed later: appended after the present entries, not in list order.
    local->isUnknown = false;
    f.status.buildRenderJobSubmenuSlot();
    // b.max is second in the job list but was listed last, so it comes last in the menu. Entries
    // already there are not moved to make room.
    QCOMPARE(jobEntryTexts(f), (QStringList{"a.max ...", "c.max ...", "b.max ..."}));
}

// Several jobs listed in one rebuild, among skipped and deleted ones, behind the entries
// already there: they follow those in the job list's order, in the menu and in its
// torn-off copy; an entry listed again is taken out and comes again in its list place
// among the new ones.
void TestJobEntries::newEntriesFollowTheListedOnes_data()
{
    QTest::addColumn<QString>("how"); // "closed", "torn off"
    QTest::newRow("closed") << "closed";
    QTest::newRow("torn off") << "torn off";
}

void TestJobEntries::newEntriesFollowTheListedOnes()
{
    QFETCH(QString, how);
    StatusFixture f;
    f.build();
    knownJob(f, "a.max");
    PeskProject *b = knownJob(f, "b.max");
    knownJob(f, "z.max");
    f.status.buildRenderJobSubmenuSlot();
    QMenu *menu = f.status.renderJobsMenu();
    if (how == "torn off") {
        // With the copy showing, the rebuild below works on a visible menu; in the other row the
        // same changes reach a closed one.
        menu->showTearOffMenu(QPoint(10, 10));
        QVERIFY(menu->isTearOffMenuVisible());
    }
    knownJob(f, "c.max");
    f.addJob("local.max"); // not listed
    knownJob(f, "d.max");
    PeskProject *gone = knownJob(f, "gone.max");
    gone->isDeleted = true;
    knownJob(f, "testUpload_e"); // a test job: never listed
    knownJob(f, "f.max");
    // The entry is still in the menu, but the cleared flag makes the rebuild treat the job as new.
    b->isInTrayMenuList = false; // listed again
    f.status.buildRenderJobSubmenuSlot();
    // a.max and z.max keep their places. The newly listed jobs follow in job list order, and b.max
    // leads them because it stands before c.max there. The local, deleted and test jobs leave no
    // gap.
    const QStringList expected{"a.max ...", "z.max ...", "b.max ...", "c.max ...", "d.max ...", "f.max ..."};
    QCOMPARE(jobEntryTexts(f), expected);
    QVERIFY(!menu->actions().contains(gone->jobAction));
    if (how == "torn off") {
        // The copy is a private class of Qt, so it can be recognised only by its class name among
        // the top-level widgets.
        QMenu *copy = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QTornOffMenu") && widget->isVisible())
                copy = qobject_cast<QMenu *>(widget);
        }
        QVERIFY(copy);
        // Compares the action pointers and not the texts: the copy must show the very same entries
        // in the same order.
        QCOMPARE(copy->actions(), menu->actions());
        // Those listed while it shows come with their submenus.
        for (PeskProject *job : qAsConst(f.settings.jobList)) {
            if (QStringList{"b.max", "c.max", "d.max", "f.max"}.contains(job->name))
                QVERIFY2(job->jobMenu && job->jobAction->menu() == job->jobMenu, qPrintable(job->name));
        }
        menu->hideTearOffMenu();
    }
}

void TestJobEntries::deletedJobLosesItsEntry()
{
    StatusFixture f;
    f.build();
    knownJob(f, "a.max");
    PeskProject *b = knownJob(f, "b.max");
    knownJob(f, "c.max");
    f.status.buildRenderJobSubmenuSlot();
    // The job stays in the job list and only its flag changes; the rebuild itself has to take the
    // entry out.
    b->isDeleted = true;
    f.status.buildRenderJobSubmenuSlot();
    QCOMPARE(jobEntryTexts(f), (QStringList{"a.max ...", "c.max ..."}));
}

void TestJobEntries::entryOutlivesItsJob()
{
    StatusFixture f;
    f.build();
    // Made by hand because the test deletes it itself. It is taken out of the job list before
    // that, or the next rebuild would walk over a dangling pointer.
    auto *job = new PeskProject(&f.settings, "gone.max", "1");
    job->isUnknown = false;
    f.settings.jobList.append(job);
    // Keeps the job list from becoming empty, since a rebuild with an empty list clears out the
    // job entries.
    knownJob(f, "stays.max");
    f.status.buildRenderJobSubmenuSlot();
    // A QPointer turns null when its object is deleted, so the check below really tells whether
    // the entry survived its job.
    QPointer<QAction> entry = job->jobAction;
    f.settings.jobList.removeAll(job);
    delete job;
    f.status.buildRenderJobSubmenuSlot();
    QVERIFY(entry);
    QVERIFY(f.status.renderJobsMenu()->actions().contains(entry.data()));
}

void TestJobEntries::emptyListLeavesTheFixedEntries_data()
{
    QTest::addColumn<bool>("oldMenu");
    QTest::addColumn<bool>("isPaid");
    QTest::addColumn<QStringList>("lines");
    // "(hidden)" marks an entry that is in the menu but not visible. With render points paid for,
    // the warning stays in the menu and is only hidden.
    QTest::newRow("old menu, paid") << true << true
                                    << QStringList{"Open ControlCenter", "Out of Render Points (hidden)"};
    QTest::newRow("old menu, no render points") << true << false
                                                << QStringList{"Open ControlCenter", "Out of Render Points"};
    QTest::newRow("new menu") << false << false << QStringList{"Out of Render Points"};
}

void TestJobEntries::emptyListLeavesTheFixedEntries()
{
    QFETCH(bool, oldMenu);
    QFETCH(bool, isPaid);
    QFETCH(QStringList, lines);
    StatusFixture f;
    // Set before build(), as it decides which fixed entries there are. isPaid is changed later,
    // between the two rebuilds, so the second one has to read it afresh.
    f.settings.oldMenu = oldMenu;
    f.build();
    PeskProject *job = knownJob(f, "a.max");
    f.status.buildRenderJobSubmenuSlot();
    // The list holds pointers, so clearing it deletes no job, and the job can still be read below.
    f.settings.jobList.clear();
    f.settings.isPaid = isPaid;
    // The first rebuild may have written the file. Removing it here means that finding it at the
    // end proves the rebuild with an empty list wrote it again.
    QFile::remove(f.userFilePath(VaneStatus::statusFileName));
    f.status.buildRenderJobSubmenuSlot();
    QCOMPARE(menuLines(f.status.renderJobsMenu()), lines);
    QVERIFY(job->jobAction); // cleared out, not deleted
    QVERIFY(QFile::exists(f.userFilePath(VaneStatus::statusFileName)));
}

void TestJobEntries::tearOffUpTo16_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("tearOff");
    // The two rows stand on either side of the limit: 16 entries may still be torn off, 17 may
    // not.
    QTest::newRow("16") << 16 << true;
    QTest::newRow("17") << 17 << false;
}

void TestJobEntries::tearOffUpTo16()
{
    QFETCH(int, jobs);
    QFETCH(bool, tearOff);
    StatusFixture f;
    f.build();
    // Test jobs are not counted.
    f.addJob("testDownload_x")->isUnknown = false;
    for (int i = 0; i < jobs; ++i)
        knownJob(f, QString("job%1.max").arg(i));
    f.status.buildRenderJobSubmenuSlot();
    QCOMPARE(jobEntryTexts(f).size(), jobs);
    // In the first row the list holds 17 jobs together with the test job, so tear-off would be off
    // here if that one were counted.
    QCOMPARE(f.status.renderJobsMenu()->isTearOffEnabled(), tearOff);
    // Listed jobs count again at the next rebuild.
    f.status.buildRenderJobSubmenuSlot();
    // Guards both ways of miscounting. Adding to the old count would turn 16 into 32 and switch
    // tear-off off; counting only new entries would turn 17 into 0 and switch it on.
    QCOMPARE(f.status.renderJobsMenu()->isTearOffEnabled(), tearOff);
}

void TestJobEntries::tearOffSwitchedOffClosesTheTornOffCopy()
{
    StatusFixture f;
    f.build();
    for (int i = 0; i < 16; ++i)
        knownJob(f, QString("job%1.max").arg(i));
    f.status.buildRenderJobSubmenuSlot();
    f.status.renderJobsMenu()->showTearOffMenu(QPoint(10, 10));
    QVERIFY(f.status.renderJobsMenu()->isTearOffMenuVisible());
    // The seventeenth entry passes the limit while the copy is showing, and the same rebuild has
    // to close it.
    knownJob(f, "job16.max");
    f.status.buildRenderJobSubmenuSlot();
    QVERIFY(!f.status.renderJobsMenu()->isTearOffMenuVisible());
}

void TestJobEntries::controlCenterOnlyWhenTornOff()
{
    StatusFixture f;
    f.build();
    f.status.buildRenderJobSubmenuSlot();
    QMenu *menu = f.status.renderJobsMenu();
    QAction *controlCenter = f.action("controlCenterJobsAction");
    // The menu's signals are sent by hand, which runs the connected code without a menu popping
    // up.
    emit menu->aboutToShow();
    QVERIFY(!controlCenter->isVisible());
    menu->showTearOffMenu(QPoint(10, 10));
    // Hovering brings the visibility up to date, and with the copy showing the entry appears.
    emit menu->hovered(controlCenter);
    QVERIFY(controlCenter->isVisible());
    menu->hideTearOffMenu();
    // This is the menu's signal and not the action's own, so it refreshes the visibility without
    // triggering the action itself. With the copy gone the entry is hidden again.
    emit menu->triggered(controlCenter);
    QVERIFY(!controlCenter->isVisible());
}

// A long job list makes no job's submenu until the jobs menu is about to show; then every
// listed job leads to its own submenu, in the list's order. A job listed while the menu
// shows (or is torn off) comes with its submenu.
void TestJobEntries::submenusMadeWhenTheMenuOpens_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QString>("how"); // "opened" and closed again, "showing", "torn off"
    // 600 entries are far over the tear-off limit, so this row only opens the menu. The torn-off
    // row stays at 5, where tear-off is still on.
    QTest::newRow("many jobs, opened") << 600 << "opened";
    QTest::newRow("few jobs, showing") << 5 << "showing";
    QTest::newRow("few jobs, torn off") << 5 << "torn off";
}

void TestJobEntries::submenusMadeWhenTheMenuOpens()
{
    QFETCH(int, jobs);
    QFETCH(QString, how);
    StatusFixture f;
    f.build();
    QList<PeskProject *> listed;
    QStringList texts;
    for (int i = 0; i < jobs; ++i) {
        PeskProject *job = f.addJob(QString("farm_%1.max").arg(i, 4, 10, QLatin1Char('0')));
        // The state both gets the job listed and writes its text, so the first entry reads
        // "farm_0000.max RENDERED (100%)".
        job->assignState("RENDERED"); // as a reply's farm-only job
        listed << job;
        texts << job->name + " RENDERED (100%)";
    }
    PeskProject *hidden = f.addJob("local.max"); // not listed: keeps no submenu
    f.status.buildRenderJobSubmenuSlot();
    QCOMPARE(jobEntryTexts(f), texts);
    // Checks the job's pointer and the action's menu, because both have to stay empty until the
    // menu is about to show.
    for (PeskProject *job : qAsConst(listed))
        QVERIFY(!job->jobMenu && !job->jobAction->menu());

    QMenu *menu = f.status.renderJobsMenu();
    if (how == "showing") {
        // popup() sends aboutToShow and returns at once, leaving the menu visible. The other
        // branch sends only the signal, so in the "opened" row the menu counts as closed again
        // afterwards.
        menu->popup(QPoint(10, 10));
        QVERIFY(menu->isVisible());
    } else {
        emit menu->aboutToShow();
        if (how == "torn off")
            menu->showTearOffMenu(QPoint(10, 10));
    }
    QCOMPARE(jobEntryTexts(f), texts);
    for (PeskProject *job : qAsConst(listed)) {
        QMenu *submenu = job->jobAction->menu();
        QVERIFY2(submenu && submenu == job->jobMenu, qPrintable(job->name));
        QCOMPARE(submenu->actions().size(), 11);
        // The submenu's entries belong to the job's action, so they are deleted together with it.
        QCOMPARE(submenu->actions().first()->parent(), job->jobAction);
        QCOMPARE(submenu->actions().at(7)->text(), QString("Delete Job..."));
    }
    // Opening the menu makes submenus for listed jobs only; this one is still unknown and has no
    // entry.
    QVERIFY(!hidden->jobMenu);

    PeskProject *late = f.addJob("late.max");
    late->assignState("RENDERED");
    f.status.buildRenderJobSubmenuSlot();
    QCOMPARE(jobEntryTexts(f).size(), jobs + 1);
    if (how != "opened") {
        // The menu is already showing, so no aboutToShow can be counted on to make this submenu
        // later. The rebuild has to make it together with the entry.
        QVERIFY(late->jobMenu);
        QCOMPARE(late->jobAction->menu(), late->jobMenu);
        menu->hideTearOffMenu();
        menu->hide();
    } else {
        // With the menu closed the rebuild adds the entry alone, and the next aboutToShow makes
        // the submenu that is still outstanding.
        QVERIFY(!late->jobMenu); // the menu is not showing
        emit menu->aboutToShow();
        QVERIFY(late->jobMenu);
    }
}

// Rebuilds while the jobs menu is closed leave it, once about to show, with the entries
// and order that the same rebuilds give a menu whose torn-off copy shows all along.
void TestJobEntries::closedMenuShowsWhatAnOpenOneWould_data()
{
    QTest::addColumn<Change>("change"); // between the first rebuild and the opening
    QTest::addColumn<QStringList>("jobs");
    // The changes below copy this lambda instead of referring to it, because they run from the
    // test function, after this one has returned.
    auto rebuild = [](StatusFixture &f) { f.status.buildRenderJobSubmenuSlot(); };
    QTest::newRow("new jobs") << Change([=](StatusFixture &f) {
        knownJob(f, "c.max");
        knownJob(f, "d.max");
        rebuild(f);
    }) << QStringList{"a.max ...", "b.max ...", "c.max ...", "d.max ..."};
    QTest::newRow("a listed job deleted") << Change([=](StatusFixture &f) {
        jobNamed(f, "a.max")->isDeleted = true;
        knownJob(f, "c.max");
        rebuild(f);
    }) << QStringList{"b.max ...", "c.max ..."};
    // The entry of a.max loses its place and comes behind b.max, but before c.max, which follows
    // it in the job list.
    QTest::newRow("a listed job listed again") << Change([=](StatusFixture &f) {
        jobNamed(f, "a.max")->isInTrayMenuList = false;
        knownJob(f, "c.max");
        rebuild(f);
    }) << QStringList{"b.max ...", "a.max ...", "c.max ..."};
    // c.max is listed by one rebuild and deleted before the next, all while the menu is closed. It
    // must not turn up at the opening, and d.max keeps its place before e.max.
    QTest::newRow("a new job deleted before the opening") << Change([=](StatusFixture &f) {
        knownJob(f, "c.max");
        knownJob(f, "d.max");
        rebuild(f);
        jobNamed(f, "c.max")->isDeleted = true;
        knownJob(f, "e.max");
        rebuild(f);
    }) << QStringList{"a.max ...", "b.max ...", "d.max ...", "e.max ..."};
    // After the first rebuild the order is a, b, c, d. The second takes c.max out and adds it
    // again behind d.max, and the third puts e.max after it.
    QTest::newRow("a new job listed again before the opening") << Change([=](StatusFixture &f) {
        knownJob(f, "c.max");
        knownJob(f, "d.max");
        rebuild(f);
        jobNamed(f, "c.max")->isInTrayMenuList = false;
        rebuild(f);
        knownJob(f, "e.max");
        rebuild(f);
    }) << QStringList{"a.max ...", "b.max ...", "d.max ...", "c.max ...", "e.max ..."};
    // The rebuild with the empty list has to drop a.max and b.max, and also c.max, which was added
    // since the last opening.
    QTest::newRow("the list emptied, then new jobs") << Change([=](StatusFixture &f) {
        knownJob(f, "c.max");
        rebuild(f);
        f.settings.jobList.clear(); // their objects stay with the fixture's menu
        rebuild(f);
        knownJob(f, "e.max");
        rebuild(f);
    }) << QStringList{"e.max ..."};
}

void TestJobEntries::closedMenuShowsWhatAnOpenOneWould()
{
    QFETCH(Change, change);
    QFETCH(QStringList, jobs);
    // Index 0 holds what the torn-off menu showed and index 1 what the closed one did.
    QStringList seen[2];
    // Each pass has its own fixture, so both start from the same state and differ only in whether
    // the copy shows.
    for (const bool tornOff : {true, false}) {
        StatusFixture f;
        f.build();
        QMenu *menu = f.status.renderJobsMenu();
        // Torn off before a job is listed, so each rebuild of this pass meets a visible menu.
        if (tornOff) {
            menu->showTearOffMenu(QPoint(10, 10));
            QVERIFY(menu->isTearOffMenuVisible());
        }
        knownJob(f, "a.max");
        knownJob(f, "b.max");
        f.status.buildRenderJobSubmenuSlot();
        change(f);
        // The closed menu has to be told that it is about to show before its entries are read,
        // since only from then on is it bound to match the open one.
        if (tornOff)
            menu->hideTearOffMenu();
        else
            emit menu->aboutToShow();
        // Takes in the fixed entries as well, so the last comparison also covers their texts and
        // their place. The check against the expected jobs leaves them out.
        seen[tornOff ? 0 : 1] = entryTexts(menu);
        QCOMPARE(jobEntryTexts(f), jobs);
    }
    // Each pass was already checked against the expected jobs; this compares the two whole menus
    // with each other.
    QCOMPARE(seen[1], seen[0]);
}

void TestJobEntries::nothingChangesDuringExit()
{
    StatusFixture f;
    f.build();
    knownJob(f, "a.max");
    // Removed before the exit flag is set, so the file can exist at the end only if the rebuild
    // during exit wrote it.
    QFile::remove(f.userFilePath(VaneStatus::statusFileName));
    f.settings.exitingApplication = true;
    f.status.buildRenderJobSubmenuSlot();
    // The job is one that a rebuild would otherwise list, so an empty result means that the exit
    // flag stopped the rebuild before it added the entry.
    QVERIFY(jobEntryTexts(f).isEmpty());
    QVERIFY(!QFile::exists(f.userFilePath(VaneStatus::statusFileName)));
}

QTEST_MAIN(TestJobEntries)
#include "tst_jobentries.moc"

// VaneLink::makeRequest: the envelope, the rate window, the project-states guard and
// the bookkeeping flags.

#include <QtTest>

#include "linktestsupport.h"
#include "localprojectsscanner.h"
#include "peskwebsocketconnection.h"

#include <QPointer>
#include <QTimer>

// Drives requests through a link whose outgoing texts are caught, and checks the exact JSON, how
// many requests left and which flags or timers changed. The table-driven tests feed envelopes, job
// lifetimes and bursts row by row, while the others walk one link through a sequence in which
// later counts build on earlier calls. Time is not waited for: the rate window reads a clock that
// the test moves, and the guard's expiry is fired by hand. Settings are built before the link that
// refers to them and outlive it.
class TestVaneLinkRequest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one named like it plus _data, which supplies its rows.
    // Renaming one of the two alone leaves QFETCH without data.
    void envelope_data();
    void envelope();
    void temporaryJobs_data();
    void temporaryJobs();
    void burstLeavesInWindows_data();
    void burstLeavesInWindows();
    void requestsInsideAWindowNeverDisconnect();
    void requestsMadeWhileOthersWaitQueueBehindThem();
    void logoutDropsWaitingRequests();
    void suppressedPingsAreNotCounted();
    void projectStatesGuard();
    void projectStatesWhileSyncOff();
    void projectStatesGuardExpiry();
    void bookkeepingFlags();
    void pingTick();
    void defaultTimings();
};

namespace {
// The guard gets 100 seconds, far longer than a test runs, so it cannot expire by itself in the
// middle of a sequence. The other timings keep their defaults.
VaneLink::Timings fastTimings()
{
    VaneLink::Timings t;
    t.projectStatesGuardMs = 100000;
    return t;
}

// Text that is not a JSON object yields an empty object instead of an error, so a malformed
// message shows up as missing values in the caller.
QJsonObject jsonOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A link whose rate window reads a clock that the test sets: `atMs` milliseconds after
// the moment the link was made.
struct ClockedLink
{
    // Members are built in the order declared and destroyed in reverse. The settings must come
    // before the link, whose constructor takes them, and they outlive it for the same reason.
    LinkSettings fixture;
    // Stays above the link so that a clock reading taken while the link is being constructed
    // already finds 0.
    qint64 atMs = 0;
    CaughtLink<> link;
    QSignalSpy disconnect;

    ClockedLink()
        : link(fixture.settings, timings(this))
        , disconnect(&link, SIGNAL(disconnectWebSocketSignal()))
    {
    }
    // These requests carry no number, so a test that uses them cannot also call inOrder(): a
    // missing number reads as -1 and matches no position.
    void request(const QString &action = QStringLiteral("setUploadProgress"))
    {
        link.makeRequest(action, QJsonObject());
    }
    // Requests numbered in their data, so their order can be read off the wire.
    void numbered(int count)
    {
        // The counter carries on between calls: numbered(250) followed by numbered(1) sends 0 to
        // 249 and then 250, so order can be checked across several bursts.
        for (int i = 0; i < count; ++i)
            link.makeRequest(QStringLiteral("setUploadProgress"), QJsonObject{{"n", made++}});
    }
    // The text at position i must carry number i, which catches swapped, repeated and skipped
    // requests. Requests missing from the end go unnoticed, and an empty list passes, so callers
    // compare the count as well.
    bool inOrder() const
    {
        const QStringList texts = link.texts();
        for (int i = 0; i < texts.size(); ++i) {
            if (jsonOf(texts.at(i)).value("data").toObject().value("n").toInt(-1) != i)
                return false;
        }
        return true;
    }
    int made = 0;

private:
    static VaneLink::Timings timings(ClockedLink *self)
    {
        VaneLink::Timings t = fastTimings();
        // A fixed start keeps the window arithmetic independent of the real time of day.
        const QDateTime start(QDate(2024, 3, 1), QTime(12, 0));
        // The pointer is captured, not the value, so a later change of atMs is seen at the next
        // reading: 1001 gives 12:00:01.001. The object must therefore stay at one address for as
        // long as the link lives.
        t.clock = [self, start] { return start.addMSecs(self->atMs); };
        return t;
    }
};
} // namespace

void TestVaneLinkRequest::envelope_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("job"); // "" none, else the name of a listed job
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("customAction");
    // Compared as plain text, so key order counts. QJsonObject writes its keys sorted, which is
    // why custom stands before data, and id and requestId come last.
    QTest::addColumn<QString>("expected");

    QTest::newRow("no job: action and data only")
        << "ping" << "{}" << "" << "" << ""
        << R"({"action":"ping","data":{}})";
    QTest::newRow("getProjectStates always says client_type pesk")
        << "getProjectStates" << R"({"custom":{"info":"slot"},"client_type":"other"})" << "" << "" << ""
        << R"({"action":"getProjectStates","data":{"client_type":"pesk","custom":{"info":"slot"}}})";
    QTest::newRow("job: scene in data and custom, overwriting a stale scene")
        << "setDownloadProgress" << R"({"progress":12.5,"scene":"stale"})" << "alpha" << "" << ""
        << R"({"action":"setDownloadProgress","custom":{"scene":"alpha"},"data":{"progress":12.5,"scene":"alpha"}})";
    QTest::newRow("job with custom action")
        << "getOutputDir" << R"({"size":true})" << "alpha" << "" << "lastCheck"
        << R"({"action":"getOutputDir","custom":{"action":"lastCheck","scene":"alpha"},"data":{"scene":"alpha","size":true}})";
    // The custom action travels inside the job's custom object; with no job there is no such
    // object to hold it.
    QTest::newRow("custom action without job is dropped")
        << "addTransferStats" << "{}" << "" << "" << "lastCheck"
        << R"({"action":"addTransferStats","data":{}})";
    // Two top-level fields appear that the other actions in this table do not get, both with the
    // same value. The next row shows that they do not depend on a job.
    QTest::newRow("sendResult with job carries id and requestId")
        << "sendResult" << R"({"clientType":"deadline","error":false,"result":"Received"})" << "alpha" << ""
        << "pauseUpload"
        << R"({"action":"sendResult","custom":{"action":"pauseUpload","scene":"alpha"},"data":{"clientType":"deadline","error":false,"result":"Received","scene":"alpha"},"id":"quilm","requestId":"quilm"})";
    QTest::newRow("sendResult without job")
        << "sendResult" << "{}" << "" << "" << ""
        << R"({"action":"sendResult","data":{},"id":"quilm","requestId":"quilm"})";
    // The job's custom object is replaced as a whole, so the custom action goes with it, while the
    // scene written into data stays.
    QTest::newRow("peskId replaces the job's custom, data keeps scene")
        << "setUploadProgress" << R"({"speed":1})" << "alpha" << "peskId" << "ignored"
        << R"({"action":"setUploadProgress","custom":{"peskId":"pesk-0001"},"data":{"scene":"alpha","speed":1}})";
    QTest::newRow("peskId without job")
        << "setUploadProgress" << "{}" << "" << "peskId" << ""
        << R"({"action":"setUploadProgress","custom":{"peskId":"pesk-0001"},"data":{}})";
    // Differs from the next row in the job name: liveUploadJob keeps its scene in data, tex1 loses
    // it there too.
    QTest::newRow("appTexRequest for the live upload job keeps scene in data")
        << "textureCacheLookup" << R"({"md5":"ab"})" << "liveUploadJob" << "appTexRequest" << ""
        << R"({"action":"textureCacheLookup","custom":{"appTexRequest":true},"data":{"md5":"ab","scene":"liveUploadJob"}})";
    QTest::newRow("appTexRequest for another job: no scene anywhere")
        << "textureCacheLookup" << R"({"md5":"ab"})" << "tex1" << "appTexRequest" << "ignored"
        << R"({"action":"textureCacheLookup","custom":{"appTexRequest":true},"data":{"md5":"ab"}})";
    QTest::newRow("appTexRequest without job")
        << "textureCacheLookup" << R"({"md5":"ab"})" << "" << "appTexRequest" << ""
        << R"({"action":"textureCacheLookup","custom":{"appTexRequest":true},"data":{"md5":"ab"}})";
    QTest::newRow("address custom becomes linkUrl")
        << "getUserToken" << "{}" << "alpha" << "https://portal.localhost/my-quilm/payments?x=1" << "ignored"
        << R"({"action":"getUserToken","custom":{"linkUrl":"https://portal.localhost/my-quilm/payments?x=1"},"data":{"scene":"alpha"}})";
    // The upper-case scheme is not recognised as an address, so the row falls back to the ordinary
    // job envelope and the custom text itself is not sent.
    QTest::newRow("address test is case-sensitive")
        << "getUserToken" << "{}" << "alpha" << "HTTPS://portal.localhost/" << ""
        << R"({"action":"getUserToken","custom":{"scene":"alpha"},"data":{"scene":"alpha"}})";
    QTest::newRow("job name with quote, slash and accent")
        << "checkFiles" << "{}" << "sub/r\u00e9 \"x\".max" << "" << ""
        << "{\"action\":\"checkFiles\",\"custom\":{\"scene\":\"sub/r\u00e9 \\\"x\\\".max\"},"
           "\"data\":{\"scene\":\"sub/r\u00e9 \\\"x\\\".max\"}}";
    // Sorting applies to object keys at each depth; the array keeps its own order, 3 before "c".
    QTest::newRow("nested keys in ascending order")
        << "createDirs" << R"({"zeta":1,"alpha":{"y":2,"b":[3,"c"]}})" << "" << "" << ""
        << R"({"action":"createDirs","data":{"alpha":{"b":[3,"c"],"y":2},"zeta":1}})";
}

void TestVaneLinkRequest::envelope()
{
    QFETCH(QString, action);
    QFETCH(QString, data);
    QFETCH(QString, job);
    QFETCH(QString, custom);
    QFETCH(QString, customAction);
    QFETCH(QString, expected);

    LinkSettings fixture;
    CaughtLink<> link(fixture.settings, fastTimings());

    // The second argument, 77, occurs in none of the expected texts, so a row with a job would
    // fail if it reached the message.
    PeskProject *jobObject = job.isEmpty() ? nullptr : fixture.addJob(job, QStringLiteral("77"));
    link.makeRequest(action, jsonOf(data), jobObject, custom, customAction);

    // Comparing the whole list also proves that exactly one text was sent.
    QCOMPARE(link.texts(), QStringList{expected});
}

// Deletion needs three things together: a custom of appTexRequest or an address, a job that is not
// listed, and a name other than liveUploadJob. Each surviving row breaks one of these conditions.
void TestVaneLinkRequest::temporaryJobs_data()
{
    QTest::addColumn<QString>("custom");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("appTexRequest job") << "appTexRequest" << "tex1" << false << true;
    QTest::newRow("appTexRequest live upload job") << "appTexRequest" << "liveUploadJob" << false << false;
    QTest::newRow("address job") << "https://portal.localhost/x" << "" << false << true;
    QTest::newRow("address with a listed job") << "https://portal.localhost/x" << "alpha" << true << false;
    QTest::newRow("appTexRequest with a listed job") << "appTexRequest" << "alpha" << true << false;
    QTest::newRow("ordinary job") << "" << "alpha" << false << false;
}

void TestVaneLinkRequest::temporaryJobs()
{
    QFETCH(QString, custom);
    QFETCH(QString, name);
    QFETCH(bool, listed);
    QFETCH(bool, deleted);

    LinkSettings fixture;
    CaughtLink<> link(fixture.settings, fastTimings());

    // An unlisted job is created without a parent, so nothing but the link or the end of this test
    // deletes it.
    PeskProject *job = listed ? fixture.addJob(name) : new PeskProject(&fixture.settings, name, QString(), nullptr);
    // Turns null when the job is destroyed, so its fate can be checked without touching a dangling
    // pointer.
    QPointer<PeskProject> guard(job);
    link.makeRequest(QStringLiteral("textureCacheLookup"), QJsonObject(), job, custom);
    QVERIFY2(guard, "a temporary job lives until the event loop runs");
    // No event loop runs inside a test function. Asking for this event type by name is what
    // carries out a pending deleteLater().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(guard.isNull(), deleted);
    // Rows whose unlisted job survives, such as the live upload job, leave it without an owner.
    if (guard && !listed)
        delete guard.data();
}

void TestVaneLinkRequest::burstLeavesInWindows_data()
{
    // A burst made at 0 ms; the queue is released at each moment and the requests out
    // by then counted. A window closes with the first request 1001 ms after it opened
    // and is counted in it: 200 requests per window at most, never a disconnect.
    QTest::addColumn<int>("burst");
    QTest::addColumn<QList<int>>("at");
    // Runs parallel to the moments: entry i is the running total sent by moment i, so both lists
    // need the same length.
    QTest::addColumn<QList<int>>("out");

    const QList<int> at{0, 1000, 1001, 2001, 2002, 3003};
    QTest::newRow("fits the window") << 199 << at << QList<int>{199, 199, 199, 199, 199, 199};
    QTest::newRow("one over") << 200 << at << QList<int>{199, 199, 200, 200, 200, 200};
    // At 0 ms 199 leave and 251 wait. At 1001 one request closes the first window and 199 fill the
    // next, making 399. That window opened at 1001, so 2001 is still too early and the last 51
    // leave at 2002.
    QTest::newRow("three windows") << 450 << at << QList<int>{199, 199, 399, 399, 450, 450};
    QTest::newRow("four windows") << 700 << at << QList<int>{199, 199, 399, 399, 599, 700};
}

void TestVaneLinkRequest::burstLeavesInWindows()
{
    QFETCH(int, burst);
    QFETCH(QList<int>, at);
    QFETCH(QList<int>, out);

    ClockedLink clocked;
    // The clock still stands at 0, so the whole burst falls into the first window.
    clocked.numbered(burst);
    for (int i = 0; i < at.size(); ++i) {
        clocked.atMs = at.at(i);
        // Called by hand because moving the test's clock does not make a real timer fire.
        clocked.link.releaseDueRequests();
        QCOMPARE(clocked.link.sent.count(), out.at(i));
        // Sent and waiting must add up to the burst at every moment, so a request that is lost or
        // sent twice is noticed.
        QCOMPARE(clocked.link.queuedRequests(), burst - out.at(i));
    }
    QVERIFY(clocked.inOrder());
    QCOMPARE(clocked.disconnect.count(), 0);
}

void TestVaneLinkRequest::requestsInsideAWindowNeverDisconnect()
{
    ClockedLink clocked;
    for (int i = 0; i < 5000; ++i) {
        // Integer division puts five requests on each millisecond: the last, 4999, falls at 999,
        // still inside the window opened at 0.
        clocked.atMs = i / 5; // up to 999 ms
        clocked.numbered(1);
    }
    // 4801 requests now wait. At 200 per window, 24 windows carry 4800 of them, and the last one
    // needs a 25th.
    QCOMPARE(clocked.link.sent.count(), 199);
    // Released as the windows close, the last one 25 windows later.
    for (int window = 1; clocked.link.queuedRequests() > 0 && window < 100; ++window) {
        // Steps of exactly 1001 ms reach each window at the first moment it can close. The limit
        // of 100 in the loop ends the test with a failed count if the queue stops draining.
        clocked.atMs = window * 1001;
        clocked.link.releaseDueRequests();
        QVERIFY(clocked.link.sent.count() <= 199 + window * 200);
    }
    QCOMPARE(clocked.link.sent.count(), 5000);
    QVERIFY(clocked.inOrder());
    QCOMPARE(clocked.disconnect.count(), 0);
}

void TestVaneLinkRequest::requestsMadeWhileOthersWaitQueueBehindThem()
{
    ClockedLink clocked;
    // 199 leave at once and 51 wait.
    clocked.numbered(250);
    // A window with room again: the new one still waits its turn.
    clocked.atMs = 1001;
    // No explicit release here: making the request lets the 51 waiting ones out first and then
    // leaves itself, which gives 199 + 51 + 1 = 251.
    clocked.numbered(1);
    QCOMPARE(clocked.link.sent.count(), 251);
    QVERIFY(clocked.inOrder());

    // With nothing waiting a request leaves at once, whatever the window holds.
    clocked.atMs = 1500;
    // The window opened at 1001 holds 51 requests by now, well below its limit.
    clocked.numbered(1);
    QCOMPARE(clocked.link.sent.count(), 252);
    QCOMPARE(clocked.link.queuedRequests(), 0);
}

void TestVaneLinkRequest::logoutDropsWaitingRequests()
{
    ClockedLink clocked;
    clocked.numbered(300);
    // 300 made less the 199 that fit the window.
    QCOMPARE(clocked.link.queuedRequests(), 101);
    clocked.link.disconnectSlot();
    QCOMPARE(clocked.link.queuedRequests(), 0);
    // Well past the end of the window, so a request that had survived the logout would leave now
    // and raise the count above 199.
    clocked.atMs = 5000;
    clocked.link.releaseDueRequests();
    QCOMPARE(clocked.link.sent.count(), 199);
}

void TestVaneLinkRequest::suppressedPingsAreNotCounted()
{
    ClockedLink clocked;
    QSignalSpy logged(&clocked.link, SIGNAL(writeToLog(QString,int)));

    // While this flag is set a ping is dropped without being sent or logged.
    clocked.fixture.settings.websocketTimedOut = true;
    for (int i = 0; i < 300; ++i)
        clocked.request(QStringLiteral("ping"));
    QCOMPARE(clocked.link.sent.count(), 0);
    QCOMPARE(logged.count(), 0);

    clocked.atMs = 1001;
    // 300 pings are more than one window takes. Had they been queued, some would leave along with
    // this request and the count would exceed 1.
    clocked.request();
    QCOMPARE(clocked.disconnect.count(), 0);
    QCOMPARE(clocked.link.sent.count(), 1);

    clocked.fixture.settings.websocketTimedOut = false;
    clocked.request(QStringLiteral("ping"));
    // Looks at the last text because the upload progress request was sent before it.
    QCOMPARE(clocked.link.texts().last(), QStringLiteral(R"({"action":"ping","data":{}})"));
}

void TestVaneLinkRequest::projectStatesGuard()
{
    LinkSettings fixture;
    CaughtLink<> link(fixture.settings, fastTimings());
    // The timer is looked up by object name, so the name is part of what this test relies on.
    auto *guard = link.findChild<QTimer *>(QStringLiteral("getProjectStatesTimer"));
    QVERIFY(guard);
    QVERIFY(guard->isSingleShot());
    const QJsonObject data{{QStringLiteral("custom"), QJsonObject{{QStringLiteral("info"), QStringLiteral("slot")}}}};

    // The first request is sent, marks itself as running and starts the guard. Until that mark is
    // cleared, further ones are only noted as waiting.
    link.makeRequest(QStringLiteral("getProjectStates"), data);
    QCOMPARE(link.sent.count(), 1);
    QVERIFY(link.projectStatesRequestRunning());
    QVERIFY(!link.projectStatesRequestWaiting());
    QVERIFY(guard->isActive());
    QCOMPARE(guard->interval(), 100000);

    // A running guard is left alone: the interval set here would be replaced by a restart.
    guard->start(5000);
    link.makeRequest(QStringLiteral("getProjectStates"), data);
    QCOMPARE(link.sent.count(), 1);
    QVERIFY(link.projectStatesRequestWaiting());
    QCOMPARE(guard->interval(), 5000);

    // A stopped guard is started again, still without sending.
    guard->stop();
    link.makeRequest(QStringLiteral("getProjectStates"), data);
    QCOMPARE(link.sent.count(), 1);
    QVERIFY(guard->isActive());
    QCOMPARE(guard->interval(), 100000);

    // Other requests are not held back meanwhile.
    link.makeRequest(QStringLiteral("getRenderpoints"), QJsonObject());
    QCOMPARE(link.sent.count(), 2);

    // A connection time-out forgets the outstanding request.
    QSignalSpy timeout(&link, SIGNAL(websocketTimeoutSignal()));
    link.websocketTimeoutSlot();
    QCOMPARE(timeout.count(), 1);
    QVERIFY(!link.projectStatesRequestRunning());
    link.makeRequest(QStringLiteral("getProjectStates"), data);
    // The three sent so far are the first states request, the render points and this one, which is
    // running again when the sync command arrives.
    QCOMPARE(link.sent.count(), 3);

    // The sync command clears both flags and asks for states and render points at once.
    link.syncSlot();
    QVERIFY(!link.projectStatesRequestWaiting());
    const QStringList texts = link.texts();
    // Had the running mark survived the sync command, its states request would have been held back
    // and only four texts would be here.
    QCOMPARE(texts.size(), 5);
    QCOMPARE(texts.at(3), QStringLiteral(R"({"action":"getProjectStates","data":{"client_type":"pesk","custom":{"info":"syncslot"}}})"));
    QCOMPARE(texts.at(4), QStringLiteral(R"({"action":"getRenderpoints","data":{"custom":{"info":"syncslot"},"virtual":true}})"));
}

void TestVaneLinkRequest::projectStatesWhileSyncOff()
{
    LinkSettings fixture;
    CaughtLink<> link(fixture.settings, fastTimings());
    QSignalSpy logged(&link, SIGNAL(writeToLog(QString,int)));

    link.makeRequest(QStringLiteral("getProjectStates"), QJsonObject());
    QVERIFY(link.projectStatesRequestRunning());
    // Switched off while a request is outstanding: the next one is not sent, and the running mark
    // is cleared as well.
    fixture.settings.syncActive = false;
    link.makeRequest(QStringLiteral("getProjectStates"), QJsonObject());
    QCOMPARE(link.sent.count(), 1);
    QVERIFY(!link.projectStatesRequestRunning());
    // Searches all logged lines because others may be logged too. Text and level 3 must match on
    // the same line.
    bool found = false;
    for (const QList<QVariant> &line : logged)
        found |= line.at(0).toString() == QLatin1String("request while sync not active: getProjectStates")
                 && line.at(1).toInt() == 3;
    QVERIFY(found);
}

void TestVaneLinkRequest::projectStatesGuardExpiry()
{
    // An answer that never comes: the guard forgets it and asks again, re-armed. The
    // guard's expiry is the timer's own signal, fired here: its interval never passes.
    LinkSettings fixture;
    CaughtLink<> link(fixture.settings, fastTimings());
    auto *guard = link.findChild<QTimer *>(QStringLiteral("getProjectStatesTimer"));
    QVERIFY(guard);
    // Fires the scanner's signal by hand. The "slot" marker in the text below shows that the
    // request came through that connection; the direct call after it is merely held back.
    emit link.findChild<LocalProjectsScanner *>()->getProjectStatesSignal();
    link.makeRequest(QStringLiteral("getProjectStates"), QJsonObject());
    QVERIFY(link.projectStatesRequestWaiting());
    QCOMPARE(link.texts(), QStringList{R"({"action":"getProjectStates","data":{"client_type":"pesk","custom":{"info":"slot"}}})"});
    QVERIFY(guard->isActive());
    QCOMPARE(guard->interval(), fastTimings().projectStatesGuardMs);

    // QTimer's timeout is a private signal that code outside the class cannot emit, so it is
    // invoked by name. The call returns false if no such method is found.
    QVERIFY(QMetaObject::invokeMethod(guard, "timeout"));
    QCOMPARE(link.sent.count(), 2);
    // The marker "timer" tells this repeat from the scanner's request. It also takes the place of
    // the waiting one, hence two texts in total and no waiting flag.
    QCOMPARE(link.texts().at(1), R"({"action":"getProjectStates","data":{"client_type":"pesk","custom":{"info":"timer"}}})");
    QVERIFY(link.projectStatesRequestRunning());
    QVERIFY(!link.projectStatesRequestWaiting());
    QVERIFY(guard->isActive());
}

void TestVaneLinkRequest::bookkeepingFlags()
{
    LinkSettings fixture;
    CaughtLink<> link(fixture.settings, fastTimings());
    PeskProject *job = fixture.addJob(QStringLiteral("alpha"));

    // Without a job there is nothing to mark, and the listed job must not be picked up in its
    // place.
    link.makeRequest(QStringLiteral("getTexFolderContents"), QJsonObject());
    link.makeRequest(QStringLiteral("checkFiles"), QJsonObject());
    QVERIFY(!job->getTexFolderContentsPending);
    QVERIFY(!job->waitingForCheckFiles);
    link.makeRequest(QStringLiteral("getTexFolderContents"), QJsonObject(), job);
    QVERIFY(job->getTexFolderContentsPending);
    QVERIFY(!job->waitingForCheckFiles);
    link.makeRequest(QStringLiteral("checkFiles"), QJsonObject(), job);
    QVERIFY(job->waitingForCheckFiles);

    QVERIFY(!fixture.settings.autoupdatePending);
    link.makeRequest(QStringLiteral("autoupdate"), QJsonObject());
    QVERIFY(fixture.settings.autoupdatePending);

    // An old marker date: a fresh timestamp is later than it, and an untouched field still equals
    // it.
    const QDateTime old(QDate(2000, 1, 1), QTime(0, 0));
    fixture.settings.pluginConfigRequestTimeMax = old;
    fixture.settings.pluginConfigRequestTimeC4d = old;
    // Each program has its own timestamp: maya changes neither, max and c4d change just their own.
    link.makeRequest(QStringLiteral("getPluginConfig"), QJsonObject{{QStringLiteral("program"), QStringLiteral("maya")}});
    QCOMPARE(fixture.settings.pluginConfigRequestTimeMax, old);
    QCOMPARE(fixture.settings.pluginConfigRequestTimeC4d, old);
    link.makeRequest(QStringLiteral("getPluginConfig"), QJsonObject{{QStringLiteral("program"), QStringLiteral("max")}});
    QVERIFY(fixture.settings.pluginConfigRequestTimeMax > old);
    QCOMPARE(fixture.settings.pluginConfigRequestTimeC4d, old);
    link.makeRequest(QStringLiteral("getPluginConfig"), QJsonObject{{QStringLiteral("program"), QStringLiteral("c4d")}});
    QVERIFY(fixture.settings.pluginConfigRequestTimeC4d > old);
}

void TestVaneLinkRequest::pingTick()
{
    LinkSettings fixture;
    CaughtLink<> link(fixture.settings, fastTimings());
    QSignalSpy pings(&link, SIGNAL(websocketPingSignal()));
    QSignalSpy logged(&link, SIGNAL(writeToLog(QString,int)));

    // The settings start logged out, so this tick produces a single log line at level 1 and
    // neither signal nor ping.
    link.pingTimerSlot();
    QCOMPARE(link.sent.count(), 0);
    QCOMPARE(pings.count(), 0);
    QCOMPARE(logged.count(), 1);
    QCOMPARE(logged.at(0).at(0).toString(), QStringLiteral("not logged in, do not send ping"));
    QCOMPARE(logged.at(0).at(1).toInt(), 1);

    fixture.settings.loggedIn = true;
    link.pingTimerSlot();
    // One signal over both ticks, so it came from the logged-in one.
    QCOMPARE(pings.count(), 1);
    QCOMPARE(link.texts(), QStringList{QStringLiteral(R"({"action":"ping","data":{}})")});
}

void TestVaneLinkRequest::defaultTimings()
{
    LinkSettings fixture;
    // Made without a Timings argument, unlike the links in the other tests, so the built-in values
    // apply.
    auto *link = new VaneLink;
    link->setPeskSettings(&fixture.settings);
    detachTransport(*link);

    auto *ping = link->findChild<QTimer *>(QStringLiteral("pingTimer"));
    QVERIFY(ping);
    QVERIFY(ping->isActive());
    QVERIFY(!ping->isSingleShot());
    QCOMPARE(ping->interval(), 90000);
    {
        // A stored interval replaces the default.
        LinkSettings stored;
        // The stored value is in seconds and the timer's interval in milliseconds: 30 becomes
        // 30000.
        stored.settings.pingInterval = 30;
        CaughtLink<> other(stored.settings);
        QCOMPARE(other.findChild<QTimer *>(QStringLiteral("pingTimer"))->interval(), 30000);
    }

    // A request has to be made first, since it is what starts the guard with its interval.
    // Expected are two minutes, not the 100 seconds of fastTimings().
    link->makeRequest(QStringLiteral("getProjectStates"), QJsonObject());
    QCOMPARE(link->findChild<QTimer *>(QStringLiteral("getProjectStatesTimer"))->interval(), 120000);

    auto *transport = link->findChild<PeskWebSocketConnection *>();
    QVERIFY(transport);
    QCOMPARE(transport->connectTimeout(), 20000);

    // The exit timer is looked up after this call, and its one second does not pass here because
    // no event loop runs.
    link->exitApplicationSlot();
    auto *exitTimer = link->findChild<QTimer *>(QStringLiteral("exitTimer"));
    QVERIFY(exitTimer);
    QCOMPARE(exitTimer->interval(), 1000);
    // Takes the child timers with it, the exit timer included, and must happen before the settings
    // go out of scope.
    delete link;
}

// Creates the application object that timers and posted events depend on, then runs the slots. The
// generated file is included below because a Q_OBJECT class defined in a source file needs its
// meta-object code in the same translation unit.
QTEST_MAIN(TestVaneLinkRequest)
#include "tst_vanelinkrequest.moc"

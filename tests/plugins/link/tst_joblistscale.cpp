// The job list at scale: a project-states reply of thousands of jobs that only the farm
// has, the requests it leads to and their pacing under the client's own limit, and the
// answers to a fast render's frame pushes; times come from the link's clock.
#include <QtTest>

#include "linktestsupport.h"

#include <QJsonArray>
#include <QAction>
#include <QDirIterator>
#include <QMenu>

#include "base/appfolder.h"
#include "base/fileworkqueue.h"
#include "base/logqueue.h"
#include "cfgreader.h"
#include "testbytes.h"

namespace {

// A link on a clock that the test sets, its requests caught, download lists built.
struct ClockedSync
{
    LinkSettings fixture;
    qint64 atMs = 0;
    CaughtLink<> link;
    QSignalSpy disconnect;
    int seen = 0;

    explicit ClockedSync(int restartRepeatMs = 20000)
        : link(fixture.settings, timings(this, restartRepeatMs))
        , disconnect(&link, SIGNAL(disconnectWebSocketSignal()))
    {
        fixture.settings.firstRunDone = true;
        fixture.settings.logLevel = 2; // thousands of jobs: the default log only
        link.sent.clear();
    }
    // The texts sent since the last call.
    QStringList fresh()
    {
        const QStringList all = link.texts();
        const QStringList out = all.mid(seen);
        seen = all.size();
        return out;
    }

private:
    static VaneLink::Timings timings(ClockedSync *self, int restartRepeatMs)
    {
        VaneLink::Timings t;
        t.restartDownloadRepeatMs = restartRepeatMs;
        const QDateTime start(QDate(2024, 3, 1), QTime(12, 0));
        t.clock = [self, start] { return start.addMSecs(self->atMs); };
        return t;
    }
};

QString farmOnlyReply(int jobs)
{
    QJsonArray projects;
    for (int i = 0; i < jobs; ++i) {
        projects.append(QJsonObject{{"name", QStringLiteral("farm_%1.max").arg(i, 4, 10, QLatin1Char('0'))},
                                    {"id", QStringLiteral("F%1").arg(i)},
                                    {"status", "RENDERED"},
                                    {"restartDownloadCount", 1}});
    }
    return compact({{"action", "getProjectStates"}, {"data", QJsonObject{{"projects", projects}}}});
}

QString sceneOf(const QString &text)
{
    return parsed(text).value("data").toObject().value("scene").toString();
}

// Everything a reply leaves behind that the farm, the disk or the user sees, with the
// fixture's folder written as "<root>" and the log's time stamps cut off.
struct Record
{
    QStringList lines;
    const QString root;
    explicit Record(const QString &root)
        : root(root)
    {
    }
    void add(const QString &line) { lines << QString(line).replace(root, QStringLiteral("<root>")); }
    void requests(const QStringList &texts)
    {
        for (const QString &text : texts)
            add(QStringLiteral("request ") + text);
    }
    void log(const QString &path, int *seen)
    {
        LogQueue::flush();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QStringList all = QString::fromUtf8(file.readAll()).split(QStringLiteral("\n"), Qt::SkipEmptyParts);
        for (int i = *seen; i < all.size(); ++i)
            add(QStringLiteral("log ") + all.at(i).mid(all.at(i).indexOf(QStringLiteral(": ")) + 2).trimmed());
        *seen = all.size();
    }
    void disk(const QString &folder)
    {
        FileWorkQueue::instance().drain();
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        QStringList entries;
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            QString entry = (info.isSymLink() ? QStringLiteral("link ") : info.isDir() ? QStringLiteral("dir ") : QStringLiteral("file ")) + path;
            if (info.isSymLink()) {
                entry += QStringLiteral(" -> ") + info.symLinkTarget();
            } else if (path.endsWith(QLatin1String(".cfg"))) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    entry += QStringLiteral(" = ") + QString::fromUtf8(file.readAll()).replace(QStringLiteral("\r\n"), QStringLiteral("|"));
            }
            entries << entry;
        }
        entries.sort();
        for (const QString &entry : qAsConst(entries))
            add(entry);
    }
    void jobs(const QList<PeskProject *> &list)
    {
        for (const PeskProject *job : list) {
            QStringList visible;
            if (job->jobAction->menu()) {
                for (const QAction *action : job->jobAction->menu()->actions()) {
                    if (action->isVisible())
                        visible << action->text();
                }
            }
            add(QStringLiteral("job %1 [%2] %3 folder=%4 custom=%5 check=%6 downloaded=%7 menu=%8")
                    .arg(job->jobAction->text(), job->menuIconPath().section('/', -1), job->id, job->localDownloadDir,
                         job->localDownloadDirCustom)
                    .arg(job->checkForFilesToDownload)
                    .arg(job->isDownloaded)
                    .arg(visible.join(QLatin1Char(','))));
        }
    }
};

} // namespace

class TestJobListScale : public QObject
{
    Q_OBJECT
private slots:
    void farmOnlyReplyOfThousands();
    void framePushes_data();
    void framePushes();
    void secondRestarts_data();
    void secondRestarts();
    void mixedReplyRecord();
};

void TestJobListScale::farmOnlyReplyOfThousands()
{
    const int jobs = 3000;
    ClockedSync s(0);
    const QString reply = farmOnlyReply(jobs);

    // Every job's download is restarted, and restarted again by its new folder: the
    // pass asks once for the states and the render points.
    QSignalSpy menus(&s.link, SIGNAL(buildRenderJobSubmenuSignal()));
    s.link.parseJsonMessageSlot(reply);
    QCOMPARE(s.fixture.settings.jobList.size(), jobs);
    QStringList actions = requestActions(s.fresh());
    QCOMPARE(actions, (QStringList{"getProjectStates", "getRenderpoints"}));
    QVERIFY(s.link.projectStatesRequestRunning());
    QSet<QString> folders;
    for (PeskProject *job : qAsConst(s.fixture.settings.jobList)) {
        QVERIFY2(!job->localDownloadDirCustom.isEmpty(), qPrintable(job->name));
        folders.insert(job->localDownloadDirCustom);
        QCOMPARE(job->restartDownloadCount, 1);
    }
    QCOMPARE(folders.size(), jobs);

    // The second restarts, later, all at once: one sync again.
    QCoreApplication::processEvents();
    actions = requestActions(s.fresh());
    QCOMPARE(actions, (QStringList{"getProjectStates", "getRenderpoints"}));

    // The answer to that request: one output listing per job, through the queue, in
    // job order, never more than the window holds.
    s.atMs = 2000;
    s.link.parseJsonMessageSlot(reply);
    QStringList wire = s.fresh();
    QCOMPARE(wire.size(), 200); // the first closes the window that the link opened
    QCOMPARE(s.link.queuedRequests(), jobs - 200);
    // The jobs menu is rebuilt for the whole download pass and after the reply, not once
    // per job: thousands of rebuilds of a menu of thousands of entries froze the tray.
    QCOMPARE(menus.count(), 3);
    for (int window = 1; s.link.queuedRequests() > 0 && window < 40; ++window) {
        s.atMs = 2000 + window * 1001;
        s.link.releaseDueRequests();
        const QStringList released = s.fresh();
        QVERIFY(released.size() <= 200);
        wire << released;
    }
    QCOMPARE(s.link.queuedRequests(), 0);
    QCOMPARE(wire.size(), jobs);
    for (int i = 0; i < jobs; ++i) {
        QCOMPARE(requestActions({wire.at(i)}), QStringList{"getOutputDir"});
        QCOMPARE(sceneOf(wire.at(i)), s.fixture.settings.jobList.at(i)->name);
    }
    QCOMPARE(s.disconnect.count(), 0);
}

void TestJobListScale::framePushes_data()
{
    // Steps: "A@ms" a push for job A (farm id A1) at that moment, "?@ms" a push naming
    // no known job, "@ms" only the queue's timers. Answers: "ms P A" progress asked
    // for with job A, "ms P -" without a job, "ms R" the render points.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("answers");

    QTest::newRow("one push") << QStringList{"A@0", "@1000"} << QStringList{"0 P A", "0 R"};
    QTest::newRow("a burst of one job: its last push answered as the second ends")
        << QStringList{"A@0", "A@10", "A@20", "A@990", "@999", "@1000", "@2000"}
        << QStringList{"0 P A", "0 R", "1000 P A", "1000 R"};
    QTest::newRow("two jobs: each asked once a second, the points once in all")
        << QStringList{"A@0", "A@100", "B@200", "A@300", "B@900", "@1000", "A@1100", "@2000", "@3000"}
        << QStringList{"0 P A", "0 R", "200 P B", "1000 P A", "1000 P B", "1000 R", "2000 P A", "2000 R"};
    QTest::newRow("quiet for a second: answered at once again")
        << QStringList{"A@0", "@1000", "A@2500", "B@2600"}
        << QStringList{"0 P A", "0 R", "2500 P A", "2500 R", "2600 P B"};
    QTest::newRow("no known job") << QStringList{"?@0", "?@10", "@1000"}
                                  << QStringList{"0 P -", "0 R", "1000 P -", "1000 R"};
}

void TestJobListScale::framePushes()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, answers);

    ClockedSync s;
    PeskProject *a = s.fixture.addJob("a.max", "A1");
    PeskProject *b = s.fixture.addJob("b.max", "B1");
    for (PeskProject *job : {a, b}) {
        job->isUnknown = false;
        job->isNotInDb = false;
    }
    QStringList seen;
    for (const QString &step : steps) {
        const QString who = step.section('@', 0, 0);
        s.atMs = step.section('@', 1).toInt();
        if (who.isEmpty()) {
            s.link.releaseDueRequests();
        } else {
            const QString id = who == "?" ? QStringLiteral("X9") : who + "1";
            s.link.parseJsonMessageSlot(compact({{"action", "frameStateChange"}, {"data", QJsonObject{{"jobid", id}}}}));
        }
        for (const QString &text : s.fresh()) {
            const QJsonObject request = parsed(text);
            const QString action = request.value("action").toString();
            if (action == "getProgressInfos") {
                const QString scene = request.value("custom").toObject().value("scene").toString();
                seen << QStringLiteral("%1 P %2").arg(s.atMs).arg(scene.isEmpty() ? "-" : scene.left(1).toUpper());
            } else if (action == "getRenderpoints") {
                QVERIFY(request.value("data").toObject().value("virtual").toBool());
                seen << QStringLiteral("%1 R").arg(s.atMs);
            } else {
                seen << QStringLiteral("%1 %2").arg(s.atMs).arg(action);
            }
        }
    }
    QCOMPARE(seen, answers);
}

// The second restarts that a reply arms, run later as one pass: what happened to a job
// in between decides what they write, as each restart on its own would.
void TestJobListScale::secondRestarts_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QByteArray>("appended"); // to the .cfg by the second restarts

    QTest::newRow("nothing") << "" << QByteArray();
    QTest::newRow("its download ended") << "downloaded" << QByteArray("\r\ndownloaded=false\r\n");
    QTest::newRow("its link was removed") << "unlinked" << QByteArray();
    QTest::newRow("the job went") << "deleted" << QByteArray();
}

void TestJobListScale::secondRestarts()
{
    QFETCH(QString, meanwhile);
    QFETCH(QByteArray, appended);

    ClockedSync s(0);
    s.link.parseJsonMessageSlot(farmOnlyReply(2));
    FileWorkQueue::instance().drain();
    QCOMPARE(s.fixture.settings.jobList.size(), 2);
    PeskProject *job = s.fixture.settings.jobList.at(0);
    PeskProject *other = s.fixture.settings.jobList.at(1);
    const QString cfg = s.fixture.userFilePath(job->name + QStringLiteral(".cfg"));
    const QString link = s.fixture.userFilePath(QStringLiteral("QuilmPesk/Download/") + job->name + QStringLiteral(".lnk"));
    const QString folder = job->localDownloadDirCustom;
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QFileInfo(link).symLinkTarget(), folder);

    if (meanwhile == "downloaded") {
        job->setDownloadFinished();
        QVERIFY(job->isDownloaded);
    } else if (meanwhile == "unlinked") {
        QVERIFY(QFile::remove(link));
    } else if (meanwhile == "deleted") {
        s.fixture.settings.jobList.removeAll(job);
        delete job;
        job = nullptr;
    }
    FileWorkQueue::instance().drain();
    const QByteArray before = TestBytes::readFile(cfg);
    const QByteArray otherBefore = TestBytes::readFile(s.fixture.userFilePath(other->name + QStringLiteral(".cfg")));
    s.fresh();

    QCoreApplication::processEvents(); // the second restarts
    FileWorkQueue::instance().drain();

    const QByteArray after = TestBytes::readFile(cfg);
    QVERIFY(after.startsWith(before));
    QCOMPARE(after.mid(before.size()), appended);
    QCOMPARE(TestBytes::readFile(s.fixture.userFilePath(other->name + QStringLiteral(".cfg"))), otherBefore);
    if (job) {
        QVERIFY(!job->isDownloaded);
        QVERIFY(job->checkForFilesToDownload);
        // The downloading link, made again where it went.
        QCOMPARE(QFileInfo(link).symLinkTarget(), folder);
    }
    // One sync for the pass.
    QCOMPARE(requestActions(s.fresh()), (QStringList{"getProjectStates", "getRenderpoints"}));
}

// A reply mixing jobs only the farm has with jobs of the folder in every download state:
// the requests in order, every .cfg, folder, link and log line at the default level,
// the markers, menus and notices, through the reply, the later restarts and the next
// reply, as they stand in the recording.
void TestJobListScale::mixedReplyRecord()
{
    ClockedSync s(0);
    LinkSettings &f = s.fixture;
    const QString out = f.userFilePath(QStringLiteral("QuilmPesk/Download/output"));
    // Local jobs: their .cfg and scene.
    const QString custom = f.userFilePath(QStringLiteral("mine"));
    QVERIFY(QDir().mkpath(custom));
    const struct
    {
        const char *name;
        QByteArray cfg;
    } local[] = {
        {"l_rendering.max", "program=max\r\n"},
        {"l_paused.max", "program=max\r\n"},
        {"l_complete.max", "program=max\r\nrendercomplete=true\r\n"},
        {"l_downloaded.max", "program=max\r\nrendercomplete=true\r\ndownloaded=true\r\nrestartDownload=false\r\n"},
        {"l_custom.max", "program=max\r\ndownloadpath=" + custom.toUtf8() + "\r\n"},
        {"l_missing.max", "program=max\r\ndownloadpath=" + f.userFilePath("gone/away").toUtf8() + "\r\n"},
    };
    CfgReader reader(&f.settings);
    for (const auto &job : local) {
        QVERIFY(f.writeCfg(job.name, job.cfg));
        QVERIFY(writeUserFile(f, job.name, "scene"));
        reader.readPathsFromCfg(f.addJob(job.name), true, true);
    }
    // A default folder taken by files of another job.
    QVERIFY(writeUserFile(f, QStringLiteral("QuilmPesk/Download/output/farm_taken.max/frame.exr"), "x"));
    QVERIFY(out.startsWith(f.userFolder()));

    QJsonArray projects;
    const auto entry = [&projects](const char *name, const char *id, const char *status, int restart,
                                   bool queued = false) {
        projects.append(QJsonObject{{"name", name}, {"id", id}, {"status", status}, {"teamid", "0"},
                                    {"restartDownloadCount", restart}, {"server_download", 1},
                                    {"queued", queued}, {"download_enabled", true}});
    };
    entry("farm_rendered.max", "F1", "RENDERED", 1);
    entry("farm_rendering.max", "F2", "RENDERING", 0);
    entry("farm_paused.max", "F3", "PAUSED", 1);
    entry("farm_queued.max", "F4", "QUEUED", 0);
    entry("farm_queuedflag.max", "F5", "RENDERING", 1, true);
    entry("farm_uplerror.max", "F6", "ERROR_UPL", 0);
    entry("farm_renderror.max", "F7", "ERROR_REND", 1);
    entry("farm_taken.max", "F8", "RENDERED", 1);
    entry("farm_none.max", "F9", "RENDERED", 0);
    entry("l_rendering.max", "L1", "RENDERING", 1);
    entry("l_paused.max", "L2", "PAUSED", 0);
    entry("l_complete.max", "L3", "RENDERED", 1);
    entry("l_downloaded.max", "L4", "RENDERED", 0);
    entry("l_custom.max", "L5", "RENDERED", 1);
    entry("l_missing.max", "L6", "RENDERING", 1);
    const QString reply = compact({{"action", "getProjectStates"}, {"data", QJsonObject{{"projects", projects}}}});

    Record record(f.folder.path());
    QSignalSpy notices(&f.settings, SIGNAL(showMessageSignal(QString, QString, QString, PeskProject *)));
    const QString logFile = AppFolder::filePath(QStringLiteral("logFile.log"));
    int logSeen = 0;
    const auto step = [&](const char *what) {
        record.add(QStringLiteral("-- ") + what);
        record.requests(s.fresh());
        record.log(logFile, &logSeen);
        record.disk(f.userFolder());
        record.jobs(f.settings.jobList);
        for (const QList<QVariant> &notice : qAsConst(notices))
            record.add(QStringLiteral("notice ") + notice.at(2).toString() + QLatin1Char(' ') + notice.at(1).toString().trimmed());
        notices.clear();
    };
    s.link.parseJsonMessageSlot(reply);
    step("reply");
    QCoreApplication::processEvents(); // the later restarts
    step("restarts");
    s.atMs = 2000;
    s.link.parseJsonMessageSlot(reply);
    step("next reply");

    const QString golden = TestAppFolder::dataPath(QStringLiteral("joblist/mixedreply.txt"));
    if (qEnvironmentVariableIsSet("PESK_RECORD")) {
        QFile write(qEnvironmentVariable("PESK_RECORD"));
        QVERIFY(write.open(QIODevice::WriteOnly | QIODevice::Truncate));
        write.write(record.lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QFile file(golden);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(golden));
    const QStringList expected = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < qMin(expected.size(), record.lines.size()); ++i)
        QCOMPARE(record.lines.at(i), expected.at(i));
    QCOMPARE(record.lines.size(), expected.size());
}

QTEST_MAIN(TestJobListScale)
#include "tst_joblistscale.moc"

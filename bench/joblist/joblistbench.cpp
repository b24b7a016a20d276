// The job list at scale, in the GUI thread as the client runs it:
//
//  1. a "getProjectStates" reply listing --jobs farm-only jobs (rendered, their
//     download asked for again), handled from the text to the last request it makes;
//  2. the projects scan of --scan-jobs jobs of the user folder against a server listing
//     of --listing files: the first scan (jobs created and prepared for upload) and a
//     second one with the same listing (the jobs known).
//
//   joblist_bench [--jobs 3000] [--scan-jobs 1000] [--listing 30000] [--rounds 3] [--folder /tmp]
//
// Prints the median GUI time of each and the requests made: those handed to the
// connection at once and those waiting for the rate window. Each text comes in as the
// socket hands it over (a large one is parsed in a thread of its own). The reply's GUI
// time is all the GUI thread does for it: the handler, then what it left for the event
// loop (the file work's results handed back), without the waits for the parse and the
// file-work threads, and the
// status menu's share, wired to the link as the client wires them (the jobs' menu
// entries). Printed beside it: the same with the second download restarts of its jobs
// and their own file work, which the client runs 20 s later.

#include "base/debugoutput.h"
#include "base/fileworkqueue.h"
#include "connectiontable.h"
#include "peskproject.h"
#include "peskwebsocketconnection.h"
#include "pesksettings.h"
#include "statustestsupport.h"
#include "vanelink.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "../benchstats.h"

#include <ctime>

using benchstats::median;
using benchstats::out;

namespace {

// CPU time of this thread: on a shared machine the wall time also holds the waits for a
// busy disk.
qint64 threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The settings and the status menu, as the client starts them.
struct Fixture : StatusFixture
{
    Fixture()
    {
        settings.loggedIn = true; // no login window
        build();
        settings.syncActive = true;
        settings.firstRunDone = true;
        settings.logLevel = 2;
    }
    ~Fixture()
    {
        qDeleteAll(settings.jobList);
        settings.jobList.clear();
    }
};

// The second restart of the jobs whose download the farm asks for again comes 20 s
// after the reply, a GUI event of its own: measured apart, once not at all (the reply
// alone) and once at once after the reply (the reply with it).
enum class SecondRestarts { Later, AtOnce };

VaneLink::Timings timingsFor(SecondRestarts restarts)
{
    VaneLink::Timings timings;
    timings.restartDownloadRepeatMs = restarts == SecondRestarts::AtOnce ? 0 : 24 * 3600 * 1000;
    return timings;
}

// A link whose requests stop at a spy instead of a socket.
struct Link
{
    VaneLink link;
    QSignalSpy sent;
    Link(Fixture &fixture, SecondRestarts restarts)
        : link(timingsFor(restarts))
        , sent(wire(&link, fixture.settings), SIGNAL(webSocketMessageSignal(QString)))
    {
        for (const ConnectionRow &row : ConnectionTable::rows()) {
            if (row.sender == BootEndpoint::Link && row.receiver == BootEndpoint::Status)
                ConnectionTable::connectRow(row, &link, &fixture.status);
        }
    }
    static QObject *wire(VaneLink *link, PeskSettings &settings)
    {
        link->setPeskSettings(&settings);
        QObject::disconnect(link, SIGNAL(webSocketMessageSignal(QString)), nullptr, nullptr);
        return link;
    }
};

QString statesReply(int jobs)
{
    QJsonArray projects;
    for (int i = 0; i < jobs; ++i) {
        projects.append(QJsonObject{{"name", QStringLiteral("farm_%1.max").arg(i, 5, 10, QLatin1Char('0'))},
                                    {"id", QStringLiteral("F%1").arg(i)},
                                    {"status", "RENDERED"},
                                    {"teamid", "0"},
                                    {"restartDownloadCount", 1},
                                    {"server_download", 1},
                                    {"download_enabled", true}});
    }
    return compact(QJsonObject{{"action", "getProjectStates"}, {"data", QJsonObject{{"projects", projects}}}});
}

struct Counts
{
    qint64 ms = 0;       // the slot and what it left for the event loop
    qint64 cpuMs = 0;
    qint64 slotMs = 0;   // the handler alone (with a small text, its slot)
    qint64 behindMs = 0; // the waits for the file-work thread
    int sent = 0;
    int queued = 0;
};

PeskWebSocketConnection *connectionOf(VaneLink &link)
{
    return link.findChild<PeskWebSocketConnection *>();
}

// Runs what the reply left for the GUI thread until nothing is left, adding its time
// to `counts`; the waits for the parse and the file-work threads go to behindMs.
void runLeftWork(VaneLink &link, Counts &counts)
{
    QAbstractEventDispatcher *events = QAbstractEventDispatcher::instance();
    PeskWebSocketConnection *connection = connectionOf(link);
    for (int round = 0; round < 100; ++round) {
        QElapsedTimer wait;
        wait.start();
        connection->waitForParsing();
        FileWorkQueue::instance().waitForWorker();
        counts.behindMs += wait.elapsed();
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = threadCpuMs();
        const bool held = connection->heldBack() > 0;
        bool ran = events->processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        counts.ms += timer.elapsed();
        if (held && connection->heldBack() == 0)
            counts.slotMs += timer.elapsed(); // the round that ran the handler
        counts.cpuMs += threadCpuMs() - cpu;
        if (!ran && FileWorkQueue::instance().pendingPaths().isEmpty() && connection->heldBack() == 0)
            return;
    }
    out() << "  the event loop did not settle\n";
}

// What the fixture's start left for the event loop, its windows' polish first: in the
// client all that is long done when a reply comes.
void settle()
{
    FileWorkQueue::instance().waitForWorker();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// The measured part on its own, for a profiler's toggle (callgrind's --toggle-collect='*handleReply*').
// The text comes in as the socket hands it over: a large one is parsed aside, and the
// slot's time is the handler's, run when the parse is back.
Q_NEVER_INLINE Counts handleReply(VaneLink &link, const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 cpu = threadCpuMs();
    connectionOf(link)->onTextMessageReceived(text);
    Counts counts;
    counts.ms = timer.elapsed();
    counts.cpuMs = threadCpuMs() - cpu;
    runLeftWork(link, counts);
    return counts;
}

// One scan with what it left for the event loop (the file work's results); named for a
// profiler's toggle (--toggle-collect='*scanOnce*').
Q_NEVER_INLINE Counts scanOnce(VaneLink &link, const QString &listing)
{
    Counts counts;
    QElapsedTimer timer;
    timer.start();
    const qint64 cpu = threadCpuMs();
    connectionOf(link)->onTextMessageReceived(listing);
    counts.ms = timer.elapsed();
    counts.cpuMs = threadCpuMs() - cpu;
    runLeftWork(link, counts);
    return counts;
}

Counts projectStates(int jobs, const QString &text, SecondRestarts restarts)
{
    Fixture fixture;
    Link caught(fixture, restarts);
    settle();
    Counts counts = handleReply(caught.link, text);
    counts.sent = caught.sent.count();
    counts.queued = caught.link.queuedRequests();
    if (fixture.settings.jobList.size() != jobs)
        out() << "  unexpected job count " << fixture.settings.jobList.size() << "\n";
    return counts;
}

// <name>, <name>.cfg with the textures, and the listing: every job's base files and
// textures, the rest filler, shuffled by a fixed stride.
QString scanListing(Fixture &fixture, int jobs, int listingSize)
{
    const int textures = 20;
    QJsonArray listing;
    for (int j = 0; j < jobs; ++j) {
        const QString name = QStringLiteral("job_%1.max").arg(j, 5, 10, QLatin1Char('0'));
        QByteArray cfg = "program=max\r\n";
        for (int t = 0; t < textures; ++t) {
            const QString path = QStringLiteral("tex/%1/map_%2.exr").arg(name).arg(t);
            cfg += QStringLiteral("path%1=%2\r\npathsize%1=4096\r\n").arg(t).arg(path).toUtf8();
            if (listing.size() < listingSize)
                listing.append(QJsonObject{{"file", path}, {"size", 4096}});
        }
        fixture.writeCfg(name, cfg);
        QFile scene(fixture.userFilePath(name));
        if (scene.open(QIODevice::WriteOnly))
            scene.write(QByteArray(2048, 's'));
        if (listing.size() < listingSize)
            listing.append(QJsonObject{{"file", name}, {"size", 1024}});
    }
    for (int i = listing.size(); i < listingSize; ++i)
        listing.append(QJsonObject{{"file", QStringLiteral("other/%1.exr").arg(i)}, {"size", 10}});
    return compact(QJsonObject{{"action", "getProjectFolderContents"}, {"data", listing}, {"serverNumberUpload", 1}});
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen"); // jobs build their menu entries
    QApplication app(argc, argv);
    DebugOutput::switchOff(); // as the client runs without "--debug"
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"jobs", "Farm-only jobs in the project-states reply.", "n", "3000"});
    parser.addOption({"scan-jobs", "Jobs in the user folder for the scan.", "n", "1000"});
    parser.addOption({"listing", "Files in the server listing of the scan.", "n", "30000"});
    parser.addOption({"rounds", "Rounds.", "n", "3"});
    parser.addOption({"folder", "Where the fixtures are made.", "path", QDir::tempPath()});
    parser.process(app);
    const int jobs = parser.value("jobs").toInt();
    const int scanJobs = parser.value("scan-jobs").toInt();
    const int listingSize = parser.value("listing").toInt();
    const int rounds = qMax(1, parser.value("rounds").toInt());
    qputenv("TMPDIR", QFile::encodeName(parser.value("folder")));

    const QString reply = statesReply(jobs);
    QList<qint64> statesMs;
    QList<qint64> statesCpuMs;
    QList<qint64> slotMs;
    QList<qint64> behindMs;
    QList<qint64> withRestartsMs;
    QList<qint64> withRestartsCpuMs;
    Counts last;
    for (int r = 0; r < rounds; ++r) {
        last = projectStates(jobs, reply, SecondRestarts::Later);
        statesMs << last.ms;
        statesCpuMs << last.cpuMs;
        slotMs << last.slotMs;
        behindMs << last.behindMs;
        const Counts all = projectStates(jobs, reply, SecondRestarts::AtOnce);
        withRestartsMs << all.ms;
        withRestartsCpuMs << all.cpuMs;
    }
    out() << "project-states reply, " << jobs << " farm-only jobs: " << median(statesMs) << " ms GUI time, "
          << median(statesCpuMs) << " ms CPU (medians of " << rounds << "; the slot alone " << median(slotMs)
          << " ms); requests handed over " << last.sent << ", waiting for the rate window " << last.queued
          << "; waited for the parse and the file work " << median(behindMs) << " ms\n"
          << "  with its second download restarts (20 s later in the client, here at once after it): "
          << median(withRestartsMs) << " ms GUI time, " << median(withRestartsCpuMs) << " ms CPU\n";

    QList<qint64> firstMs;
    QList<qint64> firstCpuMs;
    QList<qint64> againMs;
    QList<qint64> againCpuMs;
    int firstSent = 0;
    for (int r = 0; r < rounds; ++r) {
        Fixture fixture;
        const QString listing = scanListing(fixture, scanJobs, listingSize);
        Link caught(fixture, SecondRestarts::Later);
        settle();
        const Counts first = scanOnce(caught.link, listing);
        firstMs << first.ms;
        firstCpuMs << first.cpuMs;
        firstSent = caught.sent.count() + caught.link.queuedRequests();
        const Counts again = scanOnce(caught.link, listing);
        againMs << again.ms;
        againCpuMs << again.cpuMs;
    }
    out() << "projects scan, " << scanJobs << " jobs against " << listingSize << " listed files: first "
          << median(firstMs) << " ms GUI time, " << median(firstCpuMs) << " ms CPU (" << firstSent
          << " requests), again " << median(againMs) << " ms GUI time, " << median(againCpuMs)
          << " ms CPU (medians of " << rounds << "; each with what it left for the event loop)\n";
    out().flush();
    return 0;
}

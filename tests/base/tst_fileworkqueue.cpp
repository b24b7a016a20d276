#include <QtTest>

#include "base/fileworkqueue.h"
#include "base/textfilecache.h"
#include "../support/fileworkgate.h"

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <vector>
#include <QTemporaryDir>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

constexpr qint64 kMax = 1024;

} // namespace

class TestFileWorkQueue : public QObject
{
    Q_OBJECT
private slots:
    void init() { TextFileCache::clear(); }
    void cleanup() { FileWorkQueue::instance().drain(); }
    void stepsKeepTheirOrder();
    void limitAndOpenFailure_data();
    void limitAndOpenFailure();
    void waitingLinesReadBeforeTheyAreWritten();
    void workOutsideAPassFollowsWhatWaits();
    void pathBookkeepingAcrossAPass();
    void answersHoldWhileTheWorkerIsBusy();
    void nothingLostAtExit();
};

// Appends to two files, interleaved with folders and other steps: every byte lands, in
// the order asked, and the results come back in that order too.
void TestFileWorkQueue::stepsKeepTheirOrder()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.cfg");
    const QString b = dir.filePath("b.cfg");
    QByteArray expectA = "head\r\n";
    {
        QFile head(a);
        QVERIFY(head.open(QIODevice::WriteOnly));
        head.write("head\r\n");
    }
    QByteArray expectB;
    QStringList results;
    QStringList expectResults;
    FileWorkGate gate;
    {
        FileWorkQueue::Deferral pass;
        FileWorkQueue &queue = FileWorkQueue::instance();
        gate.hold(a); // the first steps pile up behind it
        for (int i = 0; i < 60; ++i) {
            const QByteArray line = "\r\nline" + QByteArray::number(i);
            const QString path = i % 3 == 2 ? b : a;
            (i % 3 == 2 ? expectB : expectA) += line;
            queue.append(path, line, kMax * 64, [&results, i](FileWorkQueue::Appended done) {
                results << QStringLiteral("%1:%2").arg(i).arg(done.opened && done.written);
            });
            expectResults << QStringLiteral("%1:1").arg(i);
            if (i % 20 == 10) {
                const QString folder = dir.filePath(QStringLiteral("out/f%1").arg(i));
                queue.makeFolder(folder, [&results, i](bool made) { results << QStringLiteral("%1:dir%2").arg(i).arg(made); });
                expectResults << QStringLiteral("%1:dir1").arg(i);
                QVERIFY(queue.folderPending(folder));
                QVERIFY(queue.isFolderOrPending(folder));
            }
        }
        QVERIFY(queue.pending(a));
        gate.release();
    }
    FileWorkQueue::instance().drain();
    QCOMPARE(readFile(a), expectA);
    QCOMPARE(readFile(b), expectB);
    QCOMPARE(results, expectResults);
    QVERIFY(!FileWorkQueue::instance().pending(a));
    QVERIFY(!FileWorkQueue::instance().folderPending(dir.filePath("out/f10")));
    QVERIFY(QFileInfo(dir.filePath("out/f50")).isDir());
}

void TestFileWorkQueue::limitAndOpenFailure_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("openable");
    QTest::addColumn<QString>("expected"); // per append: o(pened) w(ritten) t(oo large)
    QTest::addColumn<int>("after");
    // Each append is refused once the file holds more than the limit, as on its own.
    QTest::newRow("all fit") << 100 << true << "ow ow ow" << 100 + 3 * 400;
    QTest::newRow("the limit crossed by the second") << 600 << true << "ow ow t" << 600 + 2 * 400;
    QTest::newRow("over the limit before") << 1025 << true << "t t t" << 1025;
    QTest::newRow("the folder is missing") << -1 << false << "- - -" << -1;
}

void TestFileWorkQueue::limitAndOpenFailure()
{
    QFETCH(int, before);
    QFETCH(bool, openable);
    QFETCH(QString, expected);
    QFETCH(int, after);
    QTemporaryDir dir;
    const QString path = openable ? dir.filePath("job.cfg") : dir.filePath("gone/job.cfg");
    if (before >= 0) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(before, 'x'));
    }
    QStringList seen;
    FileWorkGate gate;
    {
        FileWorkQueue::Deferral pass;
        gate.hold(path); // the three go in one write
        for (int i = 0; i < 3; ++i) {
            FileWorkQueue::instance().append(path, QByteArray(400, 'y'), kMax, [&seen](FileWorkQueue::Appended done) {
                QString flags;
                if (done.opened)
                    flags += 'o';
                if (done.written)
                    flags += 'w';
                if (done.tooLarge)
                    flags += 't';
                seen << (flags.isEmpty() ? QStringLiteral("-") : flags);
            });
        }
        gate.release();
    }
    FileWorkQueue::instance().drain();
    QCOMPARE(seen.join(' '), expected);
    QCOMPARE(QFileInfo(path).exists() ? QFileInfo(path).size() : -1, qint64(after));
}

// The cache shows queued lines at once; a reader without them waits for the disk.
void TestFileWorkQueue::waitingLinesReadBeforeTheyAreWritten()
{
    QTemporaryDir dir;
    const QString made = dir.filePath("new.cfg");
    const QString known = dir.filePath("known.cfg");
    {
        QFile file(known);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("program=max\r\n");
    }
    QStringList lines;
    QCOMPARE(TextFileCache::read(known, kMax, &lines), TextFileCache::Read::Read);
    QCOMPARE(TextFileCache::read(made, kMax, &lines), TextFileCache::Read::Missing);

    FileWorkQueue::Deferral pass;
    {
        FileWorkGate gate;
        gate.hold(dir.path());
        TextFileCache::appendQueued(made, "\r\nrendercomplete=true\r\n", kMax, nullptr);
        TextFileCache::appendQueued(made, "\r\nrestartDownloadCount=1\r\n", kMax, nullptr);
        TextFileCache::appendQueued(known, "\r\ndownloaded=false\r\n", kMax, nullptr);
        QCOMPARE(readFile(made), QByteArray("<missing>")); // still waiting
        QCOMPARE(TextFileCache::read(made, kMax, &lines), TextFileCache::Read::Read);
        QCOMPARE(lines, (QStringList{"", "rendercomplete=true", "", "restartDownloadCount=1", ""}));
        QCOMPARE(TextFileCache::read(known, kMax, &lines), TextFileCache::Read::Read);
        QCOMPARE(lines, (QStringList{"program=max", "", "downloaded=false", ""}));
    }
    FileWorkQueue::instance().drain();
    QCOMPARE(readFile(known), QByteArray("program=max\r\n\r\ndownloaded=false\r\n"));
    // Once written the kept copy stands for the file again: a change by someone else shows.
    QCOMPARE(TextFileCache::read(known, kMax, &lines), TextFileCache::Read::Read);
    QCOMPARE(lines.size(), 4);
    {
        QFile file(known);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write("prio=5\r\n");
    }
    QCOMPARE(TextFileCache::read(known, kMax, &lines), TextFileCache::Read::Read);
    QCOMPARE(lines, (QStringList{"program=max", "", "downloaded=false", "prio=5", ""}));

    // Another copy of the core keeps no such view: its read waits for the writes.
    FileWorkGate gate;
    gate.hold(dir.path());
    TextFileCache::appendQueued(made, "\r\ndownloaded=false\r\n", kMax, nullptr);
    TextFileCache::clear();
    gate.release();
    QByteArray bytes;
    QCOMPARE(TextFileCache::read(made, kMax, nullptr, &bytes), TextFileCache::Read::Read);
    QCOMPARE(bytes, QByteArray("\r\nrendercomplete=true\r\n\r\nrestartDownloadCount=1\r\n\r\ndownloaded=false\r\n"));
}

// Outside a pass a step is done at once, but only after those still waiting.
void TestFileWorkQueue::workOutsideAPassFollowsWhatWaits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("job.cfg");
    FileWorkGate gate;
    {
        FileWorkQueue::Deferral pass;
        gate.hold(path);
        FileWorkQueue::instance().append(path, "first", kMax, nullptr);
        QVERIFY(FileWorkQueue::instance().deferring());
    }
    QVERIFY(!FileWorkQueue::instance().deferring());
    QVERIFY(FileWorkQueue::instance().pending(path));
    gate.release();
    bool written = false;
    FileWorkQueue::instance().append(path, "+second", kMax, [&written](FileWorkQueue::Appended done) { written = done.written; });
    QVERIFY(written); // reported before append returned
    QCOMPARE(readFile(path), QByteArray("first+second"));
}

// What the queue tells of a path: a done append still counts for its pass, and only then;
// a step that outlives its pass still waits, and no done path is listed as waiting.
void TestFileWorkQueue::pathBookkeepingAcrossAPass()
{
    QTemporaryDir dir;
    FileWorkQueue &queue = FileWorkQueue::instance();
    const QString done = dir.filePath("done.cfg");
    const QString held = dir.filePath("held.cfg");
    FileWorkGate gate;
    quint64 heldNumber = 0;
    {
        FileWorkQueue::Deferral pass;
        const quint64 first = queue.append(done, "a", kMax, nullptr);
        const quint64 second = queue.append(done, "b", kMax, nullptr);
        QVERIFY(first != 0 && second > first);
        FileWorkQueue::PathLook seen = queue.look(done);
        QVERIFY(seen.pending);
        QCOMPARE(seen.lastAppend, second);
        QCOMPARE(seen.lastAppendInPass, second);
        queue.drain();
        seen = queue.look(done);
        QVERIFY(!seen.pending);
        QCOMPARE(seen.lastAppend, quint64(0));
        QCOMPARE(seen.lastAppendInPass, second);
        QVERIFY(!queue.pendingPaths().contains(done));

        gate.hold(dir.filePath("gate"));
        heldNumber = queue.append(held, "c", kMax, nullptr);
        queue.makeFolder(dir.filePath("out"), nullptr);
        QVERIFY(queue.folderPending(dir.filePath("out")));
        QVERIFY(!queue.folderPending(held));
        QVERIFY(queue.pendingPaths().contains(held));
        QVERIFY(!queue.pendingPaths().contains(done));
    }
    FileWorkQueue::PathLook seen = queue.look(done);
    QVERIFY(!seen.pending);
    QCOMPARE(seen.lastAppendInPass, quint64(0));
    seen = queue.look(held);
    QVERIFY(seen.pending);
    QCOMPARE(seen.lastAppend, heldNumber);
    QCOMPARE(seen.lastAppendInPass, quint64(0));
    {
        FileWorkQueue::Deferral next;
        QCOMPARE(queue.lastAppendInPass(held), quint64(0));
        gate.release();
        queue.drain();
        QVERIFY(!queue.pending(held));
        QVERIFY(!queue.folderPending(dir.filePath("out")));
        QVERIFY(queue.pendingPaths().isEmpty());
    }
    QCOMPARE(readFile(done), QByteArray("ab"));
    QCOMPARE(readFile(held), QByteArray("c"));
}

// Steps asked while the worker works through earlier ones, many more than it takes at a
// time, and the queue looked at while the worker stands in the middle of them: they run
// in the order asked, each after every earlier step; the queue never says a path is done
// before its last step ran, nor that a queued folder or append is not waiting; and each
// result, handed over in order, finds its path done unless later steps wait there.
void TestFileWorkQueue::answersHoldWhileTheWorkerIsBusy()
{
    QTemporaryDir dir;
    FileWorkQueue &queue = FileWorkQueue::instance();
    constexpr int kPaths = 7;
    QStringList paths;
    for (int p = 0; p < kPaths; ++p)
        paths << dir.filePath(QStringLiteral("job%1.cfg").arg(p));
    // The run steps asked and run per path (an append is followed by one); the worker
    // alone writes `ran` and `order`.
    std::vector<int> asked(kPaths, 0);
    std::vector<int> lastAsked(kPaths, -1);
    auto ran = std::make_shared<std::vector<std::atomic<int>>>(kPaths);
    auto order = std::make_shared<std::vector<int>>();
    std::vector<QByteArray> expected(kPaths);
    QStringList results;
    QStringList expectResults;
    QStringList faults;

    auto checkPaths = [&](const QString &when) {
        const QStringList listed = queue.pendingPaths();
        for (int p = 0; p < kPaths; ++p) {
            const bool pending = queue.look(paths[p]).pending;
            const int done = (*ran)[p].load();
            if (!pending && done != asked[p])
                faults << QStringLiteral("%1: %2 said done after %3 of %4 steps").arg(when).arg(p).arg(done).arg(asked[p]);
            if (!listed.contains(paths[p]) && (*ran)[p].load() != asked[p])
                faults << QStringLiteral("%1: %2 not listed after %3 of %4 steps").arg(when).arg(p).arg(done).arg(asked[p]);
        }
    };
    auto runStep = [&](int p, int i, const QByteArray &before) {
        const QString path = paths[p];
        ++asked[p];
        lastAsked[p] = i;
        // Runs after every earlier step: the file holds every earlier append.
        queue.run(path, [ran, order, p, i, path, before] {
            const bool holds = before.isEmpty() ? !QFile::exists(path) : readFile(path) == before;
            order->push_back(i);
            ++(*ran)[p];
            return holds;
        }, [&, path, p, i](bool holds) {
            results << QStringLiteral("%1:r%2").arg(i).arg(holds);
            if (lastAsked[p] == i && queue.pending(path))
                faults << QStringLiteral("%1 still pending with its result").arg(i);
        });
        expectResults << QStringLiteral("%1:r1").arg(i);
    };
    int next = 0;
    auto ask = [&](int count) {
        for (const int end = next + count; next < end; ++next) {
            const int i = next;
            const int p = (i * 5 + i / 11) % kPaths;
            if (i % 13 == 6) {
                const QString folder = paths[p] + QStringLiteral(".d/") + QString::number(i);
                queue.makeFolder(folder, [&, folder, i](bool made) {
                    results << QStringLiteral("%1:d%2").arg(i).arg(made);
                    if (queue.folderPending(folder))
                        faults << QStringLiteral("folder %1 pending with its result").arg(i);
                });
                expectResults << QStringLiteral("%1:d1").arg(i);
                if (!queue.folderPending(folder) || !queue.isFolderOrPending(folder))
                    faults << QStringLiteral("folder %1 not pending when asked").arg(i);
            } else if (i % 4 == 3) {
                runStep(p, i, expected[p]);
            } else {
                const QByteArray line = "\r\nline" + QByteArray::number(i);
                const quint64 number = queue.append(paths[p], line, kMax * 64, [&results, i](FileWorkQueue::Appended done) {
                    results << QStringLiteral("%1:a%2").arg(i).arg(done.opened && done.written);
                });
                expectResults << QStringLiteral("%1:a1").arg(i);
                const FileWorkQueue::PathLook seen = queue.look(paths[p]);
                if (!seen.pending || seen.lastAppend != number || seen.lastAppendInPass != number)
                    faults << QStringLiteral("append %1 not seen waiting").arg(i);
                expected[p] += line;
                runStep(p, i, expected[p]);
            }
            if (i % 7 == 0)
                checkPaths(QStringLiteral("asking %1").arg(i));
        }
    };

    FileWorkGate start;
    FileWorkGate middle;
    FileWorkGate late;
    {
        auto pass = std::make_unique<FileWorkQueue::Deferral>();
        start.hold(dir.filePath("start"));
        ask(300);
        middle.hold(dir.filePath("middle"));
        ask(300);
        // The end of a pass wakes the worker; the next one asks while it works.
        pass.reset();
        pass = std::make_unique<FileWorkQueue::Deferral>();
        ask(300);
        late.hold(dir.filePath("late"));
        ask(200);
        start.release();
        middle.waitUntilReached(); // hundreds of steps done, hundreds taken or waiting
        checkPaths(QStringLiteral("at the middle"));
        if (!queue.pending(dir.filePath("middle")) || !queue.pendingPaths().contains(dir.filePath("middle")))
            faults << QStringLiteral("the step at work not pending");
        ask(300);
        QCoreApplication::processEvents(); // results handed over meanwhile
        middle.release();
        ask(200);
        late.waitUntilReached();
        checkPaths(QStringLiteral("late"));
        QCoreApplication::processEvents();
        ask(200);
        late.release();
        ask(100);
        checkPaths(QStringLiteral("at the end of the pass"));
    }
    queue.drain();
    checkPaths(QStringLiteral("drained"));
    QCOMPARE(faults, QStringList());
    QCOMPARE(results, expectResults);
    QVERIFY(std::is_sorted(order->begin(), order->end()));
    QCOMPARE(int(order->size()), std::accumulate(asked.begin(), asked.end(), 0));
    for (int p = 0; p < kPaths; ++p) {
        QCOMPARE(readFile(paths[p]), expected[p]);
        QVERIFY(!queue.pending(paths[p]));
        QCOMPARE(queue.lastAppend(paths[p]), quint64(0));
    }
    QVERIFY(queue.pendingPaths().isEmpty());
}

// A client that ends with steps still queued writes them all before the process goes.
void TestFileWorkQueue::nothingLostAtExit()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("job.cfg");
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--queue-and-exit"), path});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QByteArray expected;
    for (int i = 0; i < 2000; ++i)
        expected += "\r\nline" + QByteArray::number(i);
    QCOMPARE(readFile(path), expected);
    QVERIFY(QFileInfo(path + QStringLiteral(".folder")).isDir());
}

// The child of nothingLostAtExit: queues and leaves main at once.
static int queueAndExit(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    FileWorkQueue::Deferral pass;
    for (int i = 0; i < 2000; ++i) {
        FileWorkQueue::instance().append(path, "\r\nline" + QByteArray::number(i), 1 << 30, nullptr);
        if (i == 1000)
            FileWorkQueue::instance().makeFolder(path + QStringLiteral(".folder"), nullptr);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--queue-and-exit") == 0)
        return queueAndExit(argc, argv);
    QCoreApplication app(argc, argv);
    TestFileWorkQueue test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fileworkqueue.moc"

#include <QtTest>

#include "base/fileworkqueue.h"
#include "base/textfilecache.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    QVERIFY(file.open(mode));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// What a host plug-in or a user does to a .cfg of "a=1\r\nb=2" (none for "make").
void changeFile(const QString &path, const QString &change)
{
    const QDateTime stamp = QFileInfo(path).lastModified();
    if (change == "append") {
        writeFile(path, "\nc=3", QIODevice::WriteOnly | QIODevice::Append);
    } else if (change == "rewrite") {
        writeFile(path, "a=9\r\nb=8");
        // Within one tick of the file system's clock: the time set apart as a host
        // plug-in's later write would have it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime));
    } else if (change == "replace") {
        const QString fresh = path + ".new";
        writeFile(fresh, "a=7\r\nb=6");
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(fresh, path));
    } else if (change == "make") {
        writeFile(path, "n=1");
    } else {
        QVERIFY(QFile::remove(path));
    }
}

// The lines as the format defines them: split at "\n", one "\r" before it dropped.
QStringList freshSplit(const QByteArray &content)
{
    QStringList lines = QString::fromUtf8(content.constData(), content.size()).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

QStringList linesOf(const QString &path)
{
    QStringList lines;
    if (TextFileCache::read(path, 1024, &lines) != TextFileCache::Read::Read)
        return {QStringLiteral("<not read>")};
    return lines;
}

} // namespace

class TestTextFileCache : public QObject
{
    Q_OBJECT
private slots:
    void init() { TextFileCache::clear(); }
    void changedFileReadAgain_data();
    void changedFileReadAgain();
    void ownAppendFollowed();
    void limitAndMissing();
    void keptLinesFollowAppends_data();
    void keptLinesFollowAppends();
    void passChangesSeenByTheNextPass_data();
    void passChangesSeenByTheNextPass();
    void othersWritesSeenWithinAPass();
    void missingFileMadeWithinAPass_data();
    void missingFileMadeWithinAPass();
};

void TestTextFileCache::changedFileReadAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("appended by another writer") << "append" << QStringList{"a=1", "b=2", "c=3"};
    QTest::newRow("rewritten, same size, new time") << "rewrite" << QStringList{"a=9", "b=8"};
    QTest::newRow("replaced by a new file") << "replace" << QStringList{"a=7", "b=6"};
    QTest::newRow("removed") << "remove" << QStringList{"<not read>"};
}

// Nothing stale: whatever happens to the file between two reads, the second sees it.
void TestTextFileCache::changedFileReadAgain()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    const QString path = dir.filePath("job.max.cfg");
    writeFile(path, "a=1\r\nb=2");
    QCOMPARE(linesOf(path), (QStringList{"a=1", "b=2"}));
    QCOMPARE(linesOf(path), (QStringList{"a=1", "b=2"})); // kept

    changeFile(path, change);
    QCOMPARE(linesOf(path), after);
}

void TestTextFileCache::ownAppendFollowed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("job.max.cfg");
    writeFile(path, "a=1\r\n");
    QCOMPARE(linesOf(path), (QStringList{"a=1", ""}));
    writeFile(path, "b=2\r\n", QIODevice::WriteOnly | QIODevice::Append);
    TextFileCache::appended(path, "b=2\r\n");
    QByteArray bytes;
    QCOMPARE(TextFileCache::read(path, 1024, nullptr, &bytes), TextFileCache::Read::Read);
    QCOMPARE(bytes, QByteArray("a=1\r\nb=2\r\n"));

    // An append of someone else slipped in before ours: the kept text is dropped.
    writeFile(path, "x=0\r\n", QIODevice::WriteOnly | QIODevice::Append);
    writeFile(path, "c=3\r\n", QIODevice::WriteOnly | QIODevice::Append);
    TextFileCache::appended(path, "c=3\r\n");
    QCOMPARE(linesOf(path), (QStringList{"a=1", "b=2", "x=0", "c=3", ""}));
}

void TestTextFileCache::limitAndMissing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.cfg");
    QCOMPARE(TextFileCache::read(path, 8, nullptr), TextFileCache::Read::Missing);
    writeFile(path, "12345678");
    QCOMPARE(TextFileCache::read(path, 8, nullptr), TextFileCache::Read::Read);
    writeFile(path, "9", QIODevice::WriteOnly | QIODevice::Append);
    QCOMPARE(TextFileCache::read(path, 8, nullptr), TextFileCache::Read::TooLarge);
    QCOMPARE(TextFileCache::read(dir.path(), 8, nullptr), TextFileCache::Read::Missing); // a folder
}

void TestTextFileCache::keptLinesFollowAppends_data()
{
    QTest::addColumn<QByteArray>("start"); // "<none>": no file yet
    QTest::addColumn<QList<QByteArray>>("appends");
    QTest::newRow("lines of a .cfg") << QByteArray("program=max\r\npath0=a.exr\r\n")
                                     << QList<QByteArray>{"\r\ndownloaded=false\r\n", "\r\ndownloadpath=/o/j\r\n"};
    QTest::newRow("last line goes on") << QByteArray("a=1\r\nb=") << QList<QByteArray>{"2", "\r", "\nc=3", "\n"};
    QTest::newRow("line end split between appends") << QByteArray("a=1\r") << QList<QByteArray>{"\n", "b=2\r", "\nx"};
    QTest::newRow("made by the appends") << QByteArray("<none>")
                                         << QList<QByteArray>{"\r\nrendercomplete=true\r\n", "\r\nrestartDownloadCount=1\r\n"};
    QTest::newRow("mark at the start, mark after a line end")
        << QByteArray("\xEF\xBB\xBF" "a=1\n") << QList<QByteArray>{"\xEF\xBB", "\xBF" "b=2\n", "\xEF\xBB\xBF\n"};
    QTest::newRow("character split between appends")
        << QByteArray("path=\xE2\x82") << QList<QByteArray>{"\xAC\n", "q=\xE2\x82", "\n\xC3", "\xA9"};
    QTest::newRow("NUL and lone CR") << QByteArray("a\0b\rc\n", 7) << QList<QByteArray>{QByteArray("\0\r\r\n", 4), "\r"};

    // Random pieces of the same kinds, a fixed seed.
    const QByteArray pieces[] = {"a", "=", "\r", "\n", "\r\n", "\xEF\xBB\xBF", "\xE2\x82", "\xAC", QByteArray(1, '\0'),
                                 "\xC3\xA9", "\xFF"};
    QRandomGenerator random(36);
    for (int row = 0; row < 4; ++row) {
        QList<QByteArray> appends;
        for (int i = 0; i < 40; ++i) {
            QByteArray append;
            for (int n = random.bounded(1, 5); n > 0; --n)
                append += pieces[random.bounded(int(std::size(pieces)))];
            appends << append;
        }
        QTest::addRow("random %d", row) << (row % 2 ? QByteArray("<none>") : QByteArray("x=1\r\n")) << appends;
    }
}

// However the appends fall, the kept lines are those of the whole text split afresh,
// for appends the client writes itself and for those it queues, whether the lines are
// asked for after every append or only after several (the bytes between them).
void TestTextFileCache::keptLinesFollowAppends()
{
    QFETCH(QByteArray, start);
    QFETCH(QList<QByteArray>, appends);
    for (const int linesEvery : {1, 3})
    for (const bool queued : {false, true}) {
        TextFileCache::clear();
        QTemporaryDir dir;
        const QString path = dir.filePath("job.max.cfg");
        QByteArray whole;
        if (start != "<none>") {
            writeFile(path, start);
            whole = start;
        }
        FileWorkQueue::Deferral files;
        TextFileCache::Pass pass;
        QStringList lines;
        TextFileCache::read(path, 1 << 20, &lines);
        for (int i = 0; i < appends.size(); ++i) {
            const QByteArray &append = appends.at(i);
            if (queued) {
                TextFileCache::appendQueued(path, append, 1 << 20, nullptr);
            } else {
                writeFile(path, append, QIODevice::WriteOnly | QIODevice::Append);
                TextFileCache::appended(path, append);
            }
            whole += append;
            QByteArray bytes;
            if ((i + 1) % linesEvery != 0) {
                QCOMPARE(TextFileCache::read(path, 1 << 20, nullptr, &bytes), TextFileCache::Read::Read);
                QCOMPARE(bytes, whole);
                continue;
            }
            QCOMPARE(TextFileCache::read(path, 1 << 20, &lines, &bytes), TextFileCache::Read::Read);
            QCOMPARE(bytes, whole);
            QCOMPARE(lines, freshSplit(whole));
            QCOMPARE(TextFileCache::splitLines(whole), lines);
        }
        FileWorkQueue::instance().drain();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), whole);
    }
}

void TestTextFileCache::passChangesSeenByTheNextPass_data()
{
    changedFileReadAgain_data();
    QTest::newRow("made where none was") << "make" << QStringList{"n=1"};
}

// A pass looks at each file once; a host plug-in's change during it, or between two
// passes, shows in the next pass.
void TestTextFileCache::passChangesSeenByTheNextPass()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    const QString path = dir.filePath("job.max.cfg");
    if (change != "make")
        writeFile(path, "a=1\r\nb=2");
    const QStringList before = change == "make" ? QStringList{"<not read>"} : QStringList{"a=1", "b=2"};
    FileWorkQueue::Deferral files; // the file work's deferral alone keeps nothing
    {
        TextFileCache::Pass pass;
        QCOMPARE(linesOf(path), before);
        changeFile(path, change);
        QCOMPARE(linesOf(path), before); // the pass keeps what it saw
    }
    {
        TextFileCache::Pass pass;
        QCOMPARE(linesOf(path), after);
    }
    QCOMPARE(linesOf(path), after);
}

// Appends queued by another copy of the core, and files the client replaced or removed
// by other means, show within the same pass.
void TestTextFileCache::othersWritesSeenWithinAPass()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("job.max.cfg");
    const QString missing = dir.filePath("farm.max.cfg");
    writeFile(path, "a=1\r\n");
    FileWorkQueue::Deferral files;
    TextFileCache::Pass pass;
    QCOMPARE(linesOf(path), (QStringList{"a=1", ""}));
    QCOMPARE(linesOf(missing), QStringList{"<not read>"});

    TextFileCache::appendQueued(path, "b=2\r\n", 1024, nullptr);
    FileWorkQueue::instance().append(path, "c=3\r\n", 1024, nullptr); // another copy
    FileWorkQueue::instance().append(missing, "n=1", 1024, nullptr);
    QCOMPARE(linesOf(path), (QStringList{"a=1", "b=2", "c=3", ""}));
    QCOMPARE(linesOf(missing), QStringList{"n=1"});
    TextFileCache::appendQueued(path, "d=4", 1024, nullptr);
    QCOMPARE(linesOf(path), (QStringList{"a=1", "b=2", "c=3", "d=4"}));

    FileWorkQueue::instance().drain();
    writeFile(path, "z=0");
    TextFileCache::forget(path);
    QCOMPARE(linesOf(path), QStringList{"z=0"});
    QVERIFY(QFile::remove(path));
    TextFileCache::forget(path);
    QCOMPARE(linesOf(path), QStringList{"<not read>"});
}

void TestTextFileCache::missingFileMadeWithinAPass_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("append queued") << "queued";
    QTest::newRow("append written at once") << "appended";
    QTest::newRow("written by other means") << "forget";
}

// Two .cfg files found missing in a pass, asked about in turn; the client makes one of
// them: it reads as made from then on, the other stays missing.
void TestTextFileCache::missingFileMadeWithinAPass()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString made = dir.filePath("made.max.cfg");
    const QString other = dir.filePath("other.max.cfg");
    FileWorkQueue::Deferral files;
    TextFileCache::Pass pass;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(linesOf(made), QStringList{"<not read>"});
        QCOMPARE(linesOf(other), QStringList{"<not read>"});
    }
    QCOMPARE(linesOf(made), QStringList{"<not read>"}); // the one asked about last
    if (how == "queued") {
        TextFileCache::appendQueued(made, "n=1", 1024, nullptr);
    } else {
        writeFile(made, "n=1");
        if (how == "appended")
            TextFileCache::appended(made, "n=1");
        else
            TextFileCache::forget(made);
    }
    QCOMPARE(linesOf(made), QStringList{"n=1"});
    QCOMPARE(linesOf(other), QStringList{"<not read>"});
    QCOMPARE(linesOf(made), QStringList{"n=1"});
    QCOMPARE(linesOf(other), QStringList{"<not read>"});
}

QTEST_GUILESS_MAIN(TestTextFileCache)
#include "tst_textfilecache.moc"

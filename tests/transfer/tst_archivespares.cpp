// Sent archives kept to be written over: one goes to the spares folder and comes back
// under a new name beside the next archive, never over a file; what does not fit, is
// not a plain file or lies on another file system stays the caller's to remove.

#include <QtTest>

#include "testbytes.h"
#include "transfer/archivespares.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using TestBytes::readFile;
using TestBytes::writeFile;

// Hands files to ArchiveSpares::keep, takes them back with takeFor and checks contents, counts and
// the spares folder after the steps. A true from keep means the file has left its place, a false
// that it is still where the caller put it. The tests share one temporary folder under different
// names, except notKept, which makes a new one for each row. The device number found here, 0 if
// the path cannot be read, decides whether the test across two file systems can run.
dev_t deviceOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_dev : dev_t(0);
}

} // namespace

class TestArchiveSpares : public QObject
{
    Q_OBJECT

private slots:
    void keptAndTakenBack();
    void notKept_data();
    void notKept();
    void leftoversOfAnEarlierRun();
    void clearedThroughTheRemover();
    void otherFileSystem();

private:
    QString path(const QString &name) const { return m_folder.path() + QLatin1Char('/') + name; }
    // Lives as long as the test object and is removed with all its contents at the end.
    QTemporaryDir m_folder;
};

void TestArchiveSpares::keptAndTakenBack()
{
    // Neither part of this path exists yet; the spares object has to make the folder itself.
    const QString folder = path(QStringLiteral("kept/spares"));
    ArchiveSpares spares(folder);
    QVERIFY(QDir().mkpath(path(QStringLiteral("job/textures"))));
    const QString sent = path(QStringLiteral("job/a.tif.zipstream"));
    QVERIFY(writeFile(sent, "first archive"));
    QVERIFY(spares.keep(sent));
    QVERIFY(!QFile::exists(sent));
    QCOMPARE(spares.count(), 1);
    // The copies of the user's files are the owner's alone.
    QCOMPARE(int(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther)), 0);

    // Beside the next archive, in another folder, under a name nothing had.
    const QString next = path(QStringLiteral("job/textures/b.tif.zipstream"));
    // Only the name is built from next, which is never created here: the result is next, a dot and
    // a suffix.
    const QString taken = spares.takeFor(next);
    QVERIFY(taken.startsWith(next + QLatin1Char('.')));
    QCOMPARE(readFile(taken), QByteArray("first archive"));
    QCOMPARE(spares.count(), 0);
    // Hidden files are listed too, so a leftover under a dot name would show.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(spares.takeFor(next).isEmpty());

    // The newest first; one removed from the folder meanwhile is passed over.
    QVERIFY(writeFile(sent, "older"));
    QVERIFY(spares.keep(sent));
    QVERIFY(writeFile(sent, "newer"));
    // Both archives came from the same path, so the second must not replace the first among the
    // spares.
    QVERIFY(spares.keep(sent));
    QCOMPARE(readFile(spares.takeFor(next)), QByteArray("newer"));
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QVERIFY(QFile::remove(QDir(folder).filePath(name)));
    // The older spare was deleted behind the object's back. takeFor has to drop it and return
    // nothing rather than the name of a file that is gone.
    QVERIFY(spares.takeFor(next).isEmpty());
    QCOMPARE(spares.count(), 0);
}

void TestArchiveSpares::notKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("too large") << "large";
    QTest::newRow("spares full") << "full";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link") << "symlink";
    QTest::newRow("a second name") << "hardlink";
    QTest::newRow("missing") << "missing";
    QTest::newRow("no folder for spares") << "nofolder";
    QTest::newRow("disk nearly full") << "diskfull";
    QTest::newRow("free space unknown") << "unknown";
}

void TestArchiveSpares::notKept()
{
    QFETCH(QString, kind);
    QTemporaryDir work;
    const QString sent = work.filePath(QStringLiteral("x.tif.zipstream"));
    const QString folder = kind == QLatin1String("nofolder") ? QString() : work.filePath(QStringLiteral("spares"));
    // No remover, at most 2 spares and at most 1000 bytes for each.
    ArchiveSpares spares(folder, {}, 2, 1000);
    if (kind == QLatin1String("diskfull") || kind == QLatin1String("unknown")) {
        // One byte below the minimum for the full disk; -1 says that the free space could not be
        // found out.
        const qint64 free = kind == QLatin1String("diskfull") ? ArchiveSpares::minFreeBytes - 1 : -1;
        spares.setFreeBytes([free](const QString &) { return free; });
    } else {
        // Exactly the minimum is enough, as the two files kept for the "full" row show, so free
        // space is not what refuses the remaining rows.
        spares.setFreeBytes([](const QString &) { return ArchiveSpares::minFreeBytes; });
    }
    if (kind == QLatin1String("full")) {
        for (int i = 0; i < 2; ++i) {
            QVERIFY(writeFile(sent, "kept"));
            QVERIFY(spares.keep(sent));
        }
    }
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(sent));
    } else if (kind == QLatin1String("symlink")) {
        // The target is a small plain file, so only the link itself can be the reason for the
        // refusal.
        QVERIFY(writeFile(work.filePath(QStringLiteral("target")), "data"));
        QVERIFY(QFile::link(work.filePath(QStringLiteral("target")), sent));
    } else if (kind == QLatin1String("hardlink")) {
        // Two names share one content: writing over the spare later would also change the file
        // under the other name.
        QVERIFY(writeFile(sent, "shared"));
        QCOMPARE(::link(QFile::encodeName(sent).constData(),
                        QFile::encodeName(work.filePath(QStringLiteral("other name"))).constData()),
                 0);
    } else if (kind != QLatin1String("missing")) {
        // 1001 bytes is one over the limit. The other rows use 1000, which still fits, so that
        // size is not their reason.
        QVERIFY(writeFile(sent, QByteArray(kind == QLatin1String("large") ? 1001 : 1000, 'a')));
    }
    // 2 in the "full" row, 0 in the others.
    const int before = spares.count();
    QVERIFY(!spares.keep(sent));
    QCOMPARE(spares.count(), before);
    QCOMPARE(QFileInfo::exists(sent), kind != QLatin1String("missing"));
    if (kind == QLatin1String("hardlink"))
        QCOMPARE(readFile(work.filePath(QStringLiteral("other name"))), QByteArray("shared"));
}

void TestArchiveSpares::leftoversOfAnEarlierRun()
{
    const QString folder = path(QStringLiteral("leftovers"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/spare-3"), "left by a crash"));
    QVERIFY(writeFile(folder + QStringLiteral("/notes.txt"), "not ours"));
    ArchiveSpares spares(folder);
    // Making the object clears old spares by their name and leaves foreign files alone; what an
    // earlier run left is not offered again.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
    QCOMPARE(spares.count(), 0);
    QVERIFY(spares.takeFor(path(QStringLiteral("next.zipstream"))).isEmpty());
}

void TestArchiveSpares::clearedThroughTheRemover()
{
    QStringList removed;
    // The list is declared before the spares object and outlives it, which matters because the
    // destructor calls this too. Deleting the file is this function's job.
    const auto remove = [&removed](const QString &spare) {
        removed << spare;
        QFile::remove(spare);
    };
    const QString folder = path(QStringLiteral("cleared"));
    {
        ArchiveSpares spares(folder, remove);
        for (int i = 0; i < 3; ++i) {
            const QString sent = path(QStringLiteral("c%1.zipstream").arg(i));
            QVERIFY(writeFile(sent, "sent"));
            QVERIFY(spares.keep(sent));
        }
        spares.clear();
        QCOMPARE(removed.size(), 3);
        QCOMPARE(spares.count(), 0);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());

        // Kept after clear(), so the object can still be used, and left for the destructor to
        // remove as the fourth.
        const QString sent = path(QStringLiteral("last.zipstream"));
        QVERIFY(writeFile(sent, "sent"));
        QVERIFY(spares.keep(sent));
    }
    // Going, it removes what it still holds.
    QCOMPARE(removed.size(), 4);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
}

void TestArchiveSpares::otherFileSystem()
{
    const QString other = QStringLiteral("/dev/shm");
    // Skips where /dev/shm is missing, cannot be written to or lies on the same file system as the
    // test folder, since nothing would then be crossed.
    if (!QFileInfo(other).isDir() || !QFileInfo(other).isWritable() || deviceOf(other) == deviceOf(m_folder.path()))
        QSKIP("no second writable file system here");
    // The X's are replaced by a unique ending, and the folder is removed when the test returns.
    QTemporaryDir elsewhere(other + QStringLiteral("/spares-test-XXXXXX"));
    QVERIFY(elsewhere.isValid());
    ArchiveSpares spares(path(QStringLiteral("across")));

    // Sent from another file system: not kept, still there for the caller.
    const QString farSent = elsewhere.filePath(QStringLiteral("far.zipstream"));
    QVERIFY(writeFile(farSent, "far"));
    QVERIFY(!spares.keep(farSent));
    QCOMPARE(readFile(farSent), QByteArray("far"));

    // Wanted on another file system: the spare stays for an archive of its own.
    const QString sent = path(QStringLiteral("near.zipstream"));
    QVERIFY(writeFile(sent, "near"));
    QVERIFY(spares.keep(sent));
    QVERIFY(spares.takeFor(elsewhere.filePath(QStringLiteral("next.zipstream"))).isEmpty());
    QCOMPARE(spares.count(), 1);
    // The refused request did not use the spare up: an archive on its own file system still gets
    // it, unchanged.
    QCOMPARE(readFile(spares.takeFor(path(QStringLiteral("next.zipstream")))), QByteArray("near"));
}

QTEST_GUILESS_MAIN(TestArchiveSpares)
#include "tst_archivespares.moc"

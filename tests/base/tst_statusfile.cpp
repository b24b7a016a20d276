// Status files are replaced whole: a reader at any moment sees the old or the new
// content, never an empty or half file; a failed write leaves the old file alone and
// no folder is created.

#include <QtTest>

#include "base/statusfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestStatusFile : public QObject
{
    Q_OBJECT
private slots:
    void replacesTheWholeFile();
    void readersNeverSeeAHalfFile();
    void missingFolderIsNotCreated();
    void folderInTheWayIsLeftAlone();
    void unwritableFolderKeepsTheOldFile();
};

void TestStatusFile::replacesTheWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("status.txt");
    QVERIFY(StatusFile::write(path, QByteArray(4000, 'x')));
    QVERIFY(StatusFile::write(path, "rp:0\r\n"));
    QCOMPARE(readAll(path), QByteArray("rp:0\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"status.txt"}); // no leftovers
}

void TestStatusFile::readersNeverSeeAHalfFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("status.txt");
    const QByteArray a = QByteArray("rp:250\r\n") + QByteArray(20000, 'a');
    const QByteArray b = QByteArray("rp:12.5\r\n") + QByteArray(30000, 'b');
    QVERIFY(StatusFile::write(path, a));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            const QByteArray seen = readAll(path);
            if (seen != a && seen != b)
                ++bad;
            ++reads;
        }
    });
    for (int i = 0; i < 300; ++i)
        QVERIFY(StatusFile::write(path, i % 2 ? a : b));
    done = true;
    reader.join();
    QVERIFY(reads > 0);
    QCOMPARE(bad.load(), 0);
}

void TestStatusFile::missingFolderIsNotCreated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("anna/status.txt");
    QVERIFY(!StatusFile::write(path, "rp:0\r\n"));
    QVERIFY(!QFileInfo::exists(dir.filePath("anna")));
}

void TestStatusFile::folderInTheWayIsLeftAlone()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("status.txt/inner")));
    QVERIFY(!StatusFile::write(dir.filePath("status.txt"), "rp:0\r\n"));
    QVERIFY(QFileInfo(dir.filePath("status.txt/inner")).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"status.txt"});
}

void TestStatusFile::unwritableFolderKeepsTheOldFile()
{
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QTemporaryDir dir;
    const QString folder = dir.filePath("anna");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/status.txt";
    QVERIFY(StatusFile::write(path, "rp:1\r\n"));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const bool written = StatusFile::write(path, "rp:2\r\n");
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QCOMPARE(readAll(path), QByteArray("rp:1\r\n"));
}

QTEST_GUILESS_MAIN(TestStatusFile)
#include "tst_statusfile.moc"

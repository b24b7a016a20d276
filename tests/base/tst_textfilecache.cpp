#include <QtTest>

#include "base/textfilecache.h"

#include <QTemporaryDir>

namespace {

void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    QVERIFY(file.open(mode));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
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
        writeFile(dir.filePath("new"), "a=7\r\nb=6");
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(dir.filePath("new"), path));
    } else {
        QVERIFY(QFile::remove(path));
    }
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

QTEST_GUILESS_MAIN(TestTextFileCache)
#include "tst_textfilecache.moc"

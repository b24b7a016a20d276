// The texture cache's hashing threads: several files hashed at once, each answer
// given once, in the order of the requests whatever order the digests finish in, and
// a file changed while it was read answered without a stamp.

#include "filehasher.h"
#include "testbytes.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(FileHasher::Stamp)

namespace {

// A digest per file that runs only when the test lets that file go, and says when it
// started and finished.
struct Gates
{
    ~Gates() { qDeleteAll(gates); }
    void openAll()
    {
        for (QSemaphore *gate : qAsConst(gates))
            gate->release(4);
    }
    void add(const QString &path) { gates.insert(path, new QSemaphore); }
    FileHasher::Checksum checksum()
    {
        return [this](const QString &path) {
            started.release();
            gates.value(path)->acquire();
            const QString name = QFileInfo(path).fileName();
            QMutexLocker lock(&mutex);
            finished << name;
            return QStringLiteral("D-") + name;
        };
    }
    bool hasFinished(const QString &name)
    {
        QMutexLocker lock(&mutex);
        return finished.contains(name);
    }
    QHash<QString, QSemaphore *> gates;
    QSemaphore started;
    QMutex mutex;
    QStringList finished;
};

} // namespace

class TestFileHasher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<FileHasher::Stamp>(); }
    void answersKeepTheOrderOfRequests_data();
    void answersKeepTheOrderOfRequests();
    void changedWhileReadHasNoStamp();
};

void TestFileHasher::answersKeepTheOrderOfRequests_data()
{
    // The order the digests finish in; "d" starts once one of the three before it ends.
    QTest::addColumn<QString>("finishing");
    QTest::newRow("in order") << "abcd";
    QTest::newRow("reversed") << "cbad";
    QTest::newRow("first last") << "bcda";
    QTest::newRow("mixed") << "cadb";
}

void TestFileHasher::answersKeepTheOrderOfRequests()
{
    QFETCH(QString, finishing);
    QTemporaryDir dir;
    Gates gates;
    const QString names = QStringLiteral("abcd");
    for (const QChar name : names) {
        const QString path = dir.filePath(name);
        QVERIFY(TestBytes::writeFile(path, "x"));
        gates.add(path);
    }
    FileHasher hasher(nullptr, 3);
    // Every gate opens before the hasher waits for its threads, so a failure leaves
    // no thread waiting.
    const auto opener = qScopeGuard([&gates] { gates.openAll(); });
    hasher.setChecksum(gates.checksum());
    QSignalSpy answers(&hasher, &FileHasher::hashed);
    for (int i = 0; i < names.size(); ++i)
        hasher.hash(quint64(100 + i), dir.filePath(names.at(i)));
    QCOMPARE(hasher.pending(), 4);
    // Three at once; the fourth waits for a thread.
    QVERIFY(gates.started.tryAcquire(3, 5000));

    for (const QChar name : finishing) {
        // Nothing leaves before the first request's answer.
        if (name == names.front())
            QCOMPARE(answers.size(), 0);
        gates.gates.value(dir.filePath(name))->release();
        QTRY_VERIFY(gates.hasFinished(name));
        QTest::qWait(1);
    }
    QTRY_COMPARE(answers.size(), 4);
    QCOMPARE(hasher.pending(), 0);
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(answers.at(i).at(0).toULongLong(), quint64(100 + i));
        QCOMPARE(answers.at(i).at(1).toString(), QStringLiteral("D-") + names.at(i));
        QVERIFY(answers.at(i).at(2).value<FileHasher::Stamp>().isValid());
    }
}

void TestFileHasher::changedWhileReadHasNoStamp()
{
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept"));
    const QString changed = dir.filePath(QStringLiteral("changed"));
    QVERIFY(TestBytes::writeFile(kept, "1234"));
    QVERIFY(TestBytes::writeFile(changed, "1234"));
    FileHasher hasher(nullptr, 2);
    hasher.setChecksum([changed](const QString &path) {
        if (path == changed) {
            QFile file(path);
            if (file.open(QIODevice::Append))
                file.write("5");
        }
        return QStringLiteral("D");
    });
    QSignalSpy answers(&hasher, &FileHasher::hashed);
    hasher.hash(1, changed);
    hasher.hash(2, kept);
    QTRY_COMPARE(answers.size(), 2);
    QVERIFY(!answers.at(0).at(2).value<FileHasher::Stamp>().isValid());
    QCOMPARE(answers.at(1).at(2).value<FileHasher::Stamp>().size, qint64(4));
}

QTEST_GUILESS_MAIN(TestFileHasher)
#include "tst_filehasher.moc"

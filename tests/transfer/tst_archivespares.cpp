// Sent archives kept for the next packs: the archive's name goes at once for a hidden
// one, nothing of the user's is ever written over, what is pushed out or dropped is
// handed back to be deleted, and no spare is lost track of.

#include <QtTest>

#include "transfer/archivespares.h"

#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A sent archive of that content made a spare; false when it was not kept or pushed
// another out.
bool keptAsSpare(ArchiveSpares *spares, const QString &archive, const QByteArray &content)
{
    QStringList drop;
    return writeFile(archive, content) && spares->keep(archive, &drop) && drop.isEmpty();
}

} // namespace

class TestArchiveSpares : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void keptThenTaken();
    void notKept_data();
    void notKept();
    void oldestPushedOut();
    void takeNeverReplaces();
    void spareGoneMeanwhile();

private:
    QString path(const QString &name) const { return m_folder->path() + QLatin1Char('/') + name; }
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestArchiveSpares::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

// The name goes, the listing of the folder (hidden files aside, as the client lists
// job folders) shows nothing, and a pack gets the bytes under its own name.
void TestArchiveSpares::keptThenTaken()
{
    ArchiveSpares spares;
    const QString archive = path(QStringLiteral("wall.tif.zipstream"));
    QVERIFY(keptAsSpare(&spares, archive, "sent"));
    QVERIFY(!QFile::exists(archive));
    QCOMPARE(contentOf(ArchiveSpares::spareName(archive)), QByteArray("sent"));
    QCOMPARE(ArchiveSpares::spareName(archive), path(QStringLiteral(".wall.tif.zipstream.spare")));
    QVERIFY(QDir(m_folder->path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());

    const QString next = path(QStringLiteral("floor.tif.zipstream.1234"));
    QVERIFY(spares.take(next));
    QCOMPARE(contentOf(next), QByteArray("sent"));
    QVERIFY(!QFile::exists(ArchiveSpares::spareName(archive)));
    QVERIFY(!spares.take(path(QStringLiteral("other"))));
    QVERIFY(spares.takeAll().isEmpty());
}

void TestArchiveSpares::notKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("larger than a spare may be") << "large";
    QTest::newRow("a symbolic link") << "link";
    QTest::newRow("a file with a second name") << "hardlink";
    QTest::newRow("the hidden name is someone's file") << "taken";
}

// The caller deletes the archive as before; no file but the archive changes.
void TestArchiveSpares::notKept()
{
    QFETCH(QString, kind);
    ArchiveSpares spares;
    const QString archive = path(QStringLiteral("a.exr.zipstream"));
    const QString other = path(QStringLiteral("other.bin"));
    QVERIFY(writeFile(other, "other"));
    if (kind == QLatin1String("large")) {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(ArchiveSpares::maxBytes + 1)); // sparse
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(other, archive));
    } else {
        QVERIFY(writeFile(archive, "sent"));
        if (kind == QLatin1String("hardlink"))
            QCOMPARE(::link(QFile::encodeName(archive).constData(), QFile::encodeName(path("second")).constData()), 0);
        else
            QVERIFY(writeFile(ArchiveSpares::spareName(archive), "user's"));
    }
    QStringList drop;
    QVERIFY(!spares.keep(archive, &drop));
    QVERIFY(drop.isEmpty());
    QVERIFY(QFileInfo(archive).exists() || QFileInfo(archive).isSymLink());
    QCOMPARE(contentOf(other), QByteArray("other"));
    if (kind == QLatin1String("taken"))
        QCOMPARE(contentOf(ArchiveSpares::spareName(archive)), QByteArray("user's"));
    else
        QVERIFY(!QFile::exists(ArchiveSpares::spareName(archive)));
    QVERIFY(spares.takeAll().isEmpty());
}

// Beyond the few kept, the oldest is handed back; every spare is accounted for once.
void TestArchiveSpares::oldestPushedOut()
{
    ArchiveSpares spares;
    QStringList kept;
    QStringList drop;
    for (int i = 0; i <= ArchiveSpares::maxSpares; ++i) {
        const QString archive = path(QStringLiteral("t%1.tif.zipstream").arg(i));
        QVERIFY(writeFile(archive, QByteArray::number(i)));
        QVERIFY(spares.keep(archive, &drop));
        kept << ArchiveSpares::spareName(archive);
    }
    QCOMPARE(drop, QStringList{kept.first()});
    QVERIFY(QFile::exists(kept.first())); // the caller deletes it
    QStringList rest = spares.takeAll();
    rest.sort();
    QCOMPARE(rest, kept.mid(1));
    QVERIFY(spares.takeAll().isEmpty());
}

// A name that exists is never written over: the spare stays held.
void TestArchiveSpares::takeNeverReplaces()
{
    ArchiveSpares spares;
    const QString archive = path(QStringLiteral("a.tif.zipstream"));
    QVERIFY(keptAsSpare(&spares, archive, "sent"));
    const QString existing = path(QStringLiteral("b.tif.zipstream.99"));
    QVERIFY(writeFile(existing, "mine"));
    QVERIFY(!spares.take(existing));
    QCOMPARE(contentOf(existing), QByteArray("mine"));
    QVERIFY(!spares.take(path(QStringLiteral("gone/b.tif.zipstream.99"))));
    QCOMPARE(spares.takeAll(), QStringList{ArchiveSpares::spareName(archive)});
}

// A spare deleted behind its back is forgotten, and the next one is taken.
void TestArchiveSpares::spareGoneMeanwhile()
{
    ArchiveSpares spares;
    const QString first = path(QStringLiteral("1.tif.zipstream"));
    const QString second = path(QStringLiteral("2.tif.zipstream"));
    QVERIFY(keptAsSpare(&spares, first, "first"));
    QVERIFY(keptAsSpare(&spares, second, "second"));
    QVERIFY(QFile::remove(ArchiveSpares::spareName(second)));
    const QString target = path(QStringLiteral("3.tif.zipstream.1"));
    QVERIFY(spares.take(target));
    QCOMPARE(contentOf(target), QByteArray("first"));
    QVERIFY(spares.takeAll().isEmpty());
}

QTEST_GUILESS_MAIN(TestArchiveSpares)
#include "tst_archivespares.moc"

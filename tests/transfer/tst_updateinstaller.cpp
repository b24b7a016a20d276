// Update archives reach the plug-in folder and the program folder only signed, whole,
// and without touching anything when they fail.

#include "transfer/updateinstaller.h"

#include "base/platform.h"
#include "testbytes.h"
#include "updatesigning.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestBytes::readFile;
using TestBytes::writeFile;
using Entries = QList<QPair<QString, QByteArray>>;
Q_DECLARE_METATYPE(Entries)

namespace {

// Every file and folder below dir with its content, so "nothing changed" is one compare.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    // QMap keeps its keys sorted, so snapshot(...).keys() can be compared with a literal list. The
    // keys are relative to dir: plugins() + "/maya/old.py" becomes "maya/old.py".
    QMap<QString, QByteArray> out;
    // Hidden matters: a staging folder starts with a dot, and without this flag a forgotten one
    // would go unnoticed. Links to folders are listed but not entered.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A folder gets a fixed mark instead of content, so an empty folder that was added or lost
        // also shows in the compare. Modes and times are not recorded.
        out.insert(QDir(dir).relativeFilePath(path), it.fileInfo().isDir() ? QByteArray("<dir>") : readFile(path));
    }
    return out;
}

QString corpus(const QString &name)
{
    // With PESK_TEST_DATA unset the path starts at "/unpacker/", and the copy in
    // refusedArchivesChangeNothing fails its QVERIFY instead of being skipped.
    return qEnvironmentVariable("PESK_TEST_DATA") + QStringLiteral("/unpacker/") + name;
}

QString toolArchiveName()
{
    return Platform::installerArchivePrefix() + QStringLiteral("24.zip");
}

QString libraryArchiveName()
{
    return Platform::versionedPluginArchiveName(QStringLiteral("VaneFetch"), 18);
}

// The old and the new tool have the same length and differ in one word, so a check by size could
// not tell them apart; the tests compare the content.
const QByteArray kOldTool = "#!/bin/sh\necho old tool\n";
const QByteArray kNewTool = "#!/bin/sh\necho new tool\n";

} // namespace

// Runs an UpdateInstaller against a small program tree, app with its plugins folder, that init
// builds anew for each test or data row. A typical test puts installed files in place, makes and
// signs an archive inside the plug-in folder, calls install, and then compares the tree with what
// was there before. The keys are made once for the whole run. Folders that a test locks are noted
// in m_immutable, and cleanup unlocks them before the next init deletes the tree.
class TestUpdateInstaller : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void names_data();
    void names();
    void hostArchiveReplacesLooseFiles();
    void refusedArchivesChangeNothing_data();
    void refusedArchivesChangeNothing();
    void failedArchiveKeptWhenAsked();
    void failureMidwayLeavesTheOldFolder_data();
    void failureMidwayLeavesTheOldFolder();
    void signedForAnotherNameOrBuild_data();
    void signedForAnotherNameOrBuild();
    void toolInstalledBesideProgram();
    void toolArchiveWithoutTool();
    void readOnlyProgramFolderKeepsOldTool();
    void openLibraryKeepsItsContent();
    void cleanLooseFilesOnlyInsidePluginFolder();

private:
    QString plugins() const { return m_work->filePath("app/plugins"); }
    QString program() const { return m_work->filePath("app"); }
    // Made afresh on each call, because the paths change with m_work. The installer is given
    // test.pub alone, so a signature made with other.key has to be refused.
    UpdateInstaller installer() const { return UpdateInstaller(plugins(), program(), m_keys.filePath("test.pub")); }
    // The archive made from the entries and signed with the trusted key, in the plug-in folder.
    QString signedArchive(const QString &name, const Entries &entries) const;
    // Returns false when the folder could not be closed to this user; the callers then skip their
    // test instead of failing it.
    bool setReadOnly(const QString &dir, bool readOnly);

    // Lives as long as the test object, unlike m_work, which init replaces.
    QTemporaryDir m_keys;
    std::unique_ptr<QTemporaryDir> m_work;
    // Folders that setReadOnly was asked to lock. They must be writable again before m_work is
    // deleted, or the temporary folder could not be removed.
    QStringList m_immutable;
};

// Makes two key pairs: "test" is the one the installer trusts, "other" makes signatures that are
// well formed but come from the wrong key.
void TestUpdateInstaller::initTestCase()
{
    QVERIFY(m_keys.isValid());
    QVERIFY(UpdateSigning::makeKey(m_keys.filePath("test.key"), m_keys.filePath("test.pub")));
    QVERIFY(UpdateSigning::makeKey(m_keys.filePath("other.key"), m_keys.filePath("other.pub")));
}

void TestUpdateInstaller::init()
{
    // Resetting the pointer deletes the previous test's tree, so nothing installed there can leak
    // into this one.
    m_work.reset(new QTemporaryDir);
    QVERIFY(m_work->isValid());
    // Also creates app, the parent of plugins, where the old tool is written next.
    QVERIFY(QDir().mkpath(plugins()));
    QVERIFY(writeFile(program() + "/Hostsetter", kOldTool));
}

// Qt Test calls this after a failed check or a skip as well, so a folder is unlocked even when the
// test returned before its own setReadOnly(dir, false).
void TestUpdateInstaller::cleanup()
{
    // Unlocking does not change m_immutable, so the list can be walked while setReadOnly is
    // called. A folder the test has already unlocked is simply unlocked again.
    for (const QString &dir : qAsConst(m_immutable))
        setReadOnly(dir, false);
    m_immutable.clear();
}

bool TestUpdateInstaller::setReadOnly(const QString &dir, bool readOnly)
{
    // Noted before the change is tried, so that a change which succeeds in part or reports failure
    // is undone too.
    if (readOnly)
        m_immutable << dir;
    return UpdateSigning::setFolderReadOnly(dir, readOnly);
}

QString TestUpdateInstaller::signedArchive(const QString &name, const Entries &entries) const
{
    // The archive lies in the plug-in folder itself, so snapshots of that folder contain it and
    // its ".sig" file unless the test removes them from the map.
    const QString path = plugins() + "/" + name;
    // The zip must be complete before it is signed, since the signature has to match the final
    // bytes. An empty result tells the caller that one of the two steps failed.
    if (!UpdateSigning::makeZip(path, entries) || !UpdateSigning::sign(path, m_keys.filePath("test.key")))
        return QString();
    return path;
}

void TestUpdateInstaller::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target"); // below the plug-in folder; "tool": the program's tool; "": none
    // The kinds travel as int, so the enum needs no metatype registration to be a column type.
    const int library = int(UpdateInstaller::Kind::Library);
    const int tool = int(UpdateInstaller::Kind::Tool);
    const int host = int(UpdateInstaller::Kind::HostArchive);
    QTest::newRow("library archive") << libraryArchiveName() << library << Platform::versionedPluginFileName("VaneFetch", 18);
    QTest::newRow("tool archive") << toolArchiveName() << tool << "tool";
    QTest::newRow("host archive") << "maya.zip" << host << "maya";
    // The part from the underscore on does not belong to the folder: "3ds_QF3.zip" goes to
    // plugins()/3ds, the same place as "3ds.zip" would.
    QTest::newRow("beta host archive") << "3ds_QF3.zip" << host << "3ds";
    QTest::newRow("tool archive as the lists name it") << "HostsetterMac24.zip" << tool << "tool";
    QTest::newRow("another platform's tool") << "HostsetterWin24.zip" << tool << "tool";
    QTest::newRow("tool name inside") << "newHostsetter.zip" << tool << "tool";
    // Without ".zip" the name of a library is not taken for a library archive: it counts as a host
    // archive, and its target keeps the whole name.
    QTest::newRow("library suffix without zip") << Platform::versionedPluginFileName("VaneFetch", 18) << host
                                                << Platform::versionedPluginFileName("VaneFetch", 18);
    // kindOf still says host archive for this name and the next; the empty target is what marks
    // them as not installable. A caller can't rely on the kind alone.
    QTest::newRow("name leaving the folder") << "../maya.zip" << host << "";
    QTest::newRow("only .zip") << ".zip" << host << "";
}

void TestUpdateInstaller::names()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, target);
    QCOMPARE(int(UpdateInstaller::kindOf(name)), kind);
    // Turns the short form of the table into a full path: "tool" becomes the tool in the program
    // folder, "" stays empty, and "maya" becomes plugins()/maya.
    const QString expected = target == "tool" ? program() + "/" + Platform::installerToolName()
                             : target.isEmpty() ? QString()
                                                : plugins() + "/" + target;
    QCOMPARE(installer().target(name), expected);
}

void TestUpdateInstaller::hostArchiveReplacesLooseFiles()
{
    // The five files cover the cleaning rule: a name with a dot directly in maya goes, while a
    // name without a dot, a subfolder and another host's folder stay. shelf.mel is also in the
    // archive and gets the new content.
    QVERIFY(writeFile(plugins() + "/maya/old.py", "old\n"));
    QVERIFY(writeFile(plugins() + "/maya/README", "no dot: stays\n"));
    QVERIFY(writeFile(plugins() + "/maya/icons/keep.png", "subfolder: stays\n"));
    QVERIFY(writeFile(plugins() + "/maya/shelf.mel", "replaced\n"));
    QVERIFY(writeFile(plugins() + "/other/file.txt", "another host\n"));
    // "maya/" is an entry for the folder itself and has no content; the installer has to accept it
    // beside the file entries.
    const QString archive = signedArchive("maya.zip", {{"maya/", {}},
                                                       {"maya/shelf.mel", "new shelf\n"},
                                                       {"maya/scripts/start.py", "new script\n"}});
    QVERIFY(!archive.isEmpty());

    QString error;
    // The listed name is left empty here; signedForAnotherNameOrBuild is the test that passes one.
    QVERIFY2(installer().install(archive, QString(), UpdateInstaller::OnFailure::DeleteArchive, &error), qPrintable(error));
    const QMap<QString, QByteArray> after = snapshot(plugins());
    QVERIFY(!after.contains("maya/old.py"));
    QCOMPARE(after.value("maya/README"), QByteArray("no dot: stays\n"));
    QCOMPARE(after.value("maya/icons/keep.png"), QByteArray("subfolder: stays\n"));
    QCOMPARE(after.value("maya/shelf.mel"), QByteArray("new shelf\n"));
    QCOMPARE(after.value("maya/scripts/start.py"), QByteArray("new script\n"));
    QCOMPARE(after.value("other/file.txt"), QByteArray("another host\n"));
    // The archive and its signature stay for the updater's own check; no staging is left.
    QVERIFY(after.contains("maya.zip"));
    QVERIFY(after.contains("maya.zip.sig"));
    for (const QString &name : after.keys())
        QVERIFY2(!name.startsWith(".update-staging"), qPrintable(name));
}

// Each row spoils the archive after (or instead of) a good signature.
void TestUpdateInstaller::refusedArchivesChangeNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("spoil");
    QTest::newRow("host archive changed after signing") << "maya.zip" << "change";
    QTest::newRow("host archive without signature") << "maya.zip" << "unsigned";
    QTest::newRow("another key's signature") << "maya.zip" << "other-key";
    QTest::newRow("library changed after signing") << libraryArchiveName() << "change";
    QTest::newRow("tool archive without signature") << toolArchiveName() << "unsigned";
    QTest::newRow("signed truncated archive") << "maya.zip" << "truncated";
    QTest::newRow("signed non-zip file") << "maya.zip" << "notzip";
    // These come from the corpus and are signed with the trusted key. The signature therefore
    // holds, and the refusal has to come from the checks on the archive's content.
    for (const char *hostile : {"dotdot.zip", "absolute.zip", "drive.zip", "inner-dotdot.zip", "backslash-dotdot.zip",
                                "symlink.zip", "duplicate.zip", "file-as-folder.zip", "case-collision.zip",
                                "lying-size.zip"})
        QTest::newRow(qPrintable(QStringLiteral("signed hostile %1").arg(hostile))) << "maya.zip" << hostile;
}

void TestUpdateInstaller::refusedArchivesChangeNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, spoil);
    // Installed copies of what the archives carry, with other content: a refusal that comes after
    // a file was already written would show as a changed snapshot.
    QVERIFY(writeFile(plugins() + "/maya/shelf.mel", "installed\n"));
    QVERIFY(writeFile(plugins() + "/" + Platform::versionedPluginFileName("VaneFetch", 18), "installed library\n"));
    const QString path = plugins() + "/" + name;
    // One set of entries serves all three kinds of archive, so a refusal under any of the names
    // can't be put down to a missing library or tool.
    const Entries good{{"maya/shelf.mel", "new\n"},
                       {Platform::versionedPluginFileName("VaneFetch", 18), "new library\n"},
                       {"Hostsetter", kNewTool}};
    QVERIFY(UpdateSigning::makeZip(path, good));
    // Truncation and replacement happen before signing, so these archives carry a valid signature
    // over bad content. Only "change" spoils the file after it was signed.
    if (spoil == "truncated") {
        QByteArray data = readFile(path);
        // A zip ends with its end record, 22 bytes when it has no comment, so cutting 40 bytes
        // takes the record and some of the directory before it.
        QVERIFY(writeFile(path, data.left(data.size() - 40)));
    } else if (spoil == "notzip") {
        QVERIFY(writeFile(path, "<html>not found</html>\n"));
    } else if (spoil.endsWith(".zip")) {
        // QFile::copy does not overwrite, so the good archive has to go first.
        QFile::remove(path);
        QVERIFY(QFile::copy(corpus(spoil), path));
    }
    if (spoil != "unsigned")
        QVERIFY(UpdateSigning::sign(path, m_keys.filePath(spoil == "other-key" ? "other.key" : "test.key")));
    if (spoil == "change") {
        QByteArray data = readFile(path);
        // Flips one bit in the middle byte. The size stays the same, and the signature made a
        // moment ago no longer fits.
        data[data.size() / 2] = char(data[data.size() / 2] ^ 0x20);
        QVERIFY(writeFile(path, data));
    }
    // Taken after the spoiling and without the archive and its signature, because DeleteArchive is
    // expected to remove both. For an unsigned archive the second remove finds no key and does
    // nothing.
    QMap<QString, QByteArray> before = snapshot(plugins());
    before.remove(name);
    before.remove(name + ".sig");

    QString error;
    QVERIFY(!installer().install(path, QString(), UpdateInstaller::OnFailure::DeleteArchive, &error));
    QVERIFY(!error.isEmpty());
    // The unpacker's reason reaches the caller in its words.
    if (spoil == "case-collision.zip")
        QVERIFY2(error.contains("differ only in letter case"), qPrintable(error));
    QCOMPARE(snapshot(plugins()), before); // archive and signature gone, nothing else touched
    QCOMPARE(readFile(program() + "/Hostsetter"), kOldTool);
    // Hidden files are listed too, so a temporary tool whose name starts with a dot would be
    // found.
    QCOMPARE(QDir(program()).entryList(QDir::Files | QDir::Hidden), QStringList{"Hostsetter"});
    // These three paths lie outside plugins(), where the snapshot can't see them, so they are
    // looked for one by one.
    QVERIFY(!QFile::exists("/tmp/unpacker-abs"));
    QVERIFY(!QFile::exists(m_work->filePath("app/x")));
    QVERIFY(!QFile::exists(m_work->filePath("app/b")));
}

void TestUpdateInstaller::failedArchiveKeptWhenAsked()
{
    const QString path = plugins() + "/maya.zip";
    QVERIFY(writeFile(path, "not a zip\n"));
    // The signature is good, so the install fails on the content, and KeepArchive is tested on a
    // file that got past the signature check.
    QVERIFY(UpdateSigning::sign(path, m_keys.filePath("test.key")));
    QVERIFY(!installer().install(path, QString(), UpdateInstaller::OnFailure::KeepArchive));
    QCOMPARE(readFile(path), QByteArray("not a zip\n"));
    QVERIFY(QFile::exists(path + ".sig"));
    // The full list also proves that the failed install made no maya folder.
    QCOMPARE(snapshot(plugins()).keys(), (QStringList{"maya.zip", "maya.zip.sig"}));
}

void TestUpdateInstaller::failureMidwayLeavesTheOldFolder_data()
{
    QTest::addColumn<QString>("fault");
    // Root writes into a folder without write bits: an immutable folder stops it.
    QTest::newRow("read-only sub-folder") << "readonly";
    QTest::newRow("a file where the archive has a folder") << "file";
}

// The loose files are cleaned and some files moved before the step that fails: all of
// it is put back, and the old plug-in is there as it was.
void TestUpdateInstaller::failureMidwayLeavesTheOldFolder()
{
    QFETCH(QString, fault);
    // old.py is not in the archive: a successful install removes it, so a failed one has to bring
    // it back.
    QVERIFY(writeFile(plugins() + "/maya/old.py", "old loose file\n"));
    QVERIFY(writeFile(plugins() + "/maya/shelf.mel", "old shelf\n"));
    QVERIFY(writeFile(plugins() + "/maya/README", "no dot\n"));
    QVERIFY(writeFile(plugins() + "/maya/icons/keep.png", "old icon\n"));
    QVERIFY(writeFile(plugins() + "/maya/a/deep.mel", "old deep\n"));
    if (fault == "file")
        QVERIFY(writeFile(plugins() + "/maya/scripts", "a file, not a folder\n"));
    // The entries mix replaced files, a new loose file and two folders that may have to be
    // created, scripts and z, so putting things back means removing as well as restoring.
    const QString archive = signedArchive("maya.zip", {{"maya/shelf.mel", "new shelf\n"},
                                                       {"maya/a/deep.mel", "new deep\n"},
                                                       {"maya/new.py", "new loose file\n"},
                                                       {"maya/icons/keep.png", "new icon\n"},
                                                       {"maya/scripts/start.py", "new script\n"},
                                                       {"maya/z/last.mel", "new last\n"}});
    QVERIFY(!archive.isEmpty());
    // Taken before the lock; as snapshot ignores modes, the lock makes no difference to the later
    // compare. The archive is part of it, since KeepArchive must leave it.
    const QMap<QString, QByteArray> before = snapshot(plugins());
    if (fault == "readonly" && !setReadOnly(plugins() + "/maya/icons", true))
        QSKIP("neither the mode nor an immutable flag keeps this user out of a folder here");

    QString error;
    QVERIFY(!installer().install(archive, QString(), UpdateInstaller::OnFailure::KeepArchive, &error));
    // The message has to name the path that stopped the install, not just report that it failed.
    QVERIFY2(error.contains(fault == "file" ? "maya/scripts" : "maya/icons"), qPrintable(error));
    // Needed for the second install below. If a check above fails first, cleanup does it.
    if (fault == "readonly")
        setReadOnly(plugins() + "/maya/icons", false);
    QCOMPARE(snapshot(plugins()), before);
    const QStringList leftovers = QDir(plugins()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(leftovers, (QStringList{"maya", "maya.zip", "maya.zip.sig"}));
    QVERIFY(!QFileInfo::exists(plugins() + "/maya/z"));

    // Once the fault is gone the same archive installs.
    if (fault == "file")
        QVERIFY(QFile::remove(plugins() + "/maya/scripts"));
    // The "scripts" file had no dot in its name, so cleaning the loose files would not have
    // removed it; the test had to, or this install would fail like the first.
    QVERIFY2(installer().install(archive, QString(), UpdateInstaller::OnFailure::KeepArchive, &error), qPrintable(error));
    QCOMPARE(readFile(plugins() + "/maya/scripts/start.py"), QByteArray("new script\n"));
    QVERIFY(!QFileInfo::exists(plugins() + "/maya/old.py"));
}

void TestUpdateInstaller::signedForAnotherNameOrBuild_data()
{
    // signedFor is the name and build bound into the signature, listed is what the caller asks
    // for. All rows use the trusted key and a sound archive, so nothing but these two texts
    // decides.
    QTest::addColumn<QString>("signedFor");
    QTest::addColumn<QString>("listed");
    QTest::addColumn<bool>("installed");
    QTest::newRow("its own name and build") << "maya.zip?v=57" << "maya.zip?v=57" << true;
    QTest::newRow("3ds Max archive served as maya.zip") << "3ds.zip?v=57" << "maya.zip?v=57" << false;
    QTest::newRow("old build served as new") << "maya.zip?v=56" << "maya.zip?v=57" << false;
}

void TestUpdateInstaller::signedForAnotherNameOrBuild()
{
    QFETCH(QString, signedFor);
    QFETCH(QString, listed);
    QFETCH(bool, installed);
    QVERIFY(writeFile(plugins() + "/maya/shelf.mel", "old shelf\n"));
    const QString path = plugins() + "/maya.zip";
    QVERIFY(UpdateSigning::makeZip(path, {{"maya/shelf.mel", "new shelf\n"}}));
    QVERIFY(UpdateSigning::sign(path, m_keys.filePath("test.key"), signedFor));
    QString error;
    QCOMPARE(installer().install(path, listed, UpdateInstaller::OnFailure::DeleteArchive, &error), installed);
    QCOMPARE(readFile(plugins() + "/maya/shelf.mel"), QByteArray(installed ? "new shelf\n" : "old shelf\n"));
    // One compare covers both outcomes: the archive stays after a success, and DeleteArchive
    // removes it after a refusal.
    QCOMPARE(QFileInfo::exists(path), installed);
    if (!installed)
        QVERIFY2(error.contains("maya.zip build 57"), qPrintable(error));
}

void TestUpdateInstaller::toolInstalledBesideProgram()
{
    // The inode is noted to tell a replaced file from one written over in place.
    struct stat old {};
    QCOMPARE(::stat(QFile::encodeName(program() + "/Hostsetter").constData(), &old), 0);
    const QString archive = signedArchive(toolArchiveName(), {{"Hostsetter", kNewTool}});
    QVERIFY(!archive.isEmpty());
    QString error;
    QVERIFY2(installer().install(archive, QString(), UpdateInstaller::OnFailure::DeleteArchive, &error), qPrintable(error));
    const QString tool = program() + "/Hostsetter";
    QCOMPARE(readFile(tool), kNewTool);
    struct stat now {};
    QCOMPARE(::stat(QFile::encodeName(tool).constData(), &now), 0);
    // The mask drops the file type bits. 0744 lets the owner run the tool and everyone else read
    // it.
    QCOMPARE(int(now.st_mode & 07777), 0744);
    // A new inode means the new tool was a separate file put in the old one's place, so a process
    // that has the old one open keeps the old content.
    QVERIFY(now.st_ino != old.st_ino);
    // Only the tool, no temporary name left; the archive stays in the plug-in folder.
    QCOMPARE(QDir(program()).entryList(QDir::Files | QDir::Hidden), QStringList{"Hostsetter"});
    QCOMPARE(snapshot(plugins()).keys(), (QStringList{toolArchiveName(), toolArchiveName() + ".sig"}));
}

void TestUpdateInstaller::toolArchiveWithoutTool()
{
    const QString archive = signedArchive(toolArchiveName(), {{"README.txt", "no tool here\n"}});
    // The failure action is left to its default, and the last check shows that the default removes
    // the archive.
    QVERIFY(!installer().install(archive, QString()));
    QCOMPARE(readFile(program() + "/Hostsetter"), kOldTool);
    QVERIFY(!QFile::exists(archive));
}

void TestUpdateInstaller::readOnlyProgramFolderKeepsOldTool()
{
    const QString archive = signedArchive(toolArchiveName(), {{"Hostsetter", kNewTool}});
    QVERIFY(!archive.isEmpty());
    // Locking app stops files from being created or renamed in it. app/plugins is a folder of its
    // own and stays writable, so the failure belongs to the tool's last step.
    if (!setReadOnly(program(), true))
        QSKIP("this file system lets the test write into a read-only folder");
    QString error;
    QVERIFY(!installer().install(archive, QString(), UpdateInstaller::OnFailure::KeepArchive, &error));
    QVERIFY2(error.contains("Hostsetter"), qPrintable(error));
    setReadOnly(program(), false);
    QCOMPARE(readFile(program() + "/Hostsetter"), kOldTool);
    QCOMPARE(QDir(program()).entryList(QDir::Files | QDir::Hidden), QStringList{"Hostsetter"});
}

void TestUpdateInstaller::openLibraryKeepsItsContent()
{
    const QString library = plugins() + "/" + Platform::versionedPluginFileName("VaneFetch", 18);
    // The new content is 16 KiB longer than the old, which lets the read below notice a file that
    // was overwritten in place.
    const QByteArray oldContent = TestBytes::content(64 * 1024, 7);
    const QByteArray newContent = TestBytes::content(80 * 1024, 8);
    QVERIFY(writeFile(library, oldContent));
    // The open descriptor stands for a program that is using the library during the update.
    const int fd = ::open(QFile::encodeName(library).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    struct stat before {};
    ::fstat(fd, &before);
    const QString archive = signedArchive(libraryArchiveName(), {{QFileInfo(library).fileName(), newContent}});
    QVERIFY(!archive.isEmpty());
    QString error;
    const bool ok = installer().install(archive, QString(), UpdateInstaller::OnFailure::DeleteArchive, &error);
    // One byte more than the old content: had the same file been overwritten with the 80 KiB
    // version, pread could return 65537 bytes and the compare would fail.
    QByteArray seen(oldContent.size() + 1, '\0');
    const ssize_t n = ::pread(fd, seen.data(), size_t(seen.size()), 0);
    ::close(fd);
    // Checked after the descriptor is closed, since a failing QVERIFY returns at once and would
    // leave it open.
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(seen.left(int(n)), oldContent);
    QCOMPARE(readFile(library), newContent);
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(library).constData(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino);
}

void TestUpdateInstaller::cleanLooseFilesOnlyInsidePluginFolder()
{
    QVERIFY(writeFile(plugins() + "/maya/a.txt", "x"));
    QVERIFY(writeFile(m_work->filePath("outside/a.txt"), "x"));
    // The link's own path is inside the plug-in folder while its files are outside, so comparing
    // path prefixes would not be enough.
    QVERIFY(QFile::link(m_work->filePath("outside"), plugins() + "/linked"));
    const UpdateInstaller inst = installer();
    // Five refusals: a folder outside, a link leading there, the plug-in folder itself, a path
    // that climbs out through "..", and a file. The checks that follow make sure that no file was
    // deleted on the way to a refusal.
    QVERIFY(!inst.cleanLooseFiles(m_work->filePath("outside")));
    QVERIFY(!inst.cleanLooseFiles(plugins() + "/linked"));
    QVERIFY(!inst.cleanLooseFiles(plugins()));
    QVERIFY(!inst.cleanLooseFiles(plugins() + "/maya/../../outside"));
    QVERIFY(!inst.cleanLooseFiles(plugins() + "/maya/a.txt"));
    QVERIFY(QFile::exists(m_work->filePath("outside/a.txt")));
    QVERIFY(QFile::exists(plugins() + "/maya/a.txt"));
    // The same object accepts a real subfolder, so the refusals above are not due to a broken
    // setup.
    QVERIFY(inst.cleanLooseFiles(plugins() + "/maya"));
    QVERIFY(!QFile::exists(plugins() + "/maya/a.txt"));
}

// Runs with a QCoreApplication and needs no display. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestUpdateInstaller)
#include "tst_updateinstaller.moc"

// The installation of update files: the copies on disk checked against the list (size,
// the maker's signature, the file equal to its archive's entry, a library's interface,
// a download still running), host archives installed again over their folders, the
// download requests and their delays, the retry dialog, the versions recorded with
// pinned rows, the 30 s rule, the restart and the installer prompt with its backup.
#include <QtTest>

#include "base/appfolder.h"
#include "base/platform.h"
#include "debugcapture.h"
#include "testbytes.h"
#include "updatefileentry.h"
#include "updatesigning.h"
#include "updaterfixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>

namespace {

using Entries = QList<QPair<QString, QByteArray>>;

using TestBytes::readFile;
using TestBytes::writeFile;

// Own builds sit one level deeper than host rows: below "path1" comes a platform key, then the
// program's key. The size is passed as decimal text, so the updater has to parse it just as in a
// host row.
QJsonObject ownPluginData(const QString &key, const QString &version, qint64 size)
{
    return QJsonObject{{"path1", QJsonObject{{"mac15beta", QJsonObject{{key, QJsonObject{{"version", version},
                                                                                          {"size", QString::number(size)}}}}}}}};
}

// Host rows lie directly under "path2", with no platform level between, so one call can carry
// several hosts.
QJsonObject hostData(const QJsonObject &rows)
{
    return QJsonObject{{"path2", rows}};
}

// Own programs use the same two fields, so tests that build "path1" by hand take their rows from
// here as well.
QJsonObject hostRow(const QString &version, qint64 size)
{
    return QJsonObject{{"version", version}, {"size", QString::number(size)}};
}

// Runs a handler on each new modal message box the code under test shows; the handler
// must close it.
class BoxHandler : public QObject
{
public:
    // A modal box blocks the test inside the box's own event loop, so the answer has to come from
    // a timer that this loop keeps serving. Create the handler before the call that opens the box,
    // or nothing will close it.
    explicit BoxHandler(std::function<void(QMessageBox *)> handler)
        : handler(std::move(handler))
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Ticks with no box, with a hidden one or with one already dealt with do nothing. The
            // property is set before the handler runs, so a box that stays up for several ticks is
            // still answered and counted once.
            if (!box || !box->isVisible() || box->property("handled").toBool())
                return;
            box->setProperty("handled", true);
            // Raised before the handler is called, so a handler that reads count finds its own box
            // included: 1 during the first box.
            ++count;
            // The member has to be named through this: the constructor's parameter has the same
            // name, has been moved from and is not captured by the lambda.
            this->handler(box);
        });
        timer.start(10);
    }
    // Compares the whole label, spaces included, so " Open Download Page " needs its leading and
    // trailing blank. The result is null when no button carries the text.
    static QPushButton *button(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == text)
                return qobject_cast<QPushButton *>(b);
        }
        return nullptr;
    }

    std::function<void(QMessageBox *)> handler;
    QTimer timer;
    int count = 0;
};

// Masks off the file type and keeps the nine permission bits: a regular file's 0100600 becomes
// 0600. The -1 for a failed stat cannot equal a real mode, so a missing file fails a comparison
// instead of passing it.
int fileMode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// Apart from entryForms, each test builds its own UpdaterFixture, lays files into its folders,
// mostly feeds JSON to updateDataSlot and then compares the download list, the disk, the stored
// settings and the emitted signals. The key files are the state that tests share; they are made
// once and only read afterwards. Rows named "fault" damage one thing at a time, so that a single
// check has to notice it.
class TestAutoUpdaterInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void entryForms_data();
    void entryForms();

    void libraryCheck_data();
    void libraryCheck();
    void toolCheck_data();
    void toolCheck();
    void hostArchiveCheck_data();
    void hostArchiveCheck();
    void twoCompleteEntriesLeaveInOnePass();
    void cleanPluginDirectory_data();
    void cleanPluginDirectory();

    void retryDelays();
    void retryDialog_data();
    void retryDialog();

    void pinnedRowsAndConfigurationRequests();
    void negativeVersionIsNotRecorded();
    void thirtySecondRule_data();
    void thirtySecondRule();

    void installerPrompt_data();
    void installerPrompt();
    void installerPromptNotTwiceWhileOpen();

private:
    // Start settings that point the updater at the test's public key. The path is filled in by
    // initTestCase, which QtTest runs before the first test. Tests that place no signed archive
    // build their fixture without it.
    QMap<QString, QVariant> trustTestKey() const { return {{"System/updateKeyFile", m_publicKey}}; }
    // Signed for the update list's file part ("vray.zip?v=5"; empty: the archive's name).
    bool signedArchive(const QString &archive, const Entries &entries, const QString &listed = QString()) const
    {
        return UpdateSigning::makeZip(archive, entries) && UpdateSigning::sign(archive, m_privateKey, listed);
    }

    // Lives as long as the test object, so the key files outlast every single test and are deleted
    // with it.
    QTemporaryDir m_keys;
    QString m_privateKey;
    QString m_publicKey;
    // A complete key whose public half is never handed to the updater: its signatures are well
    // formed but come from the wrong maker.
    QString m_otherPrivateKey;
};

void TestAutoUpdaterInstall::initTestCase()
{
    QVERIFY(m_keys.isValid());
    m_privateKey = m_keys.filePath("maker.pem");
    m_publicKey = m_keys.filePath("maker.pub.pem");
    m_otherPrivateKey = m_keys.filePath("other.pem");
    QVERIFY(UpdateSigning::makeKey(m_privateKey, m_publicKey));
    QVERIFY(UpdateSigning::makeKey(m_otherPrivateKey, m_keys.filePath("other.pub.pem")));
}

// An entry reads name, an optional "?v=" version, then a colon and the size. The rows pin down
// where the file to be checked lies and where its content belongs.
void TestAutoUpdaterInstall::entryForms_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("localCopy"); // "@" the program folder, "%" the plug-in folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("size");
    const QString lib = Platform::pluginFileName("VaneFetch18");
    QTest::newRow("library") << lib + ".zip:2345678" << "%/" + lib << "%/" + lib << qint64(2345678);
    // For own programs the checked copy is the unpacked file itself, so both paths are equal. For
    // host archives it is the zip, while the target is the folder.
    QTest::newRow("tool") << "HostsetterMac24.zip:99" << "@/Hostsetter" << "@/Hostsetter" << qint64(99);
    QTest::newRow("host archive") << "maya.zip?v=57:4096" << "%/maya.zip" << "%/maya" << qint64(4096);
    // The folder name drops more than ".zip": "3ds_QF3.zip" still belongs to the folder "3ds".
    QTest::newRow("beta archive") << "3ds_QF3.zip?v=7:12" << "%/3ds_QF3.zip" << "%/3ds" << qint64(12);
    // "12k" is not a whole number, and the expected size is 0 rather than the leading 12.
    QTest::newRow("size not a number") << "vray.zip?v=5:12k" << "%/vray.zip" << "%/vray" << qint64(0);
    // A name that climbs out of the plug-in folder yields two empty paths, while its size is still
    // read as 5.
    QTest::newRow("leaves the folder") << "../../etc/x.zip?v=1:5" << "" << "" << qint64(5);
}

// Works on paths alone; none of the named files is created, so the result cannot depend on what is
// on disk.
void TestAutoUpdaterInstall::entryForms()
{
    QFETCH(QString, entry);
    QFETCH(QString, localCopy);
    QFETCH(QString, target);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    const QString plugins = dir.filePath("plugins");
    const UpdateInstaller installer(plugins, dir.path());
    const UpdateFileEntry file(entry, installer, plugins);
    // Takes its argument by value because replace changes the string in place. "%/maya" becomes
    // the temporary folder plus "/plugins/maya", and an empty string stays empty, which is what
    // the rejected row compares with.
    const auto expand = [&](QString s) { return s.replace("%", plugins).replace("@", dir.path()); };
    QCOMPARE(file.localCopy, expand(localCopy));
    QCOMPARE(file.target, expand(target));
    QCOMPARE(file.expectedSize, size);
}

// The library a new VaneLink build brings, as the download side left it: the library in
// the plug-in folder and its signed archive beside it.
void TestAutoUpdaterInstall::libraryCheck_data()
{
    // The word in "fault" picks the damage done in libraryCheck. Several faults are signed with
    // the proper key on purpose, so the signature passes and a later check has to refuse the file.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("intact") << "" << true;
    QTest::newRow("archive changed after signing") << "tampered" << false;
    QTest::newRow("no signature") << "unsigned" << false;
    QTest::newRow("another key's signature") << "other key" << false;
    QTest::newRow("library differs from its entry") << "differs" << false;
    QTest::newRow("another plug-in's library") << "other interface" << false;
    QTest::newRow("no plug-in at all") << "no interface" << false;
    QTest::newRow("truncated archive") << "truncated" << false;
    QTest::newRow("wrong size") << "short" << false;
    QTest::newRow("still downloading") << "marker" << false;
}

void TestAutoUpdaterInstall::libraryCheck()
{
    QFETCH(QString, fault);
    QFETCH(bool, accepted);
    UpdaterFixture f(trustTestKey());
    const QString plugins = f.settings.pluginDir;
    const QString name = Platform::pluginFileName("VaneLink18");
    // The environment variable must name the folder with the built plug-ins; if the library cannot
    // be read there, the check for empty content below ends the test. "other interface" takes a
    // real library of another plug-in and stores it under the VaneLink18 name.
    const QString built = qEnvironmentVariable("PESK_PLUGIN_DIR") + "/"
        + Platform::pluginFileName(fault == "other interface" ? "VaneFetch" : "VaneLink");
    // 300000 letters give a file with matching size, signature and archive entry that still cannot
    // be loaded as a library.
    QByteArray library = fault == "no interface" ? QByteArray(300000, 'x') : readFile(built);
    QVERIFY(!library.isEmpty());
    const QString archive = plugins + "/" + name + ".zip";
    QVERIFY(QDir().mkpath(plugins));
    // Packed before the next step changes the library, so with "differs" the archive and its
    // signature stay correct and only the unpacked file deviates.
    QVERIFY(signedArchive(archive, {{name, library}}));
    if (fault == "differs")
        library[1000] = char(library[1000] ^ 1);
    QVERIFY(writeFile(plugins + "/" + name, library));
    if (fault == "tampered") {
        QByteArray zip = readFile(archive);
        // Changed after signing and with the same length, so the signature in place no longer fits
        // the bytes.
        zip[zip.size() / 2] = char(zip[zip.size() / 2] ^ 1);
        QVERIFY(writeFile(archive, zip));
    } else if (fault == "unsigned") {
        QVERIFY(QFile::remove(archive + ".sig"));
    } else if (fault == "other key") {
        QVERIFY(UpdateSigning::sign(archive, m_otherPrivateKey));
    } else if (fault == "truncated") {
        QVERIFY(writeFile(archive, readFile(archive).left(2000)));
        // Signed again after the cut. Without this the signature would fail first and the damaged
        // zip structure would go untested.
        QVERIFY(UpdateSigning::sign(archive, m_privateKey));
    } else if (fault == "marker") {
        // An empty file is enough: the name beside the archive marks the running download.
        QVERIFY(writeFile(archive + ".dlstarted", QByteArray()));
    }
    // The list speaks of the unpacked library's size, not the archive's. For "short" the files are
    // intact and the announcement is one byte too high, which must be enough to refuse them.
    const qint64 announced = fault == "short" ? library.size() + 1 : library.size();
    // Both spies have to exist before the data is delivered, since a spy records only what is
    // emitted after its creation.
    QSignalSpy downloads(&f.updater, &AutoUpdater::downloadUpdateFilesSignal);
    QSignalSpy restart(&f.updater, &AutoUpdater::updateReadyForInstallSignal);
    const QString entry = name + ".zip:" + QString::number(announced);

    f.updater.updateDataSlot(ownPluginData("vaneLink", "18", announced));

    if (accepted) {
        QVERIFY(f.updater.updateFilesToDownload.isEmpty());
        QCOMPARE(downloads.count(), 0);
        QVERIFY(QFile::exists(plugins + "/" + name) && QFile::exists(archive));
        // A new own build: the next start loads it.
        QCOMPARE(f.storedSettings()->value("plugins/vaneLink").toString(), name);
        QVERIFY(f.settings.restartAfterExit);
        QCOMPARE(restart.count(), 1);
        QCOMPARE(restart.at(0).at(0).toBool(), true);
        QVERIFY(f.boxes.boxes.isEmpty());
        return;
    }
    // A refused library is listed again and requested in the same call, because the first request
    // of a run has no delay, as retryDelays shows.
    QCOMPARE(f.updater.updateFilesToDownload, QStringList{entry});
    QCOMPARE(downloads.count(), 1);
    QCOMPARE(restart.count(), 0);
    QVERIFY(!f.settings.restartAfterExit);
    // The stored name decides what is loaded at the next start, so it must not point to a library
    // that was refused.
    QVERIFY(f.storedSettings()->value("plugins/vaneLink").toString() != name);
    if (fault == "marker") {
        // Neither taken nor deleted under the download that writes it.
        QVERIFY(QFile::exists(plugins + "/" + name) && QFile::exists(archive));
        QVERIFY(!f.logTexts().contains("add to update download list: " + entry));
        return;
    }
    QVERIFY(f.logTexts().contains("add to update download list: " + entry));
    QVERIFY(!QFile::exists(plugins + "/" + name));
    // With "short" the test makes no demand on the archive. For the other faults archive and
    // signature must go together, so the next download starts from nothing.
    if (fault != "short")
        QVERIFY(!QFile::exists(archive) && !QFile::exists(archive + ".sig"));
}

void TestAutoUpdaterInstall::toolCheck_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("intact") << "" << true;
    QTest::newRow("tool differs from its entry") << "differs" << false;
    QTest::newRow("another key's signature") << "other key" << false;
    QTest::newRow("wrong size") << "short" << false;
}

void TestAutoUpdaterInstall::toolCheck()
{
    QFETCH(QString, fault);
    QFETCH(bool, accepted);
    UpdaterFixture f(trustTestKey());
    const QString plugins = f.settings.pluginDir;
    // The tool is installed in the program folder, while its archive stays in the plug-in folder.
    // The two are checked against each other across folders.
    const QString tool = AppFolder::filePath(Platform::executableName("Hostsetter"));
    const QByteArray content = "#!/bin/sh\necho new tool\n";
    const QString archive = plugins + "/HostsetterMac24.zip";
    QVERIFY(QDir().mkpath(plugins));
    QVERIFY(signedArchive(archive, {{"Hostsetter", content}}));
    QByteArray installed = content;
    if (fault == "differs")
        installed.replace("new", "old");
    QVERIFY(writeFile(tool, installed));
    if (fault == "other key")
        QVERIFY(UpdateSigning::sign(archive, m_otherPrivateKey));
    // Three bytes more than the tool has, with the file, archive and signature all in order.
    const qint64 announced = fault == "short" ? content.size() + 3 : content.size();

    f.updater.updateDataSlot(ownPluginData("hostSetter", "24", announced));

    QCOMPARE(f.updater.updateFilesToDownload.isEmpty(), accepted);
    // The working tool is never deleted: it stays as it was either way.
    QCOMPARE(readFile(tool), installed);
    // The announced 24 is recorded only once the tool has passed. After a refusal the key still
    // reads 0, which lets the next check find the update again.
    QCOMPARE(f.storedSettings()->value("plugins/versionHostsetter").toInt(), accepted ? 24 : 0);
    if (!accepted && fault != "short")
        QVERIFY(!QFile::exists(archive));
}

void TestAutoUpdaterInstall::hostArchiveCheck_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("intact") << "" << true;
    // The archive itself is in order here. It is refused because the host's folder does not exist,
    // so an update never creates a folder for a host that is not there.
    QTest::newRow("no folder yet") << "no folder" << false;
    QTest::newRow("archive changed after signing") << "tampered" << false;
    QTest::newRow("signed, but no zip") << "not a zip" << false;
    QTest::newRow("signed, with ../ entries") << "escape" << false;
    QTest::newRow("still downloading") << "marker" << false;
}

void TestAutoUpdaterInstall::hostArchiveCheck()
{
    QFETCH(QString, fault);
    QFETCH(bool, accepted);
    UpdaterFixture f(trustTestKey());
    const QString plugins = f.settings.pluginDir;
    const QString folder = plugins + "/vray";
    const QString archive = plugins + "/vray.zip";
    if (fault != "no folder") {
        // Three kinds of existing content: a loose file with a dot, one without, and one in a
        // subfolder. Installing may remove only the first kind.
        QVERIFY(writeFile(folder + "/old.py", "old"));
        QVERIFY(writeFile(folder + "/README", "kept"));
        QVERIFY(writeFile(folder + "/sub/inner.py", "kept"));
    }
    QVERIFY(QDir().mkpath(plugins));
    // The entry names begin with the host's folder, so they are relative to the plug-in folder:
    // "vray/new.py" arrives as plugins/vray/new.py.
    Entries entries = {{"vray/new.py", "new"}, {"vray/sub/added.txt", "added"}};
    if (fault == "escape")
        entries.append(qMakePair(QStringLiteral("../escaped.txt"), QByteArray("out")));
    // The signature is made for the listed name with its version, not the bare file name. The
    // string must match the part before the colon in the entry below.
    QVERIFY(signedArchive(archive, entries, "vray.zip?v=5"));
    if (fault == "tampered") {
        QByteArray zip = readFile(archive);
        zip[10] = char(zip[10] ^ 1);
        QVERIFY(writeFile(archive, zip));
    } else if (fault == "not a zip") {
        QVERIFY(writeFile(archive, "no archive at all"));
        // Signed again over the text that replaced the zip, so the signature holds and the failure
        // has to come from unpacking.
        QVERIFY(UpdateSigning::sign(archive, m_privateKey, "vray.zip?v=5"));
    } else if (fault == "marker") {
        QVERIFY(writeFile(archive + ".dlstarted", QByteArray()));
    }
    // Measured after the damage, so the announced size agrees with the file in every row and the
    // size check cannot hide the fault under test.
    const qint64 size = QFileInfo(archive).size();
    const QString entry = "vray.zip?v=5:" + QString::number(size);

    f.updater.updateDataSlot(hostData({{"pluginVray", hostRow("5", size)}}));

    // The two places a "../" entry could reach: the program folder and the parent of the plug-in
    // folder. Checked for accepted rows as well.
    QVERIFY(!QFile::exists(AppFolder::filePath("escaped.txt")) && !QFile::exists(plugins + "/../escaped.txt"));
    if (accepted) {
        QVERIFY(f.updater.updateFilesToDownload.isEmpty());
        // Loose files with a dot go, the rest stays, the archive's files arrive.
        QVERIFY(!QFile::exists(folder + "/old.py"));
        QCOMPARE(readFile(folder + "/README"), QByteArray("kept"));
        QCOMPARE(readFile(folder + "/sub/inner.py"), QByteArray("kept"));
        QCOMPARE(readFile(folder + "/new.py"), QByteArray("new"));
        QCOMPARE(readFile(folder + "/sub/added.txt"), QByteArray("added"));
        QCOMPARE(f.storedSettings()->value("plugins/versionVray").toInt(), 5);
        return;
    }
    QCOMPARE(f.updater.updateFilesToDownload, QStringList{entry});
    QCOMPARE(f.storedSettings()->value("plugins/versionVray").toInt(), 0);
    QVERIFY(!QFile::exists(folder + "/new.py"));
    // Nothing was planted in the folder for this row, so the checks for untouched old files below
    // do not apply.
    if (fault == "no folder") {
        QVERIFY(!QFile::exists(archive));
        return;
    }
    // The folder as it was.
    QCOMPARE(readFile(folder + "/old.py"), QByteArray("old"));
    QVERIFY(!QFile::exists(folder + "/sub/added.txt"));
    // Only a download still running keeps its archive; a refused one is deleted so that it can be
    // fetched afresh.
    QCOMPARE(QFile::exists(archive), fault == "marker");
    // Names that start with a dot are left out of a listing unless QDir::Hidden is given; without
    // it, a staging folder left behind would go unnoticed.
    QCOMPARE(QDir(plugins).entryList({".update-staging*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// Both archives are complete, so both entries must leave the list during the same call. A loop
// that removes an entry and then steps over its neighbour would leave one behind and start a
// needless download.
void TestAutoUpdaterInstall::twoCompleteEntriesLeaveInOnePass()
{
    UpdaterFixture f(trustTestKey());
    const QString plugins = f.settings.pluginDir;
    QJsonObject rows;
    for (const QString &host : {QStringLiteral("vray"), QStringLiteral("arnold")}) {
        QVERIFY(QDir().mkpath(plugins + "/" + host));
        // Each file contains its host's name, so content unpacked into the wrong folder would show
        // up in the comparison below.
        QVERIFY(signedArchive(plugins + "/" + host + ".zip", {{host + "/x.py", host.toUtf8()}}, host + ".zip?v=3"));
        const QString key = host == "vray" ? "pluginVray" : "pluginArnold";
        rows.insert(key, hostRow("3", QFileInfo(plugins + "/" + host + ".zip").size()));
    }
    QSignalSpy downloads(&f.updater, &AutoUpdater::downloadUpdateFilesSignal);
    f.updater.updateDataSlot(hostData(rows));
    QVERIFY(f.updater.updateFilesToDownload.isEmpty());
    QCOMPARE(downloads.count(), 0);
    QCOMPARE(readFile(plugins + "/arnold/x.py"), QByteArray("arnold"));
    // Looks at the settings object in memory, where the other archive tests read the stored file.
    QCOMPARE(f.settings.versionArnold, 3);
    QCOMPARE(f.settings.versionVray, 3);
}

void TestAutoUpdaterInstall::cleanPluginDirectory_data()
{
    QTest::addColumn<QString>("path"); // "%" the plug-in folder
    QTest::addColumn<bool>("cleaned");
    QTest::newRow("host folder") << "%/maya" << true;
    QTest::newRow("the plug-in folder itself") << "%" << false;
    // Becomes a folder such as plugins2/maya. It begins with the plug-in folder's text but lies
    // outside it, so comparing prefixes without the separator would wrongly clean it.
    QTest::newRow("a sibling with the same prefix") << "%2/maya" << false;
    QTest::newRow("outside through ..") << "%/../outside" << false;
    QTest::newRow("a file") << "%/maya/a.py" << false;
}

void TestAutoUpdaterInstall::cleanPluginDirectory()
{
    QFETCH(QString, path);
    QFETCH(bool, cleaned);
    UpdaterFixture f;
    const QString plugins = f.settings.pluginDir;
    // The path is cleaned before the call, so the ".." row arrives as a plain sibling path and has
    // to be refused for where it lies, not for its dots.
    const QString folder = QDir::cleanPath(QString(path).replace("%", plugins));
    // In the row that passes a file, the folder around it is filled and examined, to show that
    // nothing beside that file is removed either.
    const QString subject = path.endsWith("a.py") ? QFileInfo(folder).path() : folder;
    QVERIFY(writeFile(subject + "/a.py", "1"));
    QVERIFY(writeFile(subject + "/.hidden.cfg", "1"));
    QVERIFY(writeFile(subject + "/noDot", "1"));
    QVERIFY(writeFile(subject + "/sub/b.py", "1"));

    f.updater.cleanPluginDirectory(folder);

    QCOMPARE(QFile::exists(subject + "/a.py"), !cleaned);
    QCOMPARE(QFile::exists(subject + "/.hidden.cfg"), !cleaned);
    // A name without a dot and anything in a subfolder survive in each row, the cleaned one
    // included.
    QVERIFY(QFile::exists(subject + "/noDot"));
    QVERIFY(QFile::exists(subject + "/sub/b.py"));
}

// Delivers the same data five times and notes how long each request waits. The request count
// before the arrival sets the delay: at 0 and 1 the request goes out at once, from 2 on it waits
// that many seconds, so the third arrival waits 2000 ms and the fifth 4000 ms.
void TestAutoUpdaterInstall::retryDelays()
{
    UpdaterFixture f;
    QSignalSpy downloads(&f.updater, &AutoUpdater::downloadUpdateFilesSignal);
    const QJsonObject data = ownPluginData("vaneLink", "18", 777);
    QList<int> delays;
    for (int arrival = 1; arrival <= 5; ++arrival) {
        const int before = downloads.count();
        f.updater.updateDataSlot(data);
        // The signal came during the call, so there was no delay and no timer may be left running.
        if (downloads.count() > before) {
            delays << 0;
            QVERIFY(!f.updater.retryTimer.isActive());
            continue;
        }
        QVERIFY(f.updater.retryTimer.isActive());
        delays << f.updater.retryTimer.interval();
        // A later arrival leaves the waiting request alone.
        f.updater.updateDataSlot(data);
        QCOMPARE(f.updater.retryTimer.interval(), delays.last());
        QCOMPARE(downloads.count(), before);
        // Its time has come.
        f.updater.retryTimer.stop();
        QVERIFY(QMetaObject::invokeMethod(&f.updater, "downloadPlugins"));
        QCOMPARE(downloads.count(), before + 1);
    }
    QCOMPARE(delays, (QList<int>{0, 0, 2000, 3000, 4000}));
    QCOMPARE(f.updater.retryCount, 5);
    QVERIFY(f.settings.updateDownloadRunning);
    QCOMPARE(downloads.last().at(0).toStringList(), QStringList{Platform::pluginFileName("VaneLink18") + ".zip:777"});

    // A request still waiting when nothing is left to fetch goes with the list.
    f.updater.updateDataSlot(data);
    QVERIFY(f.updater.retryTimer.isActive());
    // Empty data lists nothing, which resets the whole retry state: timer, count and the running
    // flag.
    f.updater.updateDataSlot(QJsonObject());
    QVERIFY(!f.updater.retryTimer.isActive());
    QCOMPARE(f.updater.retryCount, 0);
    QVERIFY(!f.settings.updateDownloadRunning);
}

// Every row starts at a count of 11. Abort leaves it there, Retry sets it back to 0 before its
// request makes it 1, and the other two answers send a request on top, giving 12.
void TestAutoUpdaterInstall::retryDialog_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("retryCount");
    QTest::newRow("Abort") << "Abort" << 0 << 11;
    QTest::newRow("Retry") << "Retry" << 1 << 1;
    QTest::newRow("Open Network Settings") << "Open Network Settings" << 1 << 12;
    QTest::newRow("Create Support Ticket") << "Create Support Ticket" << 1 << 12;
}

void TestAutoUpdaterInstall::retryDialog()
{
    QFETCH(QString, answer);
    QFETCH(int, requests);
    QFETCH(int, retryCount);
    UpdaterFixture f;
    // The fixture's own handling of boxes is stopped, so that BoxHandler alone answers the dialog.
    f.boxes.stop();
    // "&" and "#" in the name must stay inside its value.
    f.settings.username = "ann&text=x#frag";
    f.settings.urlSupportTicket = "https://portal.example/ticket";
    QSignalSpy downloads(&f.updater, &AutoUpdater::downloadUpdateFilesSignal);
    QSignalSpy network(&f.updater, &AutoUpdater::openNetworkSettingsSignal);
    QStringList buttons;
    bool modal = false;
    BoxHandler handler([&](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        modal = box->isModal() && !box->parent();
        BoxHandler::button(box, answer)->click();
    });

    // Stands for eleven requests made earlier, which brings the dialog up without playing them
    // through. The delay follows the same rule as in retryDelays: 11 gives 11000 ms.
    f.updater.retryCount = 11;
    f.updater.updateDataSlot(ownPluginData("vaneLink", "18", 777));
    QCOMPARE(f.updater.retryTimer.interval(), 11000);
    f.updater.retryTimer.stop();
    // Returns only after the dialog is closed, so the effects of the answer can be compared right
    // below.
    f.updater.downloadPlugins();

    QCOMPARE(handler.count, 1);
    QVERIFY(modal);
    // The order of buttons in a message box follows the platform's layout, so the labels are
    // sorted before comparing.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Abort", "Create Support Ticket", "Open Network Settings", "Retry"}));
    QVERIFY(!f.updater.retryDialogOpen);
    QCOMPARE(downloads.count(), requests);
    QCOMPARE(f.updater.retryCount, retryCount);
    QCOMPARE(network.count(), answer == "Open Network Settings" ? 1 : 0);
    QCOMPARE(f.settings.pluginUpdateCancelled, answer == "Abort");
    if (answer == "Create Support Ticket") {
        QCOMPARE(f.browser.urls.size(), 1);
        const QUrl url = f.browser.urls.first();
        // RemoveQuery keeps a fragment, so a "#" from the user name that was not encoded would
        // show up in this comparison.
        QCOMPARE(url.toString(QUrl::RemoveQuery), QString("https://portal.example/ticket"));
        const QUrlQuery query(url);
        // The query is split before decoding. The name's "&" must therefore arrive encoded, or
        // "text=x" would count as an item of its own and cut the subject short.
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 2);
        QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), QString("CONNECTION ERROR: ann&text=x#frag"));
        QVERIFY(query.queryItemValue("text", QUrl::FullyDecoded)
                    .startsWith("Hi Quilmfarm Support,\n\nthe connection to the server failed several times\n"));
    } else {
        QVERIFY(f.browser.urls.isEmpty());
    }
    if (answer == "Abort") {
        // Later data only checks the list again.
        f.updater.updateDataSlot(ownPluginData("vaneLink", "18", 777));
        f.updater.retryTimer.stop();
        f.updater.downloadPlugins();
        QCOMPARE(downloads.count(), 0);
        QCOMPARE(handler.count, 1);
    }
}

void TestAutoUpdaterInstall::pinnedRowsAndConfigurationRequests()
{
    // 99999 marks 3ds Max as pinned, while Blender has an ordinary version 4 whose row is first
    // present and then dropped.
    UpdaterFixture f({{"plugins/version3ds", 99999}, {"plugins/versionBlender", 4}});
    QSignalSpy requests(&f.settings, &PeskSettings::makeRequest);
    f.updater.updateDataSlot(QJsonObject{
        {"path1", QJsonObject{{"mac15beta", QJsonObject{{"hostSetter", hostRow("23", 1)}}}}},
        {"path2", QJsonObject{{"plugin3dsBeta", hostRow("7", 1)}, {"pluginBlender", hostRow("4", 1)}}}});
    // Blender 4 is listed again while its archive is missing: nothing recorded yet.
    QCOMPARE(f.updater.updateFilesToDownload.size(), 1);
    // Configuration requests wait until the download list is empty, and Blender's archive still
    // holds it open.
    QCOMPARE(requests.count(), 0);

    f.updater.updateDataSlot(QJsonObject{
        {"path1", QJsonObject{{"mac15beta", QJsonObject{{"hostSetter", hostRow("23", 1)}}}}},
        {"path2", QJsonObject{{"plugin3dsBeta", hostRow("7", 1)}}}});
    QVERIFY(f.updater.updateFilesToDownload.isEmpty());
    const auto ini = f.storedSettings();
    QCOMPARE(ini->value("plugins/version3ds").toInt(), 99999);
    QCOMPARE(f.settings.version3ds, 99999);
    // Missing from the data: 0, whatever it was.
    QCOMPARE(ini->value("plugins/versionBlender").toInt(), 0);
    QCOMPARE(ini->value("plugins/versionHostsetter").toInt(), 23);
    QStringList programs;
    // qAsConst keeps the range loop from detaching, and so copying, the spy's list.
    for (const QList<QVariant> &r : qAsConst(requests)) {
        QCOMPARE(r.at(0).toString(), QString("getPluginConfig"));
        programs << r.at(1).toJsonObject().value("program").toString();
    }
    // Both Cinema 4D rows ask; the pinned 3ds Max row does not.
    QCOMPARE(programs, (QStringList{"c4d", "c4d"}));
    QVERIFY(f.logTexts().contains("updateFilesToDownload is empty"));
}

// A version below 0 is no version: recorded, it would find an update at every check
// and keep a later real one from its prompt.
void TestAutoUpdaterInstall::negativeVersionIsNotRecorded()
{
    // Both programs start with real versions, so an overwrite by -5 would show as a changed number
    // and not as a default.
    UpdaterFixture f({{"plugins/versionBlender", 4}, {"plugins/versionHostsetter", 23}});
    f.updater.updateDataSlot(QJsonObject{
        {"path1", QJsonObject{{"mac15beta", QJsonObject{{"hostSetter", hostRow("-5", 1)}}}}},
        {"path2", QJsonObject{{"pluginBlender", hostRow("-5", 1)}}}});
    QVERIFY(f.updater.updateFilesToDownload.isEmpty());
    const auto ini = f.storedSettings();
    QCOMPARE(ini->value("plugins/versionBlender").toInt(), 4);
    QCOMPARE(f.settings.versionBlender, 4);
    QCOMPARE(ini->value("plugins/versionHostsetter").toInt(), 23);
    QVERIFY(f.logTexts().contains("negative version not recorded: pluginBlender"));

    // A real announcement later still finds its update.
    f.updater.updateDataSlot(QJsonObject{{"path2", QJsonObject{{"pluginBlender", hostRow("5", 1)}}}});
    // The recorded version is still 4, so an announced 5 is newer and is listed.
    QCOMPARE(f.updater.updateFilesToDownload.size(), 1);
}

// The limit itself does not count as passed: at exactly 30000 ms the updater still waits, at 30001
// ms it is ready.
void TestAutoUpdaterInstall::thirtySecondRule_data()
{
    QTest::addColumn<qint64>("sinceRequest");
    QTest::addColumn<bool>("ready");
    QTest::newRow("10 s") << qint64(10000) << false;
    QTest::newRow("30 s") << qint64(30000) << false;
    QTest::newRow("30.001 s") << qint64(30001) << true;
    QTest::newRow("31 s") << qint64(31000) << true;
}

void TestAutoUpdaterInstall::thirtySecondRule()
{
    QFETCH(qint64, sinceRequest);
    QFETCH(bool, ready);
    // Both Cinema 4D rows are pinned, 100000 counting as pinned just like 99999, so no new request
    // is made for them. The time read on the next line therefore stays the base for the whole
    // test.
    UpdaterFixture f({{"plugins/versionCinema4d", 99999}, {"plugins/versionCinema4d14", 100000}});
    const qint64 requested = f.settings.pluginConfigRequestTimeC4d.toMSecsSinceEpoch();
    // Replaces the clock by a fixed value, so the boundary can be tested to the millisecond
    // without waiting.
    f.updater.currentMsecs = [=] { return requested + sinceRequest; };
    QSignalSpy readySpy(&f.updater, &AutoUpdater::updateReadySignal);
    QSignalSpy requests(&f.settings, &PeskSettings::makeRequest);
    // Set beforehand, so that finding it false afterwards proves the call cleared it.
    f.settings.updateRunning = true;

    f.updater.updateDataSlot(QJsonObject());

    QCOMPARE(readySpy.count(), ready ? 1 : 0);
    const QStringList log = f.logTexts();
    // The two log lines exclude each other: each row expects exactly one of them.
    QCOMPARE(log.contains("1020 updateReadySignal"), ready);
    QCOMPARE(log.contains("1022 waiting for getPluginConfig"), !ready);
    QVERIFY(!f.settings.updateRunning);
    QVERIFY(f.settings.syncActive);
    // Only 3ds Max's configuration was asked for.
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(1).toJsonObject().value("program").toString(), QString("max"));
}

// The running version is 17, so only 18 prompts; an equal version does not. A passed deadline does
// not suppress the prompt but makes it mandatory.
void TestAutoUpdaterInstall::installerPrompt_data()
{
    QTest::addColumn<int>("installerVersion");
    QTest::addColumn<qint64>("deadlineOffset"); // from now
    QTest::addColumn<bool>("prompt");
    QTest::newRow("older installer") << 5 << qint64(1000) << false;
    QTest::newRow("same installer") << 17 << qint64(1000) << false;
    QTest::newRow("newer installer") << 18 << qint64(1000) << true;
    QTest::newRow("newer installer, past its deadline") << 18 << qint64(-1) << true;
}

void TestAutoUpdaterInstall::installerPrompt()
{
    QFETCH(int, installerVersion);
    QFETCH(qint64, deadlineOffset);
    QFETCH(bool, prompt);
    UpdaterFixture f;
    f.boxes.stop();
    const qint64 now = 1800000000000LL;
    // A fixed clock makes the deadline exact: it lies 1000 ms ahead or 1 ms behind, however long
    // the test takes.
    f.updater.currentMsecs = [=] { return now; };
    f.settings.quilmPeskVersionSub = 17;
    f.settings.versionInstallerUpdate = installerVersion;
    f.settings.installerUpdateUntil = now + deadlineOffset;
    // Stores the settings before the prompt, whose backup is later searched for one of their keys.
    f.settings.saveToIni();
    const QString backup = f.updater.applicationDataFolder + "/settings_quilmpesk_bak.ini";
    // These are filled in while the box is open, because its state is gone afterwards. The -1
    // remains if no box appears or if the backup does not exist yet at that moment, so the mode
    // check also proves that the backup comes first.
    int modeWhenShown = -1;
    bool laterEnabled = false;
    bool onTop = false;
    QString text;
    BoxHandler handler([&](QMessageBox *box) {
        modeWhenShown = fileMode(backup);
        laterEnabled = BoxHandler::button(box, "Later")->isEnabled();
        onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
        text = box->text();
        QCOMPARE(box->informativeText(),
                 QString("Please download and install the new version with improved stability and features."));
        BoxHandler::button(box, " Open Download Page ")->click();
    });

    f.updater.updateDataSlot(QJsonObject());

    QCOMPARE(handler.count, prompt ? 1 : 0);
    QVERIFY(!f.updater.installerPromptOpen);
    if (!prompt) {
        QVERIFY(!QFile::exists(backup));
        return;
    }
    // The backup holds the user's settings, so only the owner may read and write it.
    QCOMPARE(modeWhenShown, 0600);
    QVERIFY(readFile(backup).contains("localProjectsFolder="));
    QVERIFY(onTop);
    // "Later" can be chosen only while the deadline is ahead; after it the button is disabled and
    // the text gains its second line.
    QCOMPARE(laterEnabled, deadlineOffset > 0);
    QCOMPARE(text, deadlineOffset > 0 ? QString("Update for QuilmPesk is available.")
                                      : QString("Update for QuilmPesk is available.\nUpdate is mandatory."));
    QCOMPARE(f.browser.urls, (QList<QUrl>{QUrl("https://www.quilmpesk.com/en/lets-go/download?source=qpmac")}));
}

void TestAutoUpdaterInstall::installerPromptNotTwiceWhileOpen()
{
    UpdaterFixture f;
    f.boxes.stop();
    f.settings.quilmPeskVersionSub = 17;
    f.settings.versionInstallerUpdate = 18;
    // An older backup keeps its content, not its wider mode.
    QVERIFY(writeFile(f.updater.applicationDataFolder + "/settings_quilmpesk_bak.ini", "old backup"));
    // Owner read and write plus read for others is mode 0604, which the prompt must narrow to 0600
    // without touching the content.
    QVERIFY(QFile::setPermissions(f.updater.applicationDataFolder + "/settings_quilmpesk_bak.ini",
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    int nestedBoxes = -1;
    BoxHandler handler([&](QMessageBox *box) {
        // Update data arriving while the prompt is open shows no second one.
        f.updater.updateDataSlot(QJsonObject());
        // The count already includes the open box, so 1 means that no further box was handled.
        nestedBoxes = handler.count;
        BoxHandler::button(box, "Later")->click();
    });
    f.updater.updateDataSlot(QJsonObject());
    QCOMPARE(handler.count, 1);
    QCOMPARE(nestedBoxes, 1);
    QCOMPARE(readFile(f.updater.applicationDataFolder + "/settings_quilmpesk_bak.ini"), QByteArray("old backup"));
    QCOMPARE(fileMode(f.updater.applicationDataFolder + "/settings_quilmpesk_bak.ini"), 0600);
    // Closed: the next arrival asks again.
    f.updater.updateDataSlot(QJsonObject());
    // The guard lasts only as long as the box: after "Later" the same versions prompt again, and
    // the handler answers this second box in the same way.
    QCOMPARE(handler.count, 2);
    QVERIFY(f.browser.urls.isEmpty());
}

// Supplies a main function with a QApplication, which message boxes need. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestAutoUpdaterInstall)
#include "tst_autoupdaterinstall.moc"

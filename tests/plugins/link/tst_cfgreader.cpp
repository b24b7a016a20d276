// The job .cfg reader: header keys into the job, file entries into records, the folder
// request, both line ends, hostile entries, the live-files merge and the data-centre
// choice.
#include <QtTest>

#include "cfgreader.h"
#include "linktestsupport.h"

#include <QAction>

#include <functional>

namespace {

const QString kJob = QStringLiteral("shot.max");

// A file that cannot be opened gives an empty array, the same as an empty file; readsFixture()
// therefore checks for content before it uses the result.
QByteArray fixture(const QString &name)
{
    QFile file(TestAppFolder::dataPath(QStringLiteral("cfg/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "name|localPath|size" per record.
QStringList describe(const QList<UploadFile> &files)
{
    // A record with an unexpected flag adds a line of its own, so the list no longer matches the
    // expected one and the failure output names the file concerned.
    QStringList lines;
    for (const UploadFile &file : files) {
        lines << file.fileName + QLatin1Char('|') + file.localPath + QLatin1Char('|') + QString::number(file.fileSize);
        // The reader fills these three only.
        if (file.resume || file.removeFromList || file.alreadyFinished || file.alreadyUploading || file.job)
            lines << QStringLiteral("unexpected flags on ") + file.fileName;
    }
    return lines;
}

QString logOf(const LinkSettings &f)
{
    return QString::fromUtf8(f.folder.readFile(PeskSettings::mainLogName()));
}

QString yes(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The job fields a row may name, as text.
const QMap<QString, std::function<QString(const PeskProject *)>> &fieldReaders()
{
    // Built once, on first use. Keys are the names used in the "fields" column, and flags read as
    // 1 or 0. The jobLocalId reader joins two fields, so "id/1" means that the id is set and
    // hasJobLocalId is true.
    static const QMap<QString, std::function<QString(const PeskProject *)>> readers{
        {"autostart", [](const PeskProject *j) { return yes(j->autostart); }},
        {"autostartChecked", [](const PeskProject *j) { return yes(j->autostartAction->action()->isChecked()); }},
        {"uploaded", [](const PeskProject *j) { return yes(j->isUploaded); }},
        {"prio", [](const PeskProject *j) { return QString::number(j->prio); }},
        {"teamid", [](const PeskProject *j) { return QString::number(j->teamid); }},
        {"serverNumber", [](const PeskProject *j) { return QString::number(j->serverNumber); }},
        {"serverNumberUpload", [](const PeskProject *j) { return QString::number(j->serverNumberUpload); }},
        {"downloadDir", [](const PeskProject *j) { return j->localDownloadDir; }},
        {"jobLocalId", [](const PeskProject *j) { return j->jobLocalId + QLatin1Char('/') + yes(j->hasJobLocalId); }},
        {"renderComplete", [](const PeskProject *j) { return yes(j->isRenderComplete); }},
        {"linkCreated", [](const PeskProject *j) { return yes(j->linkCreated); }},
        {"dirsCreated", [](const PeskProject *j) { return yes(j->dirsCreated); }},
        {"downloaded", [](const PeskProject *j) { return yes(j->isDownloaded); }},
        {"downloadRecorded", [](const PeskProject *j) { return yes(j->downloadedLineWritten); }},
        {"checkForFiles", [](const PeskProject *j) { return yes(j->checkForFilesToDownload); }},
        {"downloadFinishedSent", [](const PeskProject *j) { return yes(j->downloadFinishedSent); }},
        {"restartDownloadCount", [](const PeskProject *j) { return QString::number(j->restartDownloadCount); }},
        {"bytes", [](const PeskProject *j) { return QString::number(j->uploadBytesTotal); }},
    };
    return readers;
}

} // namespace

class TestCfgReader : public QObject
{
    Q_OBJECT
private slots:
    // createDirsOnServerSignal carries a set of folder names and a job pointer. Both types must be
    // registered for a spy to record them and for value() to give them back.
    void initTestCase()
    {
        qRegisterMetaType<QSet<QString>>();
        qRegisterMetaType<PeskProject *>();
    }
    void readsFixture_data();
    void readsFixture();
    void loneCarriageReturnIsNoLineEnd();
    void prioSaturates_data();
    void prioSaturates();
    void restartLineRestartsOncePerRun();
    void oversizedCfgCountsAsUnreadable();
    void liveListWithNulKeepsBothEntries();
    void missingCfg();
    void liveMerge();
    void liveMergeKeepsListWhenCfgCannotBeWritten();
    void dataCentre_data();
    void dataCentre();
    void jobFileNames_data();
    void jobFileNames();
};

void TestCfgReader::readsFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("crlf");
    // The two switches cut a read short in different ways: inspectOnly still returns the file
    // records but leaves the byte total and the folder request out, while headerOnly returns no
    // records at all.
    QTest::addColumn<bool>("inspectOnly");
    QTest::addColumn<bool>("headerOnly");
    QTest::addColumn<bool>("restartedUpload");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<bool>("createDirs");
    QTest::addColumn<QStringList>("fields");   // name=value, read after the call
    QTest::addColumn<QString>("appended");     // what the read itself appended to the .cfg

    const QStringList none;
    // The later of two autostart lines decides, here and in the next row. Neither read may append
    // anything to the .cfg, hence the empty last column.
    QTest::newRow("autostart on then off: off, unchecked, file unchanged")
        << "autostart-on-off.cfg" << false << true << true << false << none << none << false
        << QStringList{"autostart=0", "autostartChecked=0", "uploaded=0"} << QString();
    QTest::newRow("autostart off then 10 counts as on")
        << "autostart-off-on.cfg" << true << true << true << false << none << none << false
        << QStringList{"autostart=1", "autostartChecked=1"} << QString();
    // The value 2 is a third state: the job no longer waits to autostart, its menu entry stays
    // checked and it counts as uploaded. With a restarted upload, as in the next row, the uploaded
    // mark is withheld.
    QTest::newRow("autostart=2: submitted, uploaded, the entry's mark left")
        << "autostart-submitted.cfg" << false << true << true << false << none << none << false
        << QStringList{"autostart=0", "autostartChecked=1", "uploaded=1"} << QString();
    QTest::newRow("autostart=2 of a restarted upload: not uploaded")
        << "autostart-submitted.cfg" << false << true << true << true << none << none << false
        << QStringList{"autostart=0", "uploaded=0"} << QString();
    QTest::newRow("uploadfinished")
        << "uploadfinished.cfg" << false << true << true << false << none << none << false
        << QStringList{"uploaded=1"} << QString();
    QTest::newRow("uploadfinished of a restarted upload")
        << "uploadfinished.cfg" << true << true << true << true << none << none << false
        << QStringList{"uploaded=0"} << QString();
    // The restart is recorded by appending a line instead of editing the old one. That works
    // because the last line about the download wins, as the two false/downloaded rows further down
    // show.
    QTest::newRow("downloaded then restartDownload: the download restarts")
        << "downloaded-then-restart.cfg" << false << true << true << false << none << none << false
        << QStringList{"downloaded=0", "downloadRecorded=0", "checkForFiles=1"} << "\r\ndownloaded=false\r\n";
    QTest::newRow("restartDownload then cancelled: no restart")
        << "restart-then-cancelled.cfg" << true << true << true << false << none << none << false
        << QStringList{"downloaded=1", "downloadRecorded=1", "checkForFiles=0"} << QString();
    QTest::newRow("downloaded, then restarted: not downloaded, no restart asked")
        << "downloaded-then-false.cfg" << false << true << true << false << none << none << false
        << QStringList{"downloaded=0", "downloadRecorded=0", "checkForFiles=1"} << QString();
    QTest::newRow("restarted, then downloaded again: the last line wins")
        << "false-then-downloaded.cfg" << true << true << true << false << none << none << false
        << QStringList{"downloaded=1", "downloadRecorded=1", "checkForFiles=0"} << QString();
    // The stored priority is the number in the file plus 49, so 52 stands for prio=3 and 56 for
    // prio=7. This row and the next read the same file, and only the header read takes the value
    // that follows [files].
    QTest::newRow("prio after [files] ignored in a full read")
        << "prio-in-files.cfg" << false << false << false << false << QStringList{"tex/a.jpg||10"}
        << QStringList{"tex"} << true << QStringList{"prio=52", "bytes=10"} << QString();
    QTest::newRow("prio after [files] honoured in a header read")
        << "prio-in-files.cfg" << false << true << true << false << none << none << false
        << QStringList{"prio=56", "bytes=0"} << QString();
    // The total is the sum of the entry sizes, 10 + 20 = 30, and the folder both entries share is
    // requested once.
    QTest::newRow("two entries, full read")
        << "two-entries.cfg" << false << false << false << false
        << QStringList{"tex/a.jpg||10", "tex/b.jpg||20"} << QStringList{"tex"} << true
        << QStringList{"bytes=30"} << QString();
    QTest::newRow("two entries, CRLF")
        << "two-entries.cfg" << true << false << false << false
        << QStringList{"tex/a.jpg||10", "tex/b.jpg||20"} << QStringList{"tex"} << true
        << QStringList{"bytes=30"} << QString();
    QTest::newRow("two entries, inspect only: no total, no folders")
        << "two-entries.cfg" << false << true << false << false
        << QStringList{"tex/a.jpg||10", "tex/b.jpg||20"} << none << false << QStringList{"bytes=0"} << QString();
    // Entries with the same path are kept apart and each is counted: 10 + 20 + 5 = 35. Only the
    // first has a local path, and it must not carry over to the two after it.
    QTest::newRow("an entry without pathlocal does not take the previous one's")
        << "pathlocal-per-entry.cfg" << false << false << false << false
        << QStringList{"tex/a.jpg|/Users/anna/maps/a.jpg|10", "tex/b.jpg||20", "tex/b.jpg||5"}
        << QStringList{"tex"} << true << QStringList{"bytes=35"} << QString();
    QTest::newRow("pathlocal per entry, CRLF")
        << "pathlocal-per-entry.cfg" << true << false << false << false
        << QStringList{"tex/a.jpg|/Users/anna/maps/a.jpg|10", "tex/b.jpg||20", "tex/b.jpg||5"}
        << QStringList{"tex"} << true << QStringList{"bytes=35"} << QString();
    // The folder request holds an entry's whole parent path, "shots/x", and no separate item for
    // "shots".
    QTest::newRow("[checksum] ends the entries")
        << "checksum-ends-files.cfg" << false << false << false << false << QStringList{"shots/x/a.exr||1"}
        << QStringList{"shots/x"} << true << QStringList{"bytes=1"} << QString();
    // Two dots inside a name, as in "shot..v2", are no step to the parent folder, so that entry
    // stays. Refused entries add nothing to the total: 5 + 7 = 12.
    QTest::newRow("entries that leave the user folder are refused")
        << "hostile-entries.cfg" << false << false << false << false
        << QStringList{"shot..v2/a.jpg||5", "tex/ok.jpg||7"} << QStringList{"shot..v2", "tex"} << true
        << QStringList{"bytes=12"} << QString();
    // The blank at the end of downloadDir is part of the value and must survive the read; trimming
    // the line would point the download at another folder.
    QTest::newRow("header keys")
        << "header-keys.cfg" << false << false << false << false << none << none << false
        << QStringList{"teamid=12", "serverNumber=2", "serverNumberUpload=2", "downloadDir=/Users/anna/out dir ",
                       "jobLocalId=1b4e28ba-2fa1-11d2-883f-0016d3cca427/1", "renderComplete=1", "linkCreated=1",
                       "dirsCreated=1", "downloadFinishedSent=1", "restartDownloadCount=3"}
        << QString();
    QTest::newRow("header keys, CRLF")
        << "header-keys.cfg" << true << true << true << false << none << none << false
        << QStringList{"teamid=12", "downloadDir=/Users/anna/out dir ", "restartDownloadCount=3"} << QString();
    // A header read of ASCII text takes its lines where they lie; the same fields.
    for (const bool crlf : {false, true}) {
        // Four rows, both line ends with both kinds of read, all expecting the same fields. A
        // difference between them would mean that the header read and the full read parse lines
        // differently.
        for (const bool headerOnly : {false, true}) {
            QTest::addRow("header keys, ASCII, %s, %s", crlf ? "CRLF" : "LF", headerOnly ? "header read" : "full read")
                << "header-keys-ascii.cfg" << crlf << true << headerOnly << false << none << none << false
                << QStringList{"teamid=12", "serverNumber=2", "serverNumberUpload=2",
                               "downloadDir=/Users/anna/out dir ", "jobLocalId=1b4e28ba-2fa1-11d2-883f-0016d3cca427/1",
                               "renderComplete=1", "linkCreated=1", "dirsCreated=1", "downloadFinishedSent=1",
                               "restartDownloadCount=3"}
                << QString();
        }
    }
    QTest::newRow("a NUL in a header read hides nothing that follows")
        << "nul-after-first-entry.cfg" << false << true << true << false << none << none << false
        << QStringList{"uploaded=1", "autostart=0"} << QString();
    // Both entries come back although a NUL stands between them, so the text must not be handled
    // as a C string that ends there. No folder request is expected in this row, even though it is
    // a full read.
    QTest::newRow("a NUL after the first entry hides nothing that follows")
        << "nul-after-first-entry.cfg" << false << false << false << false
        << QStringList{"tex/a.jpg||10", "tex/b.jpg||20"} << none << false
        << QStringList{"uploaded=1", "autostart=0"} << QString();
    // A request with an empty set differs from no request: the signal is still sent once and
    // createDirsRequested is still set.
    QTest::newRow("no entries: the folder request still goes, empty")
        << "no-entries.cfg" << false << false << false << false << none << none << true
        << QStringList{"bytes=0"} << QString();
}

// Writes the fixture as the job's .cfg, reads it once with the row's switches, then checks what
// came back by four routes: the returned records, the folder signal, the job's fields and the text
// added to the file.
void TestCfgReader::readsFixture()
{
    QFETCH(QString, file);
    QFETCH(bool, crlf);
    QFETCH(bool, inspectOnly);
    QFETCH(bool, headerOnly);
    QFETCH(bool, restartedUpload);
    QFETCH(QStringList, records);
    QFETCH(QStringList, folders);
    QFETCH(bool, createDirs);
    QFETCH(QStringList, fields);
    QFETCH(QString, appended);

    LinkSettings f;
    QByteArray content = fixture(file);
    QVERIFY(!content.isEmpty());
    if (crlf)
        content.replace("\n", "\r\n");
    QVERIFY(f.writeCfg(kJob, content));
    PeskProject *job = f.addJob(kJob);
    // Must be set before the read, since the reader looks at it when it decides whether a finished
    // upload counts as uploaded.
    job->isRestartUpload = restartedUpload;

    CfgReader reader(&f.settings);
    QSignalSpy dirs(&reader, &CfgReader::createDirsOnServerSignal);
    const QList<UploadFile> result = reader.readPathsFromCfg(job, inspectOnly, headerOnly);

    QCOMPARE(describe(result), records);
    QCOMPARE(dirs.size(), createDirs ? 1 : 0);
    if (createDirs) {
        // A QSet has no fixed order, so the names are sorted before the comparison; the expected
        // folder lists have to be in sorted order too.
        QStringList sent = dirs.at(0).at(0).value<QSet<QString>>().values();
        sent.sort();
        QCOMPARE(sent, folders);
        QCOMPARE(dirs.at(0).at(1).value<PeskProject *>(), job);
        QVERIFY(job->createDirsRequested);
    }
    QVERIFY(job->isLocal);
    QVERIFY(job->cfgRead);
    for (const QString &field : fields) {
        const QString name = field.section(QLatin1Char('='), 0, 0);
        // Stops at a misspelt field name. Without this check the map would return an empty
        // std::function, and calling that throws.
        QVERIFY2(fieldReaders().contains(name), qPrintable(name));
        QCOMPARE(name + QLatin1Char('=') + fieldReaders().value(name)(job), field);
    }
    // Skips as many bytes as the test wrote itself, after the change to CRLF, so what remains is
    // just what the read added at the end.
    QCOMPARE(QString::fromUtf8(f.cfg(kJob).mid(content.size())), appended);
}

// The lone \r does not split the first line, so teamid gets the text "5\rserverNumber=2", which is
// no number and reads as 0, and serverNumber keeps its 1. The \r\n after prio=4 is a line end and
// leaves no trace: 4 + 49 = 53.
void TestCfgReader::loneCarriageReturnIsNoLineEnd()
{
    LinkSettings f;
    QVERIFY(f.writeCfg(kJob, "teamid=5\rserverNumber=2\nprio=4\r\n"));
    PeskProject *job = f.addJob(kJob);
    CfgReader(&f.settings).readPathsFromCfg(job, true, true);
    QCOMPARE(job->teamid, 0);
    QCOMPARE(job->serverNumber, 1);
    QCOMPARE(job->prio, 53);
}

void TestCfgReader::prioSaturates_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("prio");
    QTest::addColumn<bool>("logged");
    // 49 is added to the number read, so 1 becomes 50, and a text that is no int counts as 0 and
    // becomes 49. Only a sum that had to be capped is logged.
    QTest::newRow("1 gives the default") << QByteArray("prio=1") << 50 << false;
    QTest::newRow("the int limit stays there") << QByteArray("prio=2147483647") << 2147483647 << true;
    // 2147483600 + 49 would be 2147483649, two more than an int can hold, so the sum is capped
    // instead of wrapping round to a negative priority.
    QTest::newRow("49 below the limit stays there") << QByteArray("prio=2147483600") << 2147483647 << true;
    // The low end needs no cap, because adding 49 moves away from the limit: -2147483648 + 49 =
    // -2147483599.
    QTest::newRow("the lowest int") << QByteArray("prio=-2147483648") << -2147483599 << false;
    QTest::newRow("too large for an int reads 0") << QByteArray("prio=99999999999") << 49 << false;
    QTest::newRow("no number reads 0") << QByteArray("prio=high") << 49 << false;
    // Digits are read as QString::toInt reads them, however they are written.
    for (const char *value : {"007", "999999999", "1000000000", "+3", "-0", "3 ", " 3", "3x", "", "0x10", "٣"}) {
        // The expected value is worked out with toInt itself, so the reader may parse digits its
        // own way but has to agree: "007" gives 7 + 49 = 56, "3x" gives 0 + 49 = 49.
        const QString text = QString::fromUtf8(value);
        QTest::addRow("as toInt: \"%s\"", value)
            << (QByteArray("prio=") + value) << text.toInt() + 49 << false;
    }
}

void TestCfgReader::prioSaturates()
{
    QFETCH(QByteArray, line);
    QFETCH(int, prio);
    QFETCH(bool, logged);
    LinkSettings f;
    QVERIFY(f.writeCfg(kJob, line + "\n"));
    PeskProject *job = f.addJob(kJob);
    CfgReader(&f.settings).readPathsFromCfg(job, true, true);
    QCOMPARE(job->prio, prio);
    QCOMPARE(logOf(f).contains(QLatin1String("prio too large")), logged);
}

// Every restart appends lines and asks the server again: a line that stays in the file
// restarts once per run, however often the file is read, and again in the next run.
void TestCfgReader::restartLineRestartsOncePerRun()
{
    LinkSettings f;
    const QByteArray content = fixture(QStringLiteral("downloaded-then-restart.cfg"));
    QVERIFY(f.writeCfg(kJob, content));
    f.settings.firstRunDone = true; // restarts ask for a sync
    PeskProject *job = f.addJob(kJob);
    QSignalSpy syncs(&f.settings, SIGNAL(syncSignal()));
    CfgReader reader(&f.settings);
    // The first read restarts the download and appends the line. The other four still meet the
    // restart line but must neither append nor ask for a sync again.
    for (int read = 0; read < 5; ++read)
        reader.readPathsFromCfg(job, true, true);
    QCOMPARE(QString::fromUtf8(f.cfg(kJob).mid(content.size())), QStringLiteral("\r\ndownloaded=false\r\n"));
    QCOMPARE(syncs.size(), 1);
    QVERIFY(!job->isDownloaded);

    // A new run knows the line again.
    PeskProject next(&f.settings, kJob, QString());
    // The reader is the same one as before and only the job object is new, so the mark that a
    // restart was done lives with the job. The downloaded=false line appended earlier does not
    // hold back the new restart.
    reader.readPathsFromCfg(&next, true, true);
    reader.readPathsFromCfg(&next, true, true);
    QCOMPARE(syncs.size(), 2);
}

// One byte over the limit is enough for every way into the file to refuse it: full read, header
// read, data-centre choice, entry list and both kinds of write.
void TestCfgReader::oversizedCfgCountsAsUnreadable()
{
    LinkSettings f;
    QVERIFY(f.writeCfg(kJob, "uploadfinished=true\nteamid=7\n[files]\npath0=tex/a.jpg\npathsize0=1\n"));
    QFile file(f.userFilePath(kJob + ".cfg"));
    // Sparse: the test needs the size, not the memory.
    QVERIFY(file.resize(PeskProject::maxCfgBytes + 1));
    const qint64 size = file.size();
    PeskProject *job = f.addJob(kJob);
    // Set by hand so that the check below shows the refused read clearing it, just as for a .cfg
    // that does not exist.
    job->isLocal = true;

    CfgReader reader(&f.settings);
    QSignalSpy dirs(&reader, &CfgReader::createDirsOnServerSignal);
    QVERIFY(reader.readPathsFromCfg(job, false, false).isEmpty());
    reader.readPathsFromCfg(job, true, true);
    QVERIFY(!job->isLocal);
    QVERIFY(!job->isUploaded);
    QCOMPARE(job->teamid, 0);
    QCOMPARE(dirs.size(), 0);
    // An empty list entry matches every value, so these lists rule nothing out themselves; the
    // answer still has to be 1 for a file that is not read.
    f.settings.uploadToDc2Programs = QStringList{QString()};
    f.settings.uploadToDc2Renderers = QStringList{QString()};
    QCOMPARE(reader.getServerNumberUpload(kJob), 1);
    QList<UploadFile> entries;
    QVERIFY(!CfgReader::fileEntries(&f.settings, kJob, &entries));
    // Nothing is appended to it either.
    QVERIFY(!job->appendToCfgFile(QStringLiteral("downloaded=false")));
    job->setRestartDownloadCount(3);
    // A new QFileInfo asks the disk again, so this sees the size after both write attempts. It
    // must be unchanged, which shows that the restart count was not written either.
    QCOMPARE(QFileInfo(file).size(), size);
    // One line names it, however often it is met.
    QCOMPARE(logOf(f).count(QStringLiteral("file refused, larger than any job description: ")
                               + f.userFilePath(kJob + ".cfg")),
             1);
}

void TestCfgReader::liveListWithNulKeepsBothEntries()
{
    LinkSettings f;
    const QString root = f.folder.filePath("host");
    // The two files get different lengths because the records take their sizes from the disk: "a"
    // gives 1 and "bb" gives 2.
    QVERIFY(f.folder.writeFile("host/render/a.exr", "a"));
    QVERIFY(f.folder.writeFile("host/render/b.exr", "bb"));
    // The list needs absolute paths, and the test folder's place is known only at run time, so the
    // fixture holds @ROOT@ to be filled in here.
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_livefiles.txt",
                               fixture("livefiles-nul.txt").replace("@ROOT@", root.toUtf8())));
    PeskProject *job = f.addJob(QStringLiteral("liveUploadJob"));
    job->isLiveUploadJob = true;
    const QList<UploadFile> files = CfgReader(&f.settings).readPathsFromCfg(job, true, false);
    QCOMPARE(describe(files), (QStringList{"live/a.exr|" + root + "/render/a.exr|1",
                                           "live/b.exr|" + root + "/render/b.exr|2"}));
    // The list is merged and removed even by a read that only inspects, which is worth knowing
    // before calling one on the live job.
    QVERIFY(!QFile::exists(f.settings.localProjectsFolder + "/orvex_qzlm_livefiles.txt"));
}

void TestCfgReader::missingCfg()
{
    LinkSettings f;
    PeskProject *job = f.addJob(kJob);
    job->isLocal = true;
    CfgReader reader(&f.settings);
    QSignalSpy dirs(&reader, &CfgReader::createDirsOnServerSignal);
    QVERIFY(reader.readPathsFromCfg(job, false, false).isEmpty());
    QVERIFY(!job->isLocal);
    // Unlike after a successful read, cfgRead stays false, so a missing file can be told from one
    // that was read and held nothing. No folder request goes out either.
    QVERIFY(!job->cfgRead);
    QCOMPARE(dirs.size(), 0);

    // A name from the server that leaves the folder reads nothing, not even a file there.
    QVERIFY(QDir().mkpath(f.userFolder() + "/sub"));
    QVERIFY(f.writeCfg("x", "teamid=9\n"));
    PeskProject *escaping = f.addJob(QStringLiteral("sub/../x"));
    reader.readPathsFromCfg(escaping, true, true);
    QCOMPARE(escaping->teamid, 0);
    QVERIFY(!escaping->isLocal);
}

// The server's list of live files is merged into an older .cfg, the result is compared byte for
// byte with the expected file, and the list must then be gone so that the same entries are not
// added twice.
void TestCfgReader::liveMerge()
{
    LinkSettings f;
    const QString root = f.folder.filePath("host");
    // The text is exactly 11 bytes long, which is the size expected for this entry and, as the
    // other two count 0, also the job's total.
    QVERIFY(f.folder.writeFile("host/render/b.exr", "eleven byte"));
    QVERIFY(f.folder.writeFile("host/render/c d.exr", "x"));
    const QString list = f.settings.localProjectsFolder + "/orvex_qzlm_livefiles.txt";
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_livefiles.txt", fixture("livefiles.txt").replace("@ROOT@", root.toUtf8())));
    QVERIFY(f.writeCfg("liveUploadJob", fixture("live-old.cfg")));
    PeskProject *job = f.addJob(QStringLiteral("liveUploadJob"));
    job->isLiveUploadJob = true;

    CfgReader reader(&f.settings);
    QSignalSpy dirs(&reader, &CfgReader::createDirsOnServerSignal);
    const QList<UploadFile> files = reader.readPathsFromCfg(job, false, false);

    const QByteArray expected = fixture("livefiles-merged.cfg").replace("@ROOT@", root.toUtf8());
    QCOMPARE(f.cfg("liveUploadJob"), expected);
    QVERIFY(!QFile::exists(list));
    // A listed file that does not exist on disk keeps its entry, with size 0, and does not make
    // the merge fail.
    QCOMPARE(describe(files),
             (QStringList{"live/shots/b.exr|" + root + "/render/b.exr|11", "live/c d.exr|" + root + "/render/c d.exr|0",
                          "live/missing.exr|" + root + "/render/missing.exr|0"}));
    QCOMPARE(job->uploadBytesTotal, qint64(11));
    QCOMPARE(dirs.size(), 1);

    // Merged once: the next read finds no list and leaves the file as it is.
    reader.readPathsFromCfg(job, true, false);
    QCOMPARE(f.cfg("liveUploadJob"), expected);
}

// The list may be removed only after its entries are stored in the .cfg. If that write fails, the
// list is the only place that still names the files, so it must stay as it was, byte for byte.
void TestCfgReader::liveMergeKeepsListWhenCfgCannotBeWritten()
{
    LinkSettings f;
    const QByteArray listContent = "/nowhere/a.exr|/live\n";
    QVERIFY(f.folder.writeFile("projects/orvex_qzlm_livefiles.txt", listContent));
    // A folder where the .cfg should be: nothing can replace it.
    QVERIFY(QDir().mkpath(f.userFilePath("liveUploadJob.cfg")));
    PeskProject *job = f.addJob(QStringLiteral("liveUploadJob"));
    job->isLiveUploadJob = true;
    CfgReader(&f.settings).readPathsFromCfg(job, false, false);
    QCOMPARE(f.folder.readFile("projects/orvex_qzlm_livefiles.txt"), listContent);
    QVERIFY(QFileInfo(f.userFilePath("liveUploadJob.cfg")).isDir());
}

// Data centre 2 needs a matching program line and a matching renderer line, or the switch that
// sends everything there; all other cases give 1.
void TestCfgReader::dataCentre_data()
{
    QTest::addColumn<bool>("allToDc2");
    QTest::addColumn<QString>("programs");  // the login answer's text; empty: never set
    QTest::addColumn<QString>("renderers");
    QTest::addColumn<QByteArray>("cfg");     // empty: no .cfg
    QTest::addColumn<int>("dataCentre");
    QTest::newRow("everything to 2, no cfg") << true << "" << "" << QByteArray() << 2;
    QTest::newRow("no lists") << false << "" << "" << QByteArray("program=Maya\nrenderer=RedshiftGPU\n") << 1;
    // A list entry matches when it occurs anywhere in the value, in any case: "maya" fits "Maya"
    // and "redshift" fits "RedshiftGPU".
    QTest::newRow("program and renderer listed")
        << false << "maya" << "redshift" << QByteArray("program=Maya\nrenderer=RedshiftGPU\n") << 2;
    QTest::newRow("program and renderer listed, CRLF")
        << false << "max;maya" << "vray;redshift" << QByteArray("renderer=RedshiftGPU\r\nprogram=MAYA\r\n") << 2;
    QTest::newRow("renderer not listed") << false << "maya" << "redshift" << QByteArray("program=Maya\nrenderer=arnold\n") << 1;
    QTest::newRow("program not listed") << false << "maya" << "redshift" << QByteArray("program=max\nrenderer=redshift\n") << 1;
    // "max;" splits into "max" and an empty text. The empty text is contained in every value, so
    // MAYA matches although it is not listed.
    QTest::newRow("an empty list entry matches every value")
        << false << "max;" << "vray" << QByteArray("program=MAYA\nrenderer=V-Ray vray5\n") << 2;
    // A renderer line that does not match is no final answer: arnold comes first, but the later
    // redshift line still gives 2.
    QTest::newRow("any matching line counts")
        << false << "maya" << "redshift" << QByteArray("renderer=arnold\nprogram=Maya\nrenderer=redshift\n") << 2;
    // Case is ignored in values but not in keys, so "Program=" and "RENDERER=" are not found and
    // the answer falls back to 1.
    QTest::newRow("the key's case counts")
        << false << "maya" << "redshift" << QByteArray("Program=Maya\nRENDERER=redshift\n") << 1;
    QTest::newRow("leading blank: no key") << false << "maya" << "redshift" << QByteArray(" program=Maya\nrenderer=redshift\n") << 1;
    QTest::newRow("no cfg") << false << "maya" << "redshift" << QByteArray() << 1;
}

void TestCfgReader::dataCentre()
{
    QFETCH(bool, allToDc2);
    QFETCH(QString, programs);
    QFETCH(QString, renderers);
    QFETCH(QByteArray, cfg);
    QFETCH(int, dataCentre);
    LinkSettings f;
    f.settings.uploadAllToDc2 = allToDc2;
    // The setter is called only for rows with text, because a list never set matches nothing,
    // whereas a list with an empty entry matches everything.
    if (!programs.isEmpty())
        f.settings.setUploadToDc2Programs(programs);
    if (!renderers.isEmpty())
        f.settings.setUploadToDc2Renderers(renderers);
    if (!cfg.isEmpty())
        QVERIFY(f.writeCfg(kJob, cfg));
    QCOMPARE(CfgReader(&f.settings).getServerNumberUpload(kJob), dataCentre);
}

// The name is the file name without its last four characters, and only when those are exactly
// ".cfg"; anything else gives an empty name, meaning that the file belongs to no job.
void TestCfgReader::jobFileNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("job");
    QTest::newRow("job file") << "shot.max.cfg" << "shot.max";
    QTest::newRow("dots inside") << "shot..v2.max.cfg" << "shot..v2.max";
    // Ends in "cfg" without the dot: not a job's file (it would lose four characters).
    QTest::newRow("no dot") << "notes_cfg" << "";
    QTest::newRow("suffix only in part") << "shot.maxcfg" << "";
    // The suffix is compared with its case, so an upper-case one is refused here even on a file
    // system that ignores case.
    QTest::newRow("upper case") << "shot.max.CFG" << "";
    QTest::newRow("other file") << "shot.max.jpg" << "";
}

void TestCfgReader::jobFileNames()
{
    QFETCH(QString, file);
    QFETCH(QString, job);
    QCOMPARE(CfgReader::jobNameFromFile(file), job);
}

QTEST_MAIN(TestCfgReader)
#include "tst_cfgreader.moc"

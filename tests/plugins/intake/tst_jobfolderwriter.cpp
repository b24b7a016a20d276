// The job folder writer on its own: job-name cleaning, the output-name rule, the
// download folder, the copies into tex, the description with its sections, line ends
// and checksum, and each failure leaving no job behind.
#include <QtTest>

#include "intaketestsupport.h"
#include "jobfolderwriter.h"

#include <QCryptographicHash>

#include <sys/stat.h>

namespace {

// A user folder for anna and a writer working on it. The base is built first, so userFolder() can
// already be asked when the writer is made. The writer gathers entries until writeJob() lists
// them, so each test starts with a fixture of its own.
struct WriterFixture : SettingsFixture
{
    WriterFixture()
        : SettingsFixture(QStringLiteral("anna"))
        , writer(userFolder())
    {
    }
    QString tex(const QString &name) const { return userFilePath(QStringLiteral("tex/") + name); }
    // Puts a source file into src, outside the user folder, so that it does not show up in
    // userFiles() and a copy in tex can be told from its source.
    QString source(const QString &name, const QByteArray &content)
    {
        const QString path = folder.filePath(QStringLiteral("src/") + name);
        writeFile(path, content);
        return path;
    }
    // Nothing but tex (and what it holds) in the user folder.
    QStringList userFiles() const
    {
        // Hidden entries are included so that a leftover with a leading dot is noticed too, and
        // sorting by name makes the list comparable.
        return QDir(userFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    JobFolderWriter writer;
};

// The shortest region used here. writeJob() takes the region as ready lines, so these tests do not
// depend on what regionLines() gives.
const QStringList kRegion{"[region]", "user=anna"};

} // namespace

class TestJobFolderWriter : public QObject
{
    Q_OBJECT
private slots:
    void jobNames_data();
    void jobNames();
    void outputNames_data();
    void outputNames();
    void outputFromImagePath_data();
    void outputFromImagePath();
    void regionOrder();
    void description_data();
    void description();
    void replacesAnEarlierDescription();
    void writeFailuresLeaveNoJob_data();
    void writeFailuresLeaveNoJob();
    void noUserFolder();
    void texFolder();
    void jobCopies();
    void copiesAnotherJobLists();
    void sharedFiles();
    void sourcesThatAreNoFiles_data();
    void sourcesThatAreNoFiles();
    void refreshMarker();
};

void TestJobFolderWriter::jobNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cleaned");
    // Each character that is not allowed becomes one underscore, and neighbours are not merged:
    // the blank and the bracket before the 2 give two.
    QTest::newRow("spaces and brackets") << "my scene (2).mxp" << "my_scene__2_.mxp";
    QTest::newRow("inner dot kept") << "a.b.mxp" << "a.b.mxp";
    QTest::newRow("allowed marks") << "Shot_01-v2.mxp" << "Shot_01-v2.mxp";
    // The umlaut is two bytes in UTF-8 but one character, hence one underscore. The slash is
    // replaced as well, so a cleaned name cannot lead into another folder.
    QTest::newRow("umlaut and slash") << QString::fromUtf8("Über/x.mxp") << "_ber_x.mxp";
    QTest::newRow("line break") << "a\nb.mxp" << "a_b.mxp";
}

void TestJobFolderWriter::jobNames()
{
    QFETCH(QString, name);
    QFETCH(QString, cleaned);
    QCOMPARE(JobFolderWriter::cleanJobName(name), cleaned);
}

void TestJobFolderWriter::outputNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("single");   // the nine image extensions
    QTest::addColumn<bool>("sequence"); // and ".exr"
    // The shortest valid name: one character before a four-character extension. The next row lacks
    // that character and is refused.
    QTest::newRow("five characters") << "x.jpg" << true << true;
    QTest::newRow("extension alone") << ".jpg" << false << false;
    // Extensions are compared with their letter case, so JPG is not taken for jpg.
    QTest::newRow("upper-case extension") << "render.JPG" << false << false;
    QTest::newRow("long extension") << "render.jpeg" << false << false;
    QTest::newRow("hash") << "ren#der.png" << false << false;
    QTest::newRow("no dot") << "renderpng" << false << false;
    QTest::newRow("space and brackets") << "my render (1).png" << true << true;
    QTest::newRow("plus and inner dots") << "a+b.v2_final-1.tga" << true << true;
    QTest::newRow("every image type") << "a.bmp" << true << true;
    QTest::newRow("jpeg 2000") << "shot.jp2" << true << true;
    // The allowed extensions are handed in by the caller, so one name can be refused for a single
    // image and accepted for a sequence.
    QTest::newRow("exr only for sequences") << "shot.exr" << false << true;
    QTest::newRow("umlaut") << QString::fromUtf8("bild_ü.png") << false << false;
    QTest::newRow("backslash path") << "C:\\renders\\shot.png" << false << false;
}

void TestJobFolderWriter::outputNames()
{
    QFETCH(QString, name);
    QFETCH(bool, single);
    QFETCH(bool, sequence);
    const QStringList images = JobFolderWriter::imageExtensions();
    // Pins the length of the list, so that adding or dropping an extension is noticed here.
    QCOMPARE(images.size(), 9);
    QCOMPARE(JobFolderWriter::isValidOutputName(name, images), single);
    QCOMPARE(JobFolderWriter::isValidOutputName(name, images + QStringList{".exr"}), sequence);
}

void TestJobFolderWriter::outputFromImagePath_data()
{
    QTest::addColumn<QString>("imagePath"); // "<F>" is an existing folder
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("downloadPath");
    QTest::newRow("existing folder") << "<F>/shot.png" << "shot.png" << "<F>";
    QTest::newRow("missing folder") << "<F>/gone/shot.png" << "shot.png" << "";
    // Name and folder are judged separately: the refused name falls back to out.jpg, while the
    // existing folder is still used.
    QTest::newRow("refused name keeps the folder") << "<F>/shot.JPG" << "out.jpg" << "<F>";
    // The backslash is no separator here, so the whole text counts as the file name. That name is
    // refused, and no folder is left to take from it.
    QTest::newRow("written on Windows") << "C:\\renders\\shot.png" << "out.jpg" << "";
    // The client's working folder is nobody's choice of download folder.
    QTest::newRow("relative") << "shot.png" << "shot.png" << "";
    QTest::newRow("relative in a folder") << "." << "out.jpg" << "";
    QTest::newRow("empty") << "" << "out.jpg" << "";
}

void TestJobFolderWriter::outputFromImagePath()
{
    QFETCH(QString, imagePath);
    QFETCH(QString, output);
    QFETCH(QString, downloadPath);
    QTemporaryDir dir;
    // The placeholder is replaced in the input and in the expected folder alike, as the temporary
    // path is known only now.
    imagePath.replace("<F>", dir.path());
    downloadPath.replace("<F>", dir.path());
    QCOMPARE(JobFolderWriter::outputName(imagePath, JobFolderWriter::imageExtensions()), output);
    QCOMPARE(JobFolderWriter::downloadFolder(imagePath), downloadPath);
}

void TestJobFolderWriter::regionOrder()
{
    JobFolderWriter::Region region;
    region.user = "anna";
    region.program = "INDIGO";
    region.output = "anim.igi";
    // Extra lines have fixed places: these directly behind output, those of afterDownloadPath
    // directly behind downloadpath.
    region.afterOutput = QStringList{"indigoSequence=1"};
    region.downloadPath = "/out";
    region.afterDownloadPath = QStringList{"maxrp=9"};
    // Fields left unset still produce their lines, with undef as the value and 1 1 1 for the
    // frames, so a reader finds the same keys in each region.
    QCOMPARE(JobFolderWriter::regionLines(region),
             (QStringList{"[region]", "user=anna", "decimal=undef", "units=undef", "program=INDIGO",
                          "version=undef", "renderer=undef", "frames=1 1 1", "gamma=undef",
                          "gamma_bitmap_in=undef", "gamma_bitmap_out=undef", "field_order=undef", "OS=Mac",
                          "Bits=undef", "output=anim.igi", "indigoSequence=1", "downloadpath=/out", "maxrp=9"}));
}

void TestJobFolderWriter::description_data()
{
    QTest::addColumn<int>("blankLines");
    QTest::addColumn<QString>("between"); // what stands between the sections
    // The two flags are combined here and left out in the next row. The same text is then expected
    // before [files] and before [checksum].
    QTest::newRow("both") << int(JobFolderWriter::BlankBeforeFiles | JobFolderWriter::BlankBeforeChecksum) << "\n";
    QTest::newRow("none") << int(JobFolderWriter::NoBlankLines) << "";
}

void TestJobFolderWriter::description()
{
    QFETCH(int, blankLines);
    QFETCH(QString, between);
    WriterFixture f;
    // A job file over several hash blocks, not a multiple of the block size.
    QByteArray jobFile;
    // Ends a few digits past 24676 bytes, which lies between three blocks of 8192 (24576) and four
    // (32768). The running numbers make the blocks differ, so a block hashed twice or left out
    // would change the checksum.
    for (int i = 0; jobFile.size() < 3 * 8192 + 100; ++i)
        jobFile += QByteArray::number(i * 7919);
    QVERIFY(f.writer.prepareTexFolder());
    // A job copy is stored and listed under the name given, here shot.mxs for scene.mxs, while a
    // shared file keeps the name of its source.
    QVERIFY(f.writer.addJobCopy(f.source("scene.mxs", "scene"), "shot.mxs"));
    QVERIFY(f.writer.addSharedFile(f.source(QString::fromUtf8("bäume.png"), QByteArray(4097, 'b'))));
    QVERIFY(f.writer.writeJob("shot.mxp", jobFile, kRegion + QStringList{QString::fromUtf8("layername0=Kämera")},
                              blankLines));

    QCOMPARE(readFile(f.userFilePath("shot.mxp")), jobFile);
    // The description holds the MD5 as upper-case hex digits, while toHex() gives lower-case ones.
    const QByteArray md5 = QCryptographicHash::hash(jobFile, QCryptographicHash::Md5).toHex().toUpper();
    // Entries are numbered from 0 in the order they were added, and paths holds their count. The
    // sizes are those of the contents: 5 for "scene", 4097 for the texture.
    const QString expected = QString::fromUtf8("[region]\nuser=anna\nlayername0=Kämera\n") + between
        + QString::fromUtf8("[files]\npath0=tex/shot.mxs\npathsize0=5\npath1=tex/bäume.png\npathsize1=4097\npaths=2\n")
        + between + "[checksum]\ncheck=" + QString::fromLatin1(md5) + "\nscenesize=" + QString::number(jobFile.size())
        + "\n";
    const QByteArray cfg = f.cfg("shot.mxp");
    QCOMPARE(QString::fromUtf8(cfg), expected);
    // Checked on the raw bytes, because fromUtf8() drops a byte order mark and the comparison
    // above would not notice it.
    QVERIFY(!cfg.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!cfg.contains('\r'));
    QCOMPARE(f.userFiles(), (QStringList{"shot.mxp", "shot.mxp.cfg", "tex"}));

    qint64 size = 0;
    QByteArray digest;
    // Reads the finished file back from disk and has to arrive at the size and digest that the
    // description states.
    QVERIFY(JobFolderWriter::fingerprint(f.userFilePath("shot.mxp"), &size, &digest));
    QCOMPARE(size, qint64(jobFile.size()));
    QCOMPARE(digest, md5);
}

void TestJobFolderWriter::replacesAnEarlierDescription()
{
    WriterFixture f;
    // The old description has a key that the new one lacks. If layers=7 turned up afterwards, the
    // two would have been merged instead of replaced.
    QVERIFY(f.writeCfg("shot.mxp", "[region]\nuser=old\nlayers=7\n"));
    // A part file left by an earlier run must neither block the new description nor leak into it,
    // and it has to be gone at the end.
    QVERIFY(writeFile(f.userFilePath("shot.mxp.cfg.part"), "stale part"));
    QVERIFY(f.writer.prepareTexFolder());
    QVERIFY(f.writer.writeJob("shot.mxp", "1700000000", kRegion, JobFolderWriter::NoBlankLines));
    // A job without files still gets its [files] section, with paths=0. The job file "1700000000"
    // has ten characters, hence scenesize=10.
    QCOMPARE(f.cfg("shot.mxp"), QByteArray("[region]\nuser=anna\n[files]\npaths=0\n[checksum]\ncheck=")
                                    + QCryptographicHash::hash("1700000000", QCryptographicHash::Md5).toHex().toUpper()
                                    + "\nscenesize=10\n");
    QCOMPARE(f.userFiles(), (QStringList{"shot.mxp", "shot.mxp.cfg", "tex"}));
}

void TestJobFolderWriter::writeFailuresLeaveNoJob_data()
{
    QTest::addColumn<QString>("folder"); // a folder in the user folder under this name
    QTest::newRow("description path taken by a folder") << "shot.mxp.cfg";
    QTest::newRow("job file path taken by a folder") << "shot.mxp";
    QTest::newRow("temporary name taken by a folder") << "shot.mxp.cfg.part";
}

void TestJobFolderWriter::writeFailuresLeaveNoJob()
{
    QFETCH(QString, folder);
    WriterFixture f;
    // The inner folder keeps the blocking one from being empty, so it can be neither removed nor
    // replaced by a simple file operation.
    QVERIFY(QDir().mkpath(f.userFilePath(folder + "/inner")));
    QVERIFY(f.writer.prepareTexFolder());
    QVERIFY(!f.writer.writeJob("shot.mxp", "1700000000", kRegion, JobFolderWriter::NoBlankLines));
    QVERIFY(!f.writer.errorString().isEmpty());
    // Whichever of the three places is blocked, no file may remain under any of the names, since a
    // job file without its description would be half a job. isFile() leaves the blocking folder
    // itself out of account.
    for (const QString &name : {"shot.mxp", "shot.mxp.cfg", "shot.mxp.cfg.part"})
        QVERIFY2(!QFileInfo(f.userFilePath(name)).isFile(), qPrintable(name));
    // Cleaning up after the failure must not delete what was in the way.
    QVERIFY(QFileInfo(f.userFilePath(folder + "/inner")).isDir());
}

void TestJobFolderWriter::noUserFolder()
{
    WriterFixture f;
    // What PeskSettings::userFolder() gives for a user name that would leave the
    // projects folder.
    f.settings.username = "../eve";
    QCOMPARE(f.settings.userFolder(), QString());
    // A new writer is needed: the one in the fixture was made with anna's folder before the name
    // changed.
    JobFolderWriter writer(f.settings.userFolder());
    QVERIFY(!writer.prepareTexFolder());
    QVERIFY(!writer.addJobCopy(f.source("a.mxs", "a"), "a.mxs"));
    QVERIFY(!writer.addSharedFile(f.source("t.png", "t")));
    QVERIFY(!writer.writeJob("a.mxp", "1", kRegion, JobFolderWriter::NoBlankLines));
    // With an empty folder, a path built by joining could become a plain relative name and end up
    // in the working folder.
    QVERIFY(!QFile::exists("a.mxp"));
    QCOMPARE(QDir(f.settings.localProjectsFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"anna"});
    QVERIFY(QDir(f.userFolder()).isEmpty());
}

void TestJobFolderWriter::texFolder()
{
    WriterFixture f;
    QVERIFY(!QFileInfo::exists(f.userFilePath("tex")));
    QVERIFY(f.writer.prepareTexFolder());
    QVERIFY(QFileInfo(f.userFilePath("tex")).isDir());
    // A second call succeeds on the existing folder, so a caller need not check for it first.
    QVERIFY(f.writer.prepareTexFolder());

    // The user folder itself is never created.
    JobFolderWriter missing(f.userFolder() + "/nobody");
    // Only tex is created, not its parent: a missing user folder is a failure.
    QVERIFY(!missing.prepareTexFolder());
    QVERIFY(!QFileInfo::exists(f.userFolder() + "/nobody"));
    // A file in the way.
    QVERIFY(QDir().mkpath(f.settings.localProjectsFolder + "/bob"));
    QVERIFY(writeFile(f.settings.localProjectsFolder + "/bob/tex", "file"));
    JobFolderWriter blocked(f.settings.localProjectsFolder + "/bob");
    // A plain file named tex cannot be used as the folder, and the call reports this instead of
    // replacing it.
    QVERIFY(!blocked.prepareTexFolder());
}

void TestJobFolderWriter::jobCopies()
{
    WriterFixture f;
    QVERIFY(f.writer.prepareTexFolder());
    // A copy left by a failed attempt or a deleted job is replaced.
    QVERIFY(writeFile(f.tex("shot.mxs"), "stale scene of an earlier attempt"));
    // The new content is shorter than the stale one, so remains of the old file would show both in
    // the bytes and in the size of 5.
    QVERIFY(f.writer.addJobCopy(f.source("shot.mxs", "fixed"), "shot.mxs"));
    QCOMPARE(readFile(f.tex("shot.mxs")), QByteArray("fixed"));
    QCOMPARE(f.writer.entries().last().size, qint64(5));

    // A scene chosen inside tex under its own job name stays as it is.
    QVERIFY(writeFile(f.tex("own.mxs"), "own scene"));
    // Source and target are the same file here. Removing the target before copying would destroy
    // the scene itself.
    QVERIFY(f.writer.addJobCopy(f.tex("own.mxs"), "own.mxs"));
    QCOMPARE(readFile(f.tex("own.mxs")), QByteArray("own scene"));

    // A folder in the way of the copy.
    QVERIFY(QDir().mkpath(f.tex("dir.mxs/x")));
    QVERIFY(!f.writer.addJobCopy(f.source("dir.mxs", "d"), "dir.mxs"));
    // Names that are no file of tex.
    QVERIFY(!f.writer.addJobCopy(f.source("up.mxs", "u"), "../up.mxs"));
    QVERIFY(!QFile::exists(f.userFilePath("up.mxs")));
    // The refused calls leave no entry: only shot.mxs and own.mxs are listed.
    QCOMPARE(f.writer.entries().size(), 2);
}

void TestJobFolderWriter::copiesAnotherJobLists()
{
    WriterFixture f;
    QVERIFY(f.writer.prepareTexFolder());
    QVERIFY(writeFile(f.tex("held.mxs"), "other job's bytes"));
    // A hidden description, listing the name in other letter case, still counts.
    QVERIFY(writeFile(f.userFilePath(".other.mxp.cfg"), "[files]\npath0=tex/Held.mxs\npathsize0=17\npaths=1\n"));
    // The same name as the file in tex but other bytes. Replacing it would break the size and
    // content that the other job's description relies on.
    const QString differing = f.source("held.mxs", "new bytes");
    // The job is named by its description's file name without .cfg. The description alone is
    // enough; there is no job file beside it here.
    QCOMPARE(f.writer.jobHoldingOtherBytes(differing, "held.mxs"), QString(".other.mxp"));
    QVERIFY(!f.writer.addJobCopy(differing, "held.mxs"));
    // The error names the job that holds the file, so the user can tell which one is in the way.
    QVERIFY(f.writer.errorString().contains(".other.mxp"));
    QCOMPARE(readFile(f.tex("held.mxs")), QByteArray("other job's bytes"));

    // The same 17 bytes under another source name: only the content is compared with the copy in
    // tex, so both jobs can list it.
    const QString same = f.source("same.mxs", "other job's bytes");
    QVERIFY(f.writer.jobHoldingOtherBytes(same, "held.mxs").isEmpty());
    QVERIFY(f.writer.addJobCopy(same, "held.mxs"));
    QCOMPARE(f.writer.entries().last().size, qint64(17));
    // A copy the tool rewrites would change the other job's file even when equal.
    QVERIFY(!f.writer.addJobCopy(same, "held.mxs", JobFolderWriter::Rewritten));
    QCOMPARE(readFile(f.tex("held.mxs")), QByteArray("other job's bytes"));
    // Only the call with equal bytes added an entry; the two refused ones added none.
    QCOMPARE(f.writer.entries().size(), 1);
}

void TestJobFolderWriter::sharedFiles()
{
    WriterFixture f;
    QVERIFY(f.writer.prepareTexFolder());
    QVERIFY(f.writer.addSharedFile(f.source("new.png", QByteArray(300, 'n'))));
    QCOMPARE(readFile(f.tex("new.png")), QByteArray(300, 'n'));
    // The farm's texture folder is flat: a texture of that name is kept, and listed
    // with the size of the file that is uploaded.
    QVERIFY(writeFile(f.tex("kept.png"), QByteArray(10, 'k')));
    // Unlike a job copy, a shared file does not replace what is in tex: the 999 bytes of the
    // source are ignored, and the entry gets the 10 bytes of the kept file.
    QVERIFY(f.writer.addSharedFile(f.source("kept.png", QByteArray(999, 'x'))));
    QCOMPARE(readFile(f.tex("kept.png")), QByteArray(10, 'k'));
    // Two of the same name from different folders: the first one stays.
    QVERIFY(writeFile(f.folder.filePath("other/new.png"), "second"));
    // The second new.png is not copied but is still listed, with the 300 bytes of the first and
    // not the 6 of its own source.
    QVERIFY(f.writer.addSharedFile(f.folder.filePath("other/new.png")));
    QCOMPARE(readFile(f.tex("new.png")), QByteArray(300, 'n'));

    // Entries are not merged by name: new.png appears twice, so three calls give three entries.
    QCOMPARE(f.writer.entries().size(), 3);
    QCOMPARE(f.writer.entries().at(0).name, QStringLiteral("new.png"));
    QCOMPARE(f.writer.entries().at(0).size, qint64(300));
    QCOMPARE(f.writer.entries().at(1).name, QStringLiteral("kept.png"));
    QCOMPARE(f.writer.entries().at(1).size, qint64(10));
    QCOMPARE(f.writer.entries().at(2).size, qint64(300));

    // A folder of that name in tex is nothing to list.
    QVERIFY(QDir().mkpath(f.tex("taken.png")));
    // Keeping what exists applies to files only. A folder has no content to upload, so the call
    // fails and the list stays as it was.
    QVERIFY(!f.writer.addSharedFile(f.source("taken.png", "t")));
    QCOMPARE(f.writer.entries().size(), 3);
}

void TestJobFolderWriter::sourcesThatAreNoFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a folder") << "link";
    // Opening a FIFO for reading waits until something writes to it, so the kind of the source has
    // to be known before it is opened, or the call would hang.
    QTest::newRow("fifo") << "fifo";
}

void TestJobFolderWriter::sourcesThatAreNoFiles()
{
    QFETCH(QString, kind);
    WriterFixture f;
    const QString path = f.folder.filePath("src/wood.png");
    // Makes only the parent folder. For "missing" nothing more is created, and the other kinds put
    // their entry at path.
    QDir().mkpath(f.folder.filePath("src"));
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    if (kind == "link") {
        QVERIFY(QDir().mkpath(f.folder.filePath("somewhere")));
        QVERIFY(QFile::link(f.folder.filePath("somewhere"), path));
    }
    // mkfifo() takes the path as bytes, hence encodeName(). It returns 0 when the FIFO was made.
    if (kind == "fifo")
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QVERIFY(f.writer.prepareTexFolder());
    // Both ways of adding have to refuse the source, and neither may leave an entry or an empty
    // file in tex.
    QVERIFY(!f.writer.addSharedFile(path));
    QVERIFY(!f.writer.addJobCopy(path, "wood.mxs"));
    QVERIFY(f.writer.entries().isEmpty());
    QVERIFY(QDir(f.userFilePath("tex")).isEmpty());
}

void TestJobFolderWriter::refreshMarker()
{
    WriterFixture f;
    const QString marker = f.settings.localProjectsFolder + "/orvex_qzlm_refresh.txt";
    QVERIFY(JobFolderWriter::recreateRefreshMarker(f.settings.localProjectsFolder));
    QVERIFY(QFileInfo(marker).isFile());
    // Content is put in so that the next call can be seen to act: a marker merely left in place
    // would still have one byte.
    QVERIFY(writeFile(marker, "x"));
    QVERIFY(JobFolderWriter::recreateRefreshMarker(f.settings.localProjectsFolder));
    QCOMPARE(QFileInfo(marker).size(), qint64(0));

    // The file has to go first, as no folder can be made under its name. The folder then has
    // content and cannot simply be replaced by a file.
    QVERIFY(QFile::remove(marker));
    QVERIFY(QDir().mkpath(marker + "/inner"));
    QVERIFY(!JobFolderWriter::recreateRefreshMarker(f.settings.localProjectsFolder));
    // No projects folder: nothing lands in the working folder.
    QVERIFY(!JobFolderWriter::recreateRefreshMarker(QString()));
    QVERIFY(!QFile::exists("orvex_qzlm_refresh.txt"));
}

QTEST_MAIN(TestJobFolderWriter)
#include "tst_jobfolderwriter.moc"

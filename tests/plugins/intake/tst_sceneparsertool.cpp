// The scene-parser tool runner against the stand-in tool: replies given as fixtures
// beside the scene go through the real process, parser and record; the stand-in's log
// shows the words the tool received.
#include "debugcapture.h"
#include "miprojectinfo.h"
#include "sceneparsertestsupport.h"
#include "sceneprojectinfo.h"
#include "vrayprojectinfo.h"

#include <QtTest>

#include <csignal>
#include <sys/types.h>

Q_DECLARE_METATYPE(SceneParserTool::Family)

namespace {

// Start of the box text for replies with err lines. The tests append the line with the scene's
// path and then the messages.
const QString kReportHead = QStringLiteral("Error: The following errors were found.\nIf files are missing search them on "
                                           "your drive and add the path to the Search paths\n\n");

// Makes the tool's side of a report: errLines(2) gives "err|missing 1" and "err|missing 2", one
// per line.
QByteArray errLines(int count)
{
    QByteArray lines;
    for (int i = 1; i <= count; ++i)
        lines += "err|missing " + QByteArray::number(i) + "\n";
    return lines;
}

// The same messages as the box shows them, without the "err|" key. The wording has to stay in step
// with errLines().
QString reportLines(int count)
{
    QString lines;
    for (int i = 1; i <= count; ++i)
        lines += QStringLiteral("missing %1\n").arg(i);
    return lines;
}

} // namespace

class TestSceneParserTool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replyThroughTheTool_data();
    void replyThroughTheTool();
    void familyColumns();
    void resultsAddUpOverFiles();
    void mentalRayAndVrayScenes();
    void processFailures_data();
    void processFailures();
    void killedToolLeavesNoChild();
    void cancelEndsTheTool();
    void quittingEndsTheTool();
    void missingOrUnstartableTool();
    void checkWords_data();
    void checkWords();
    void changeRewritesTheCopy();
    void changeFailures_data();
    void changeFailures();

private:
    // Runs a check of the scene and gathers into the given record.
    template<class Record>
    bool runCheck(SceneParserTool::Family family, const QString &scene, Record *record, QStringList *boxes,
                  const QStringList &searchPaths = {}, int timeLimitMs = ProcessRunner::kNoTimeLimit)
    {
        // Has to exist before check() runs, since it gathers the texts of the boxes that come up
        // meanwhile. The caller's list is replaced by them, not extended.
        ModalScript script;
        SceneParserTool tool(family, &m_fixture->settings, timeLimitMs);
        SceneParserReply reply;
        // A refused reply is not added, so the record keeps what it held before; several tests
        // rely on that.
        const bool accepted = tool.check(scene, searchPaths, &m_page, &reply);
        if (accepted)
            SceneParserTool::addToRecord(reply, record);
        *boxes = script.boxes;
        return accepted;
    }
    // Puts a scene in place together with the reply its tool will give. A null standardError
    // leaves the .stderr file out, while an empty but non-null one would create an empty file; the
    // .reply file is written in either case.
    QString fixtureScene(const QByteArray &standardError, const QByteArray &standardOutput)
    {
        const QString scene = m_fixture->folder.filePath(QStringLiteral("scenes/shot.ass"));
        writeFile(scene, "# replaced by the fixtures\n");
        // A test may call this more than once for the same scene path, so the files of the earlier
        // call have to go first.
        QFile::remove(scene + QStringLiteral(".stderr"));
        QFile::remove(scene + QStringLiteral(".reply"));
        if (!standardError.isNull())
            writeFile(scene + QStringLiteral(".stderr"), standardError);
        writeFile(scene + QStringLiteral(".reply"), standardOutput);
        return scene;
    }

    // m_tools is built from the settings and the folder inside m_fixture, so it is declared after
    // it and destroyed before it.
    QScopedPointer<IntakeSettings> m_fixture;
    QScopedPointer<StandinParserTools> m_tools;
    QWidget m_page;
};

void TestSceneParserTool::init()
{
    m_fixture.reset(new IntakeSettings);
    m_tools.reset(new StandinParserTools(m_fixture->settings, m_fixture->folder));
    QVERIFY(m_tools->installAll());
}

void TestSceneParserTool::cleanup()
{
    // The reverse of init(): the tools go while the settings and the folder they were built on
    // still exist.
    m_tools.reset();
    m_fixture.reset();
}

// One row is one reply. An empty box column means that no box may appear, and found, output and
// binary are what the record must hold afterwards. For a refused reply they describe an untouched
// record.
void TestSceneParserTool::replyThroughTheTool_data()
{
    QTest::addColumn<SceneParserTool::Family>("family");
    QTest::addColumn<QByteArray>("standardError");
    QTest::addColumn<QByteArray>("standardOutput");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("box"); // "%1" stands for the scene path
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("binary");

    const auto A = SceneParserTool::Arnold;
    const QString failed = QStringLiteral("Error: Could not validate arnold project!");
    // The carriage return must not stick to the value: "/m/a.png" is expected, with nothing behind
    // it.
    QTest::newRow("crlf") << A << QByteArray() << QByteArray("texfound|/m/a.png\r\nincludefound|/m/b.ass\r\noutput|/o/x.exr\r\n")
                          << true << QString() << QStringList{"/m/a.png", "/m/b.ass"} << "/o/x.exr" << false;
    // A carriage return alone ends a line too, and the last line counts although nothing ends it.
    QTest::newRow("lone cr") << A << QByteArray() << QByteArray("texfound|/m/a.png\rincludefound|/m/b.ass\routput|/o/x.exr")
                             << true << QString() << QStringList{"/m/a.png", "/m/b.ass"} << "/o/x.exr" << false;
    // A line that is just the word error, in any case, refuses the scene and ends the reading:
    // "err|later" does not turn the plain failure text into a report.
    QTest::newRow("ERROR stops") << A << QByteArray() << QByteArray("texfound|/m/a.png\nERROR\nerr|later\n") << false
                                 << failed << QStringList() << QString() << false;
    // With a bar the same word is an unknown key, which is skipped, and the lines after it still
    // count.
    QTest::newRow("error|x is a key line") << A << QByteArray() << QByteArray("error|x\ntexfound|/m/a.png\n") << true
                                           << QString() << QStringList{"/m/a.png"} << QString() << false;
    // Keys are matched without regard to case, and only the first bar separates: the value here is
    // everything after "TexFound|", with its own bar kept.
    QTest::newRow("key case, value with a bar") << A << QByteArray() << QByteArray("TexFound|C:\\Maps\\A|B.png\n") << true
                                                << QString() << QStringList{"C:\\Maps\\A|B.png"} << QString() << false;
    // Lines without a bar are passed over, even when the word is a known key such as texfound.
    QTest::newRow("no bar, empty lines") << A << QByteArray() << QByteArray("hello\n\n\ntexfound\n") << true << QString()
                                         << QStringList() << QString() << false;
    // The two streams are read as one reply, standard error ahead of standard output, whatever
    // order the tool wrote them in.
    QTest::newRow("stderr first") << A << QByteArray("texfound|/from/stderr.png\n") << QByteArray("texfound|/from/stdout.png\n")
                                  << true << QString() << QStringList{"/from/stderr.png", "/from/stdout.png"} << QString() << false;
    // The NUL is joined on as an array of one byte because a string literal would end there. Each
    // stream is cut at its own NUL: neither the hidden err line nor the ERROR line counts, yet
    // standard output is still read after the cut in standard error.
    QTest::newRow("NUL cuts its stream") << A << QByteArray("texfound|/e.png\n") + QByteArray(1, '\0') + "err|hidden\n"
                                         << QByteArray("texfound|/o.png\n") + QByteArray(1, '\0') + "ERROR\n" << true << QString()
                                         << QStringList{"/e.png", "/o.png"} << QString() << false;
    // Ten messages are the most that a report lists, and with exactly ten there is no mark for
    // more.
    QTest::newRow("ten err") << A << QByteArray() << errLines(10) << false
                             << kReportHead + QStringLiteral("File: \"%1\":\n\n") + reportLines(10) << QStringList()
                             << QString() << false;
    // The eleventh message is not listed; a blank line and five dots stand for the rest.
    QTest::newRow("eleven err") << A << QByteArray() << errLines(11) << false
                                << kReportHead + QStringLiteral("File: \"%1\":\n\n") + reportLines(10) + "\n....."
                                << QStringList() << QString() << false;
    // A bare error line outranks err lines read before it: the box shows the plain failure text
    // and "gone" is not reported.
    QTest::newRow("error after err") << A << QByteArray() << QByteArray("err|gone\nerror\n") << false << failed
                                     << QStringList() << QString() << false;
    // A later output line replaces an earlier one even when its value is empty, so "/o/first.exr"
    // is dropped.
    QTest::newRow("last output counts, also empty") << A << QByteArray() << QByteArray("output|/o/first.exr\noutput|\n") << true
                                                    << QString() << QStringList() << QString() << false;
    // The key alone sets the flag; its value is not looked at, so 0 still means binary.
    QTest::newRow("isbinary|0") << A << QByteArray() << QByteArray("isbinary|0\n") << true << QString() << QStringList()
                                << QString() << true;
    // For this family a reply without any line is accepted, and it clears the output path. Mental
    // ray refuses the same reply, as familyColumns() shows.
    QTest::newRow("empty reply") << A << QByteArray() << QByteArray() << true << QString() << QStringList() << QString()
                                 << false;
    // The failure text names the family's own project type, so the box differs from the Arnold
    // rows for the same kind of answer.
    QTest::newRow("octane message") << SceneParserTool::Octane << QByteArray() << QByteArray("Error\n") << false
                                    << QStringLiteral("Error: Could not validate Octane project!") << QStringList()
                                    << QString() << false;
    QTest::newRow("keyshot message") << SceneParserTool::KeyShot << QByteArray() << QByteArray("error") << false
                                     << QStringLiteral("Error: Could not validate Keyshot project!") << QStringList()
                                     << QString() << false;
}

void TestSceneParserTool::replyThroughTheTool()
{
    QFETCH(SceneParserTool::Family, family);
    QFETCH(QByteArray, standardError);
    QFETCH(QByteArray, standardOutput);
    QFETCH(bool, accepted);
    QFETCH(QString, box);
    QFETCH(QStringList, found);
    QFETCH(QString, output);
    QFETCH(bool, binary);

    const QString scene = fixtureScene(standardError, standardOutput);
    SceneProjectInfo record;
    // A mark that tells the two cases apart: an accepted reply overwrites it, even with an empty
    // path, and a refused one leaves it.
    record.outputPath = QStringLiteral("/before");
    QStringList boxes;
    QCOMPARE(runCheck(family, scene, &record, &boxes), accepted);
    // arg() is called only on texts that hold the place marker, because QString::arg warns when
    // there is none to replace.
    QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{box.contains(QLatin1String("%1")) ? box.arg(scene) : box});
    QCOMPARE(record.foundFiles, found);
    QCOMPARE(record.outputPath, accepted ? output : QStringLiteral("/before"));
    QCOMPARE(record.isBinary, binary);
}

void TestSceneParserTool::familyColumns()
{
    // One reply with the keys of several families, so the differences below come from the family
    // alone. It also holds a frame count that is no number, an empty version and two different
    // versions.
    const QByteArray reply = "texfound|/t.png\nincludefound|/i.inc\nlinkfound|/l.so\nvrmeshfound|/v.vrmesh\n"
                             "frames|abc\nframes|3\nminversion|\nminversion|3.11\nminversion|3.12\noutput|/o.exr\nisbinary|\n";
    const QString scene = fixtureScene(QByteArray(), reply);
    QStringList boxes;

    MiProjectInfo mentalray;
    QVERIFY(runCheck(SceneParserTool::MentalRay, scene, &mentalray, &boxes));
    // Mental ray takes linkfound files but leaves the vrmeshfound line alone.
    QCOMPARE(mentalray.foundFiles, (QStringList{"/t.png", "/i.inc", "/l.so"}));
    // "abc" is not dropped but counted as 0, so two frames lines give two entries.
    QCOMPARE(mentalray.frameCounts, (QList<int>{0, 3}));
    // The first version that is not empty stays: the empty one is passed over, 3.11 is taken and
    // 3.12 no longer changes it.
    QCOMPARE(mentalray.minVersion, QStringLiteral("3.11"));
    QCOMPARE(mentalray.outputPath, QStringLiteral("/o.exr"));
    QVERIFY(mentalray.isBinary);

    VrayProjectInfo vray;
    QVERIFY(runCheck(SceneParserTool::Vray, scene, &vray, &boxes));
    // V-Ray is the other way round: the mesh counts and the link does not.
    QCOMPARE(vray.foundFiles, (QStringList{"/t.png", "/i.inc", "/v.vrmesh"}));

    // These four take textures and includes and ignore both the link and the mesh line.
    for (SceneParserTool::Family family : {SceneParserTool::Arnold, SceneParserTool::RenderMan, SceneParserTool::Octane,
                                           SceneParserTool::KeyShot}) {
        SceneProjectInfo record;
        QVERIFY(runCheck(family, scene, &record, &boxes));
        QCOMPARE(record.foundFiles, (QStringList{"/t.png", "/i.inc"}));
        QCOMPARE(record.outputPath, QStringLiteral("/o.exr"));
        QVERIFY(record.isBinary);
    }
    QCOMPARE(boxes, QStringList());

    // mental ray alone needs a render statement; an empty reply has none.
    const QString empty = fixtureScene(QByteArray(), QByteArray());
    MiProjectInfo none;
    QVERIFY(!runCheck(SceneParserTool::MentalRay, empty, &none, &boxes));
    QCOMPARE(boxes, QStringList{QStringLiteral("Error: ") + empty + QStringLiteral(" has no render statement")});
}

void TestSceneParserTool::resultsAddUpOverFiles()
{
    // The real check of two generated scenes: found files add up in order, the output
    // and the binary flag are the last file's.
    const QString scenes = m_fixture->folder.filePath(QStringLiteral("scenes"));
    writeFile(scenes + QStringLiteral("/wood.png"), "w");
    writeFile(scenes + QStringLiteral("/inc/part.ass"), "p");
    // Placed in the library folder and not beside the scene, so it can be found through the search
    // path alone.
    writeFile(m_fixture->folder.filePath(QStringLiteral("library/metal.jpg")), "m");
    QVERIFY(makeSampleScene(SceneParserTool::Arnold, scenes + QStringLiteral("/first.ass"),
                            {{"wood.png", "maps/metal.jpg"}, {"inc/part.ass"}, QStringLiteral("/renders/a.exr"), true}));
    QVERIFY(makeSampleScene(SceneParserTool::Arnold, scenes + QStringLiteral("/second.ass"), {{"wood.png"}, {}, QString(), false}));

    SceneProjectInfo record;
    QStringList boxes;
    const QStringList searchPaths{m_fixture->folder.filePath(QStringLiteral("library"))};
    // The scene asks for maps/metal.jpg but the file lies directly in library, so the search has
    // to go by the file name without its folder.
    QVERIFY(runCheck(SceneParserTool::Arnold, scenes + QStringLiteral("/first.ass"), &record, &boxes, searchPaths));
    QCOMPARE(record.outputPath, QStringLiteral("/renders/a.exr"));
    QVERIFY(record.isBinary);
    QVERIFY(runCheck(SceneParserTool::Arnold, scenes + QStringLiteral("/second.ass"), &record, &boxes, searchPaths));
    QCOMPARE(boxes, QStringList());
    // wood.png appears twice because both scenes use it: the list grows by each file's finds
    // without removing duplicates.
    QCOMPARE(record.foundFiles, (QStringList{scenes + "/wood.png", m_fixture->folder.filePath("library/metal.jpg"),
                                             scenes + "/inc/part.ass", scenes + "/wood.png"}));
    // The second scene names no output, and this empty value replaces "/renders/a.exr" from the
    // first.
    QCOMPARE(record.outputPath, QString());
    QVERIFY(!record.isBinary);

    // Without the search path the texture is missing: the report names it, the record stays.
    const SceneProjectInfo before = record;
    QVERIFY(!runCheck(SceneParserTool::Arnold, scenes + QStringLiteral("/first.ass"), &record, &boxes));
    // The report gives the path as the scene wrote it, maps/metal.jpg, and not a place that was
    // searched.
    QCOMPARE(boxes, QStringList{kReportHead + QStringLiteral("File: \"%1/first.ass\":\n\nFile not found: maps/metal.jpg\n").arg(scenes)});
    QCOMPARE(record.foundFiles, before.foundFiles);
}

void TestSceneParserTool::mentalRayAndVrayScenes()
{
    // The stand-in's own answers for the two families whose pages come next.
    const QString scenes = m_fixture->folder.filePath(QStringLiteral("scenes"));
    // The files named by the scenes below all exist, so a refusal cannot come from a missing file.
    for (const char *name : {"wood.map", "shader.so", "base.mi", "proxy.vrmesh", "wood.png"})
        writeFile(scenes + QLatin1Char('/') + QLatin1String(name), "x");
    SampleSceneSpec mi{{"wood.map"}, {"base.mi"}, QStringLiteral("/renders/mi.exr"), false};
    // Three render statements in the scene come back as a single frames entry of 3.
    mi.renders = 3;
    mi.links = QStringList{"shader.so"};
    mi.minVersion = QStringLiteral("3.11");
    QVERIFY(makeSampleScene(SceneParserTool::MentalRay, scenes + QStringLiteral("/shot.mi"), mi));
    MiProjectInfo mentalray;
    QStringList boxes;
    QVERIFY(runCheck(SceneParserTool::MentalRay, scenes + QStringLiteral("/shot.mi"), &mentalray, &boxes));
    // The finds are grouped by kind: textures, then includes, then links.
    QCOMPARE(mentalray.foundFiles, (QStringList{scenes + "/wood.map", scenes + "/base.mi", scenes + "/shader.so"}));
    QCOMPARE(mentalray.frameCounts, QList<int>{3});
    QCOMPARE(mentalray.minVersion, QStringLiteral("3.11"));
    QCOMPARE(mentalray.outputPath, QStringLiteral("/renders/mi.exr"));

    // The render count is the one thing changed from the accepted scene, so the refusal rests on
    // it.
    mi.renders = 0;
    QVERIFY(makeSampleScene(SceneParserTool::MentalRay, scenes + QStringLiteral("/none.mi"), mi));
    QVERIFY(!runCheck(SceneParserTool::MentalRay, scenes + QStringLiteral("/none.mi"), &mentalray, &boxes));
    QCOMPARE(boxes, QStringList{"Error: " + scenes + "/none.mi has no render statement"});

    QVERIFY(makeSampleScene(SceneParserTool::Vray, scenes + QStringLiteral("/shot.vrscene"),
                            {{"wood.png", "proxy.vrmesh"}, {"base.mi"}, QString(), false}));
    VrayProjectInfo vray;
    QVERIFY(runCheck(SceneParserTool::Vray, scenes + QStringLiteral("/shot.vrscene"), &vray, &boxes));
    // The proxy is given among the textures, yet it comes after the include, since meshes are a
    // group of their own at the end.
    QCOMPARE(vray.foundFiles, (QStringList{scenes + "/wood.png", scenes + "/base.mi", scenes + "/proxy.vrmesh"}));
}

// The fixture column is the suffix of a file beside the scene that calls up the fault. The reason
// column is what the box adds after the plain failure text; a crash adds nothing, while a kill by
// the runner gets a line that names the tool.
void TestSceneParserTool::processFailures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("fixtureContent");
    QTest::addColumn<int>("timeLimitMs");
    QTest::addColumn<QString>("reason");
    // A crash or a hang after a reply that would pass: nothing of it counts.
    QTest::newRow("crash") << "crash" << QByteArray() << int(ProcessRunner::kNoTimeLimit) << QString();
    // The 300 ms limit is what ends this run, as the tool does not return by itself.
    QTest::newRow("hang, killed at the limit")
        << "hang" << QByteArray() << 300 << "\nribprobe did not answer in time and was ended.";
    // 200 MB of "found" lines: killed at the bound, long before the memory is gone.
    QTest::newRow("runaway answer") << "flood" << QByteArray::number(200 << 20) << int(ProcessRunner::kNoTimeLimit)
                                    << "\nThe answer of ribprobe was too large; it was ended.";
}

void TestSceneParserTool::processFailures()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, fixtureContent);
    QFETCH(int, timeLimitMs);
    QFETCH(QString, reason);
    const QString scene = fixtureScene(QByteArray(), "texfound|/m/a.png\n");
    // For example shot.ass.hang beside shot.ass. It is written after fixtureScene(), which lays
    // down the reply that would pass.
    writeFile(scene + QLatin1Char('.') + fixture, fixtureContent);
    SceneProjectInfo record;
    QStringList boxes;
    QVERIFY(!runCheck(SceneParserTool::RenderMan, scene, &record, &boxes, {}, timeLimitMs));
    QCOMPARE(boxes, QStringList{QStringLiteral("Error: Could not validate renderman project!") + reason});
    QCOMPARE(record.foundFiles, QStringList());
}

void TestSceneParserTool::killedToolLeavesNoChild()
{
    const QString scene = fixtureScene(QByteArray(), "texfound|/m/a.png\n");
    // The first file keeps the tool running until the limit; the second starts out empty and
    // receives the process id of a child that the tool starts.
    writeFile(scene + QStringLiteral(".hang"), "");
    writeFile(scene + QStringLiteral(".child"), "");
    SceneProjectInfo record;
    QStringList boxes;
    QVERIFY(!runCheck(SceneParserTool::Arnold, scene, &record, &boxes, {}, 500));
    const qint64 child = readFile(scene + QStringLiteral(".child")).toLongLong();
    // An empty file gives 0, and a kill with process id 0 would address the test's own process
    // group.
    QVERIFY(child > 0);
    // Gone, or a zombie waiting for its new parent to reap it.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(child), 0) != 0
                                 || readFile(QStringLiteral("/proc/%1/stat").arg(child)).contains(") Z "),
                             20000);
}

void TestSceneParserTool::cancelEndsTheTool()
{
    const QString scene = fixtureScene(QByteArray(), "texfound|/m/a.png\n");
    writeFile(scene + QStringLiteral(".hang"), "");
    SceneParserTool tool(SceneParserTool::Arnold, &m_fixture->settings);
    ModalScript script;
    // Set before check(), which does not return while the tool runs; the timer fires in the event
    // loop that turns inside it.
    QTimer::singleShot(200, &tool, &SceneParserTool::cancel);
    QElapsedTimer clock;
    clock.start();
    SceneParserReply reply;
    QVERIFY(!tool.check(scene, {}, &m_page, &reply));
    QVERIFY(clock.elapsed() < 60000);
    // The user asked for this end, so unlike a time limit or a crash it is refused without a box.
    QCOMPARE(script.boxes, QStringList());
}

// Calling aboutToQuit by name sends the signal without ending the application, so the tool sees a
// quit while this test and those after it go on.
void TestSceneParserTool::quittingEndsTheTool()
{
    const QString copy = fixtureScene(QByteArray(), QByteArray());
    writeFile(copy + QStringLiteral(".hang"), "");
    // The limit only keeps a failing run short: the quit must end the tool long before it.
    SceneParserTool tool(SceneParserTool::KeyShot, &m_fixture->settings, 20000);
    // What the client's end sends to everyone before the event loops stop.
    QTimer::singleShot(200, qApp, [] { QMetaObject::invokeMethod(qApp, "aboutToQuit"); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!tool.change(copy, QStringLiteral("anna")));
    // Ten seconds lie between the quit at 200 ms and the limit of 20 seconds, so the elapsed time
    // tells which of the two ended the tool.
    QVERIFY(clock.elapsed() < 10000);
}

void TestSceneParserTool::missingOrUnstartableTool()
{
    const QString scene = fixtureScene(QByteArray(), "texfound|/m/a.png\n");
    SceneProjectInfo record;
    QStringList boxes;

    // Removes the installed tool for this test alone; init() installs the tools again before the
    // next one.
    QFile::remove(m_tools->toolPath(SceneParserTool::Octane));
    QVERIFY(!runCheck(SceneParserTool::Octane, scene, &record, &boxes));
    QCOMPARE(boxes, QStringList{QStringLiteral("Error: ocsprobe application not found!")});

    // A file that the system cannot run: refused without a word.
    writeFile(m_tools->toolPath(SceneParserTool::Octane), QByteArray(64, '\x01'));
    QVERIFY(!runCheck(SceneParserTool::Octane, scene, &record, &boxes));
    QCOMPARE(boxes, QStringList());

    // A tool that lost its execute permission gets it back before the check.
    QFile::setPermissions(m_tools->toolPath(SceneParserTool::KeyShot), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(runCheck(SceneParserTool::KeyShot, scene, &record, &boxes));
    // Octal 744. Qt reports the rights of the current user beside those of the owner, so for a
    // file that the test itself owns both sets of flags appear.
    QCOMPARE(QFile::permissions(m_tools->toolPath(SceneParserTool::KeyShot)),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The two refused Octane runs used the same record and added nothing to it.
    QCOMPARE(record.foundFiles, QStringList{"/m/a.png"});
}

void TestSceneParserTool::checkWords_data()
{
    QTest::addColumn<QString>("sceneName");
    QTest::addColumn<QStringList>("searchPaths");
    // What should reach the tool: the searchPaths rows without the empty ones, in the same order.
    QTest::addColumn<QStringList>("sentPaths");

    QTest::newRow("no rows") << "shot.ass" << QStringList() << QStringList();
    QTest::newRow("an empty row adds no -s") << "shot.ass" << QStringList{"/maps", "", "/more"}
                                             << QStringList{"/maps", "/more"};
    QTest::newRow("only an empty row") << "shot.ass" << QStringList{""} << QStringList();
    // The path with a leading blank must not be trimmed, and the quotes go through without any
    // escaping.
    QTest::newRow("blanks and quotes stay in their word")
        << "my \"best\" shot 2.ass" << QStringList{"/maps/with blank", "/a\"quote\"/b", " lead"}
        << QStringList{"/maps/with blank", "/a\"quote\"/b", " lead"};
}

void TestSceneParserTool::checkWords()
{
    QFETCH(QString, sceneName);
    QFETCH(QStringList, searchPaths);
    QFETCH(QStringList, sentPaths);

    const QString scene = m_fixture->folder.filePath(QStringLiteral("scenes/") + sceneName);
    // An empty specification names no files, so the check passes whatever the search paths are.
    QVERIFY(makeSampleScene(SceneParserTool::Arnold, scene, {}));
    // Made before the tool so that the debug output of the whole run is caught.
    DebugCapture capture;
    SceneParserTool tool(SceneParserTool::Arnold, &m_fixture->settings);
    SceneParserReply reply;
    QVERIFY(tool.check(scene, searchPaths, &m_page, &reply));

    QStringList expected{QStringLiteral("<word>"), QStringLiteral("-i"), scene};
    // Every path gets a -s of its own instead of one joined list.
    for (const QString &path : sentPaths)
        expected << QStringLiteral("-s") << path;
    expected << QStringLiteral("-t") << QStringLiteral("check");
    // The whole list of calls is compared, so a second start of the tool would fail as well.
    QCOMPARE(m_tools->calls(), QList<QStringList>{expected});
    // The debug output has to name the tool that was started but must not contain the access word
    // handed to it.
    QVERIFY(capture.all().contains(m_tools->toolPath(SceneParserTool::Arnold)));
    QVERIFY(!capture.all().contains(QStringLiteral(PESK_TOOL_ACCESS_WORD)));
}

void TestSceneParserTool::changeRewritesTheCopy()
{
    const QString copy = m_fixture->folder.filePath(QStringLiteral("projects/anna/tex/shot_0.ocs"));
    // One texture path uses slashes and the other backslashes with quotes in the name, so both
    // kinds of separator are tried.
    QVERIFY(makeSampleScene(SceneParserTool::Octane, copy,
                            {{"/home/anna/maps/wood.png", "C:\\maps\\metal \"old\".jpg"}, {}, QStringLiteral("/renders/out.exr"), false}));
    DebugCapture capture;
    SceneParserTool tool(SceneParserTool::Octane, &m_fixture->settings);
    QVERIFY(tool.change(copy, QStringLiteral("anna maria")));
    // The user's name with its blank stays inside one word in both targets. The texture target
    // ends with a backslash and the output target does not.
    QCOMPARE(m_tools->calls(),
             (QList<QStringList>{{"<word>", "-i", copy, "-t", "change", "-ro", "c:\\logs\\output\\anna maria", "-rt",
                                  "x:\\anna maria\\tex\\"}}));
    QVERIFY(!capture.all().contains(QStringLiteral(PESK_TOOL_ACCESS_WORD)));

    QXmlStreamReader reader(readFile(copy));
    QStringList paths;
    // atEnd() is also true after a parse error, so a damaged copy ends the loop and then fails the
    // comparison of the paths.
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.attributes().hasAttribute("path"))
            paths << reader.attributes().value("path").toString();
    // Just the file name survives and is put behind the new folder: "/renders/out.exr" becomes
    // "c:\logs\output\anna maria\out.exr", and the textures move to the user's tex folder.
    QCOMPARE(paths, (QStringList{"x:\\anna maria\\tex\\wood.png", "x:\\anna maria\\tex\\metal \"old\".jpg",
                                 "c:\\logs\\output\\anna maria\\out.exr"}));
}

void TestSceneParserTool::changeFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("crash") << "change:crash";
    QTest::newRow("hang, killed at the limit") << "change:hang";
    QTest::newRow("error answer") << "change:error";
    QTest::newRow("tool missing") << QString();
}

void TestSceneParserTool::changeFailures()
{
    QFETCH(QString, fault);
    const QString copy = m_fixture->folder.filePath(QStringLiteral("projects/anna/tex/shot_0.ass"));
    QVERIFY(makeSampleScene(SceneParserTool::Arnold, copy, {{"wood.png"}, {}, QString(), false}));
    if (fault.isEmpty())
        QFile::remove(m_tools->toolPath(SceneParserTool::Arnold));
    // Set before change() starts the tool. The function is static, so the fault is not bound to
    // the m_tools object of this row.
    StandinParserTools::setFault(fault);
    ModalScript script;
    // The 300 ms matter for the hang row, where nothing else ends the tool.
    SceneParserTool tool(SceneParserTool::Arnold, &m_fixture->settings, 300);
    QVERIFY(!tool.change(copy, QStringLiteral("anna")));
    // A failed change() shows no box for any of these faults; the caller learns of it from the
    // return value alone.
    QCOMPARE(script.boxes, QStringList());
}

// The macro creates the application before the test object, which the QWidget member m_page needs
// in order to be constructed.
QTEST_MAIN(TestSceneParserTool)
#include "tst_sceneparsertool.moc"

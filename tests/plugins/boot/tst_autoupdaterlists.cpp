// The update list: which own plug-ins, installer tool and host plug-ins the update data
// lists, the entries' text, the file names kept for the installation and the log lines.
#include <QtTest>

#include "base/platform.h"
#include "debugcapture.h"
#include "updaterfixture.h"

namespace {

using Map = QVariantMap;

// The starter's running versions (17 for every plug-in of this build) and the presets.
void prepare(PeskSettings &s, const Map &presets)
{
    // Every row measures against this 17: an announced "18" is newer, "17" is equal.
    for (int *version : {&s.versionVaneFetch, &s.versionVaneIntake, &s.versionVaneLink, &s.versionVanePrefs,
                         &s.versionVaneBoot, &s.versionVaneStatus, &s.versionVaneSend})
        *version = 17;
    // Both maps hold pointers into s, so a preset reaches the settings field through its key, and
    // a new preset needs an entry here first.
    const QMap<QString, int *> numbers = {{"versionHostsetter", &s.versionHostsetter},
                                          {"version3ds", &s.version3ds},
                                          {"versionMaya", &s.versionMaya},
                                          {"versionVray", &s.versionVray},
                                          {"versionOctane", &s.versionOctane}};
    const QMap<QString, bool *> switches = {{"useBeta3dsPlugin", &s.useBeta3dsPlugin},
                                            {"useBetaMayaPlugin", &s.useBetaMayaPlugin},
                                            {"useBetaCinema4dPlugin", &s.useBetaCinema4dPlugin}};
    // Presets come after the defaults and win over them. An unknown key fails the test, as a
    // misspelt one would otherwise leave the row running on defaults; qFail does not leave this
    // function, so the loop goes on.
    for (auto it = presets.cbegin(); it != presets.cend(); ++it) {
        if (numbers.contains(it.key()))
            *numbers.value(it.key()) = it.value().toInt();
        else if (switches.contains(it.key()))
            *switches.value(it.key()) = it.value().toBool();
        else
            QTest::qFail(qPrintable("unknown preset " + it.key()), __FILE__, __LINE__);
    }
}

// Keeps the order of the log. The search text is also part of "no update found for ...", so those
// lines are kept too, and the row for an equal Maya version relies on it.
QStringList updateLines(const QStringList &log)
{
    QStringList lines;
    for (const QString &line : log) {
        if (line.contains(QLatin1String("update found for ")))
            lines << line;
    }
    return lines;
}

// Expected names take base and version together, such as VaneFetch18, and leave the platform's
// form of the file name to Platform.
QString lib(const QString &base) { return Platform::pluginFileName(base); }

} // namespace

// Each test builds its own UpdaterFixture, sets versions with prepare(), hands update data to
// updateDataSlot and then reads the download list, the kept file names, the log and the debug
// output.
class TestAutoUpdaterLists : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the two by name: builders_data fills the table, then builders runs once for
    // each row.
    void builders_data();
    void builders();
    void everythingNewerInTableOrder();
    void channelFollowsThePluginGeneration_data();
    void channelFollowsThePluginGeneration();
};

// The values of a row must follow the order and the exact types of the columns, since Qt Test
// checks the types only at run time.
void TestAutoUpdaterLists::builders_data()
{
    QTest::addColumn<Map>("presets");
    QTest::addColumn<QByteArray>("channel"); // the "path1" member of this generation
    QTest::addColumn<QByteArray>("hosts");   // "path2"
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("vaneFetchFile"); // "earlier" before the call

    const Map none;
    // With an empty object the path is present but announces nothing, so a row can test one side
    // alone.
    const QByteArray empty = "{}";

    // An own entry is file name, ".zip:" and size; the name kept for the installation has no
    // ".zip".
    QTest::newRow("vaneFetch newer")
        << none << QByteArray(R"({"vaneFetch": {"version": "18", "size": "2345678"}})") << empty
        << QStringList{lib("VaneFetch18") + ".zip:2345678"} << QStringList{"update found for vaneFetch"}
        << lib("VaneFetch18");
    // For an own plug-in 17 against 17 is no update: no entry, no log line, and the kept name
    // stays.
    QTest::newRow("vaneFetch equal")
        << none << QByteArray(R"({"vaneFetch": {"version": "17", "size": "2345678"}})") << empty << QStringList()
        << QStringList() << "earlier";
    // The version counts only as JSON text. The number 18 is ignored although it is greater than
    // 17.
    QTest::newRow("version as a JSON number")
        << none << QByteArray(R"({"vaneFetch": {"version": 18, "size": "2345678"}})") << empty << QStringList()
        << QStringList() << "earlier";
    // "018" compares as 18, but the file name takes the text as sent. Host versions differ here:
    // they are written as numbers.
    QTest::newRow("018 keeps its text in the name")
        << none << QByteArray(R"({"vaneFetch": {"version": "018", "size": "9"}})") << empty
        << QStringList{lib("VaneFetch018") + ".zip:9"} << QStringList{"update found for vaneFetch"}
        << lib("VaneFetch018");
    // Two ways to be skipped without a log line: text that is not wholly a number, and a member
    // that is not an object.
    QTest::newRow("own version no number")
        << none << QByteArray(R"({"vaneLink": {"version": "18b", "size": "9"}, "vaneSend": "18"})") << empty
        << QStringList() << QStringList() << "earlier";
    // A missing size does not hold the entry back; it just ends in the colon.
    QTest::newRow("own file without size")
        << none << QByteArray(R"({"vaneStatus": {"version": "20"}})") << empty
        << QStringList{lib("VaneStatus20") + ".zip:"} << QStringList{"update found for vaneStatus"} << "earlier";
    QTest::newRow("installer tool newer")
        << none << QByteArray(R"({"hostSetter": {"version": "24", "size": "512000"}})") << empty
        << QStringList{"HostsetterMac24.zip:512000"} << QStringList{"update found for hostSetter"} << "earlier";
    QTest::newRow("installer tool equal to the installed one")
        << Map{{"versionHostsetter", 24}} << QByteArray(R"({"hostSetter": {"version": "24", "size": "1"}})")
        << empty << QStringList() << QStringList() << "earlier";

    // The fixture starts with the beta switches on, so no preset is needed. Only the beta key
    // counts, even though the plain one announces the higher 9. A host archive has a fixed name,
    // with the version after "?v=".
    QTest::newRow("3ds beta on")
        << none << empty
        << QByteArray(R"({"plugin3dsBeta": {"version": "7", "size": "5000"},
                      "plugin3ds": {"version": "9", "size": "1"}})")
        << QStringList{"3ds_QF3.zip?v=7:5000"} << QStringList{"update found for plugin3dsBeta"} << "earlier";
    // The mirror image: with the switch off, the beta's higher 9 is passed over for the plain 7.
    QTest::newRow("3ds beta off")
        << Map{{"useBeta3dsPlugin", false}} << empty
        << QByteArray(R"({"plugin3dsBeta": {"version": "9", "size": "1"},
                      "plugin3ds": {"version": "7", "size": "5000"}})")
        << QStringList{"3ds.zip?v=7:5000"} << QStringList{"update found for plugin3ds"} << "earlier";
    QTest::newRow("Cinema 4D and Maya beta")
        << none << empty
        << QByteArray(R"({"pluginMayaBeta": {"version": "2", "size": "20"},
                      "pluginCinema4DBeta": {"version": "3", "size": "30"},
                      "pluginCinema4D": {"version": "4", "size": "40"}})")
        << QStringList{"Cinema4D_QF3.zip?v=3:30", "maya_QF3.zip?v=2:20"}
        << QStringList{"update found for pluginCinema4DBeta", "update found for pluginMayaBeta"} << "earlier";
    // Host plug-ins treat equality differently from own ones: 12 against 12 is still put on the
    // list, and only the log line says that it is no update.
    QTest::newRow("Maya equal to the installed one is listed again")
        << Map{{"useBetaMayaPlugin", false}, {"versionMaya", 12}} << empty
        << QByteArray(R"({"pluginMaya": {"version": "12", "size": "4096"}})") << QStringList{"maya.zip?v=12:4096"}
        << QStringList{"no update found for pluginMaya"} << "earlier";
    // Since equality is enough for a host plug-in to be listed, an entry without a version has to
    // be kept out separately.
    QTest::newRow("missing key, nothing installed")
        << none << empty << QByteArray(R"({"pluginVray": {"size": "4096"}})") << QStringList() << QStringList()
        << "earlier";
    // A lower version is never offered: 11 against 12 gives neither entry nor log line.
    QTest::newRow("installed 12, announced 11")
        << Map{{"versionVray", 12}} << empty << QByteArray(R"({"pluginVray": {"version": "11", "size": "1"}})")
        << QStringList() << QStringList() << "earlier";
    // An absent application is marked by a very high installed version, so the announced 300 stays
    // below it.
    QTest::newRow("host application absent")
        << Map{{"versionOctane", 99999}} << empty << QByteArray(R"({"pluginOctane": {"version": "300", "size": "1"}})")
        << QStringList() << QStringList() << "earlier";
    // The host version goes through a number, so "007" becomes 7 in the entry. A size that is not
    // JSON text is left empty after the colon.
    QTest::newRow("host version 007, size no text")
        << none << empty << QByteArray(R"({"pluginVray": {"version": "007", "size": 4096}})")
        << QStringList{"vray.zip?v=7:"} << QStringList{"update found for pluginVray"} << "earlier";
    // Xsi comes before Redshift, against both the order in the data and the alphabetical order of
    // the keys, so the updater's own order decides.
    QTest::newRow("own and host together, own first")
        << none << QByteArray(R"({"vaneBoot": {"version": "19", "size": "3"}})")
        << QByteArray(R"({"pluginRedshift": {"version": "1", "size": "2"}, "pluginXsi": {"version": "1", "size": "1"}})")
        << QStringList{lib("VaneBoot19") + ".zip:3", "xsi.zip?v=1:1", "redshift.zip?v=1:2"}
        << QStringList{"update found for vaneBoot", "update found for pluginXsi", "update found for pluginRedshift"}
        << "earlier";
}

void TestAutoUpdaterLists::builders()
{
    QFETCH(Map, presets);
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, hosts);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, log);
    QFETCH(QString, vaneFetchFile);

    UpdaterFixture f;
    prepare(f.settings, presets);
    // Both start values are markers: "earlier" shows whether the name was overwritten, and the old
    // list entry must be gone even in rows that expect an empty list.
    f.updater.vaneFetchFile = "earlier";
    f.updater.updateFilesToDownload = QStringList{"left from before:1"};
    // The rows are joined as text so that they can hold wrong JSON types. The object check matters
    // because a typing error in a row would otherwise give an empty document, and rows expecting
    // nothing would pass.
    const QByteArray data = "{\"path1\": {\"mac15beta\": " + channel + "}, \"path2\": " + hosts + "}";
    const QJsonDocument document = QJsonDocument::fromJson(data);
    QVERIFY(document.isObject());

    DebugCapture capture;
    f.updater.updateDataSlot(document.object());

    QCOMPARE(f.updater.updateFilesToDownload, entries);
    QCOMPARE(updateLines(f.logTexts()), log);
    QCOMPARE(f.updater.vaneFetchFile, vaneFetchFile);
    // Only host entries contain "?v=", and only they may have this debug line; an own entry such
    // as the one for VaneFetch18 must not.
    for (const QString &entry : entries)
        QCOMPARE(capture.lines().contains("402 add pluginToDownload " + entry), entry.contains("?v="));
}

// Announces everything at once to pin the whole order: own plug-ins, installer tool, then host
// plug-ins.
void TestAutoUpdaterLists::everythingNewerInTableOrder()
{
    UpdaterFixture f;
    prepare(f.settings, Map());
    QJsonObject channel;
    const QStringList own = {"vaneFetch", "vaneIntake", "vaneLink", "vanePrefs", "vaneBoot", "vaneStatus", "vaneSend"};
    // Sizes run from 100 to 106, so an entry that took its neighbour's size is noticed.
    for (int i = 0; i < own.size(); ++i)
        channel.insert(own.at(i), QJsonObject{{"version", "18"}, {"size", QString::number(100 + i)}});
    channel.insert("hostSetter", QJsonObject{{"version", "24"}, {"size", "512000"}});

    // The host rows in their order, with the keys and archives of the beta builds.
    const QList<QPair<QString, QString>> hosts = {
        {"plugin3dsBeta", "3ds_QF3.zip"},      {"pluginCinema4DBeta", "Cinema4D_QF3.zip"},
        {"pluginMayaBeta", "maya_QF3.zip"},    {"pluginBlender", "Blender.zip"},
        {"pluginBlender28", "Blender28.zip"},  {"pluginCinema4D14", "Cinema4D14.zip"},
        {"pluginCinema4D21", "Cinema4D21.zip"}, {"pluginLightwave", "lightwave.zip"},
        {"pluginMaxwell", "maxwell.zip"},      {"pluginModo", "modo.zip"},
        {"pluginXsi", "xsi.zip"},              {"pluginMentalray", "mentalray.zip"},
        {"pluginVray", "vray.zip"},            {"pluginArnold", "arnold.zip"},
        {"pluginOctane", "octane.zip"},        {"pluginKeyshot", "keyshot.zip"},
        {"pluginRenderman", "renderman.zip"},  {"pluginRhino", "rhino.zip"},
        {"pluginRevit", "revit.zip"},          {"pluginHoudini", "houdini.zip"},
        {"pluginSketchup", "sketchup.zip"},    {"pluginClarisse", "clarisse.zip"},
        {"pluginRedshift", "redshift.zip"},
    };
    // Version is i + 1 and size is i, so swapping the two shows up: pluginVray at index 12 gives
    // "?v=13:12". A QJsonObject sorts its keys, so the order of insertion cannot help the updater.
    QJsonObject path2;
    for (int i = 0; i < hosts.size(); ++i)
        path2.insert(hosts.at(i).first, QJsonObject{{"version", QString::number(i + 1)}, {"size", QString::number(i)}});
    // With the beta switches on these three must stay out, however high their version; one that
    // slipped in would show as "?v=99".
    for (const char *plain : {"plugin3ds", "pluginCinema4D", "pluginMaya"})
        path2.insert(plain, QJsonObject{{"version", "99"}, {"size", "1"}});

    QStringList expected;
    QStringList log;
    for (int i = 0; i < own.size(); ++i) {
        QString base = own.at(i);
        // The JSON key starts in lower case and the file name in upper case: vaneFetch becomes
        // VaneFetch.
        base[0] = base.at(0).toUpper();
        expected << lib(base + "18") + ".zip:" + QString::number(100 + i);
        log << "update found for " + own.at(i);
    }
    expected << "HostsetterMac24.zip:512000";
    log << "update found for hostSetter";
    for (int i = 0; i < hosts.size(); ++i) {
        expected << hosts.at(i).second + "?v=" + QString::number(i + 1) + ":" + QString::number(i);
        log << "update found for " + hosts.at(i).first;
    }

    DebugCapture capture;
    f.updater.updateDataSlot(QJsonObject{{"path1", QJsonObject{{"mac15beta", channel}}}, {"path2", path2}});
    // Seven own plug-ins and the installer tool make 8, and the host rows 23. The count goes first
    // because it is easier to read on failure than two long lists.
    QCOMPARE(f.updater.updateFilesToDownload.size(), 8 + 23);
    QCOMPARE(f.updater.updateFilesToDownload, expected);
    QCOMPARE(updateLines(f.logTexts()), log);
    // Each own plug-in has its own field for the kept name; checking all seven catches a name
    // stored in the wrong one.
    QCOMPARE(f.updater.vaneFetchFile, lib("VaneFetch18"));
    QCOMPARE(f.updater.vaneIntakeFile, lib("VaneIntake18"));
    QCOMPARE(f.updater.vaneLinkFile, lib("VaneLink18"));
    QCOMPARE(f.updater.vanePrefsFile, lib("VanePrefs18"));
    QCOMPARE(f.updater.vaneBootFile, lib("VaneBoot18"));
    QCOMPARE(f.updater.vaneStatusFile, lib("VaneStatus18"));
    QCOMPARE(f.updater.vaneSendFile, lib("VaneSend18"));
    const QStringList lines = capture.lines();
    QVERIFY(lines.contains("352 appendTessolizerFilesToDownloadList"));
    QVERIFY(lines.contains("354 appendTessolizerFilesToDownloadList"));
    QVERIFY(lines.contains("417 test: plugin3dsBeta,0 path: 3ds"));
    QVERIFY(lines.contains("392 pluginVersion: 13"));
    QVERIFY(lines.contains("402 add pluginToDownload vray.zip?v=13:12"));

    // The next arrival builds the list afresh.
    f.updater.updateDataSlot(QJsonObject{{"path1", QJsonObject{{"mac15beta", channel}}}, {"path2", path2}});
    // The same data gives 31 entries again, not 62, and listing a version does not count as having
    // installed it.
    QCOMPARE(f.updater.updateFilesToDownload, expected);
}

void TestAutoUpdaterLists::channelFollowsThePluginGeneration_data()
{
    QTest::addColumn<bool>("generation3");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("line354");
    // Both channels announce something newer than 17, so the number in the file name, 18 or 19,
    // tells which one was read.
    QTest::newRow("3.0 reads mac15beta") << true << "18" << true;
    QTest::newRow("2.0 reads mac1") << false << "19" << false;
}

void TestAutoUpdaterLists::channelFollowsThePluginGeneration()
{
    QFETCH(bool, generation3);
    QFETCH(QString, version);
    QFETCH(bool, line354);
    UpdaterFixture f(Map{{"Settings/use30plugins", generation3}});
    prepare(f.settings, Map());
    DebugCapture capture;
    // There is no "path2" here; the own plug-ins are listed without it.
    f.updater.updateDataSlot(UpdaterFixture::json(R"({"path1": {
        "mac15beta": {"vaneSend": {"version": "18", "size": "1"}},
        "mac1": {"vaneSend": {"version": "19", "size": "1"}}}})"));
    QCOMPARE(f.updater.updateFilesToDownload, QStringList{lib("VaneSend" + version) + ".zip:1"});
    QCOMPARE(capture.lines().contains("354 appendTessolizerFilesToDownloadList"), line354);
}

// The test class is declared in this .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestAutoUpdaterLists)
#include "tst_autoupdaterlists.moc"

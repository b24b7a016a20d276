// Host plug-in configuration files from "getPluginConfig": when they are written, what
// they hold, and that the installation is told even when the write failed.

#include <QtTest>

#include "linktestsupport.h"

namespace {

// Builds the request as compact JSON. The version argument is raw JSON source, not a plain string,
// so a row picks the value's type: 5 goes out as a number, "9" with its quotes as a string, and an
// empty argument leaves the key out.
QString message(const QString &program, const QString &version, const QString &content)
{
    QJsonObject data{{QStringLiteral("program"), program}, {QStringLiteral("content"), content}};
    // QJsonDocument parses only an array or object at the top level, so the bare value is wrapped
    // in brackets and taken out again: 4.5 becomes [4.5], then element 0.
    if (!version.isEmpty())
        data.insert(QStringLiteral("version"), QJsonDocument::fromJson("[" + version.toUtf8() + "]").array().at(0));
    return compact(QJsonObject{{QStringLiteral("action"), QStringLiteral("getPluginConfig")}, {QStringLiteral("data"), data}});
}

// Settings, link and signal spy for one data row. The member order matters: link and ready are
// both built from f.settings, so f must be declared first, and is then destroyed last.
struct ConfigRig
{
    ConfigRig()
        : link(f.settings)
        , ready(&f.settings, SIGNAL(updateReadySignal()))
    {
        f.settings.pluginDir = f.folder.filePath(QStringLiteral("plugins"));
        // The expected results in whenWritten_data() are set against these two numbers; changing
        // either can turn a "newer" row into an "equal" or "older" one.
        f.settings.version3dsPlugins = 4;
        f.settings.versionCinema4dPlugins = 6;
    }
    QString log() const { return QString::fromUtf8(f.folder.readFile(PeskSettings::mainLogName())); }
    QByteArray file(const QString &name) const { return f.folder.readFile(QStringLiteral("plugins/") + name); }

    LinkSettings f;
    CaughtLink<> link;
    QSignalSpy ready;
};

} // namespace

// Qt Test pairs each slot with its _data() namesake and calls it once per row, so the rig made
// inside the slot starts fresh every time.
class TestPluginConfig : public QObject
{
    Q_OBJECT
private slots:
    void whenWritten_data();
    void whenWritten();
    void contentAsGiven_data();
    void contentAsGiven();
    void unwritableTarget_data();
    void unwritableTarget();
};

// The rows encode one rule: the file is written when the given version is greater than the
// installed one, or when the file is missing, whatever the version.
void TestPluginConfig::whenWritten_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("written");

    // 3ds Max installed at 4, Cinema 4D at 6.
    QTest::newRow("max newer, present") << "max" << "5" << true << "3ds/plugs.cfg" << true;
    QTest::newRow("max equal, present") << "max" << "4" << true << "3ds/plugs.cfg" << false;
    QTest::newRow("max equal, missing") << "max" << "4" << false << "3ds/plugs.cfg" << true;
    QTest::newRow("max older, missing") << "max" << "1" << false << "3ds/plugs.cfg" << true;
    // Guards against cutting the version to an integer: 4.5 would become 4, equal to the installed
    // version, and nothing would be written.
    QTest::newRow("max a fraction newer") << "max" << "4.5" << true << "3ds/plugs.cfg" << true;
    // If the text were converted, 9 would beat 4 and the file would be replaced; read as 0 it
    // loses, and the old file stays.
    QTest::newRow("max version as text reads 0, present") << "max" << "\"9\"" << true << "3ds/plugs.cfg" << false;
    QTest::newRow("max version as text reads 0, missing") << "max" << "\"9\"" << false << "3ds/plugs.cfg" << true;
    QTest::newRow("max no version, present") << "max" << "" << true << "3ds/plugs.cfg" << false;
    QTest::newRow("c4d newer, present") << "c4d" << "7" << true << "Cinema4D/c4d_plugs.cfg" << true;
    QTest::newRow("c4d older, present") << "c4d" << "3" << true << "Cinema4D/c4d_plugs.cfg" << false;
    QTest::newRow("c4d equal, missing") << "c4d" << "6" << false << "Cinema4D/c4d_plugs.cfg" << true;
}

void TestPluginConfig::whenWritten()
{
    QFETCH(QString, program);
    QFETCH(QString, version);
    QFETCH(bool, present);
    QFETCH(QString, file);
    QFETCH(bool, written);
    ConfigRig rig;
    if (present)
        QVERIFY(rig.f.folder.writeFile(QStringLiteral("plugins/") + file, "old\r\n"));

    rig.link.parseJsonMessageSlot(message(program, version, QStringLiteral("plugin=a\nplugin=b")));
    // Old and new contents differ, so this tells an overwrite from a file left alone. Rows
    // expecting no write all have the file present, hence the fixed "old" value.
    QCOMPARE(rig.file(file), written ? QByteArray("plugin=a\r\nplugin=b\r\n") : QByteArray("old\r\n"));
    // Read straight after the call with no event loop in between, so the signal has to be emitted
    // before parseJsonMessageSlot() returns.
    QCOMPARE(rig.ready.size(), written ? 1 : 0);
    QCOMPARE(rig.log().contains(QStringLiteral("writing plugin config info to file ") + rig.f.settings.pluginDir
                                + QLatin1Char('/') + file),
             written);
}

void TestPluginConfig::contentAsGiven_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("file");
    // Splitting at line feeds gives "a", "b" and "", and each piece gets its own CRLF, which makes
    // three line ends.
    QTest::newRow("trailing line feed: a last empty piece") << "a\nb\n" << QByteArray("a\r\nb\r\n\r\n");
    // Only the line feed splits, so the carriage return stays on "a" and the added CRLF follows
    // it.
    QTest::newRow("CRLF content as given") << "a\r\nb" << QByteArray("a\r\r\nb\r\n");
    QTest::newRow("one line") << "x" << QByteArray("x\r\n");
    // The expected literal is in two parts because e is a hex digit and would otherwise be read as
    // part of the \x9f escape.
    QTest::newRow("UTF-8") << QString::fromUtf8("größe=1\n") << QByteArray("gr\xc3\xb6\xc3\x9f" "e=1\r\n\r\n");
}

void TestPluginConfig::contentAsGiven()
{
    QFETCH(QString, content);
    QFETCH(QByteArray, file);
    ConfigRig rig;
    // Version 5 is above the installed 4 and no file exists yet, so a write is due in every row.
    rig.link.parseJsonMessageSlot(message(QStringLiteral("max"), QStringLiteral("5"), content));
    QCOMPARE(rig.file(QStringLiteral("3ds/plugs.cfg")), file);
    QCOMPARE(rig.ready.size(), 1);
}

// A blocker ending in a slash is created as a folder, any other non-empty one as a file, and an
// empty one creates nothing.
void TestPluginConfig::unwritableTarget_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("blocker"); // made before the answer
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("told");

    // Program names are case-sensitive: "Max" is not "max".
    QTest::newRow("unknown program") << "Max" << "a" << "" << "Could not write correct config info" << 0;
    QTest::newRow("empty content") << "max" << "" << "" << "Could not write correct config info" << 0;
    // The target is a folder: nothing written, the folder stays, the installation runs anyway.
    QTest::newRow("target is a folder") << "max" << "a" << "3ds/plugs.cfg/" << "Could not open config file 2441" << 1;
    // The package folder cannot be made.
    QTest::newRow("package folder is a file") << "c4d" << "a" << "Cinema4D" << "Could not open config file 2441" << 1;
}

void TestPluginConfig::unwritableTarget()
{
    QFETCH(QString, program);
    QFETCH(QString, content);
    QFETCH(QString, blocker);
    QFETCH(QString, logLine);
    QFETCH(int, told);
    ConfigRig rig;
    const QString plugins = rig.f.settings.pluginDir;
    if (blocker.endsWith(QLatin1Char('/')))
        QVERIFY(QDir().mkpath(plugins + QLatin1Char('/') + blocker));
    else if (!blocker.isEmpty())
        QVERIFY(rig.f.folder.writeFile(QStringLiteral("plugins/") + blocker, "a file"));

    // Version 9 exceeds both installed versions, 4 and 6, so the version check can't be what
    // prevents a write here.
    rig.link.parseJsonMessageSlot(message(program, QStringLiteral("9"), content));
    QVERIFY2(rig.log().contains(logLine), qPrintable(rig.log()));
    QCOMPARE(rig.ready.size(), told);
    if (blocker.endsWith(QLatin1Char('/')))
        QVERIFY(QFileInfo(plugins + QStringLiteral("/3ds/plugs.cfg")).isDir());
    // The file in the way must survive with its contents, not be replaced by the package folder.
    if (blocker == QLatin1String("Cinema4D"))
        QCOMPARE(rig.file(QStringLiteral("Cinema4D")), QByteArray("a file"));
    // A known program's package folder is made even when nothing is written.
    if (program == QLatin1String("max") && content.isEmpty())
        QVERIFY(QFileInfo(plugins + QStringLiteral("/3ds")).isDir());
}

QTEST_MAIN(TestPluginConfig)
#include "tst_pluginconfig.moc"

// Binding plug-in libraries to their interfaces, and what the starter does when a
// library cannot be bound: the critical box, the stop, nothing loaded after it.
#include "base/logqueue.h"

#include <QtTest>

#include "bootfixtures.h"
#include "pesksettings.h"
#include "base/platform.h"
#include "pluginbinder.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "vaneboot.h"

#include "vanebootinterface.h"
#include "vanefetchinterface.h"
#include "vaneintakeinterface.h"
#include "vanelinkinterface.h"
#include "vaneprefsinterface.h"
#include "vanesendinterface.h"
#include "vanestatusinterface.h"

#include <memory>

namespace {

// Path of a library in the folder of built plug-ins, for example built("VaneLink"). The platform
// helper turns the bare name into a file name, so callers pass no suffix.
QString built(const QString &name)
{
    return BootFixtures::builtPluginDir() + "/" + Platform::pluginFileName(name);
}

// Path of a library made just for these tests. PESK_BOOT_FIXTURES has to expand to a string
// literal, because it is joined to "/" at compile time.
QString fixture(const QString &name)
{
    return QStringLiteral(PESK_BOOT_FIXTURES "/") + Platform::pluginFileName(name);
}

// Binds path as the interface named by kind; true when a usable interface came back.
bool bindAs(const QString &kind, const QString &path, QString *error)
{
    // Going out of scope does not unload a library: QPluginLoader leaves it in the process until
    // unload() is called. A root object made for one row can therefore still exist in later rows
    // and tests.
    QPluginLoader loader;
    // The interface is a template argument and kind is a run-time string, so each interface needs
    // its own branch here.
    if (kind == "prefs")
        return PluginBinder::bind<VanePrefsInterface>(&loader, path, error) != nullptr;
    if (kind == "link")
        return PluginBinder::bind<VaneLinkInterface>(&loader, path, error) != nullptr;
    if (kind == "status")
        return PluginBinder::bind<VaneStatusInterface>(&loader, path, error) != nullptr;
    if (kind == "send")
        return PluginBinder::bind<VaneSendInterface>(&loader, path, error) != nullptr;
    if (kind == "fetch")
        return PluginBinder::bind<VaneFetchInterface>(&loader, path, error) != nullptr;
    if (kind == "intake")
        return PluginBinder::bind<VaneIntakeInterface>(&loader, path, error) != nullptr;
    // An unknown kind leaves error untouched. A mistyped kind in a row that expects a refusal
    // still fails, since bindChecksInterface also wants an error text.
    return false;
}

// Counts the calls and keeps the last exit code, so a test can tell one stop from several.
struct Stop
{
    int calls = 0;
    int code = 0;
};

// The stop after a failed load is counted instead of ending the process.
VaneBoot::Options countingStops(Stop &stop)
{
    VaneBoot::Options options;
    // The lambda holds a reference, so the Stop must outlive the VaneBoot using these options. The
    // tests declare the Stop first, which destroys it last.
    options.terminate = [&stop](int code) { ++stop.calls; stop.code = code; };
    return options;
}

} // namespace

// Qt Test runs initTestCase first and the other slots in the order declared here, all in one
// process. Loaded libraries and environment variables carry over from one slot to the next.
class TestPluginBinding : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void metadataNamesInterface_data();
    void metadataNamesInterface();
    void bindChecksInterface_data();
    void bindChecksInterface();

    void missingPrefsPluginStopsBeforeLogging();
    void foreignPluginStopsLoading();

private:
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<TestAppFolder> m_app;
};

void TestPluginBinding::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the other tests, so a wrong plug-in folder
    // shows up as this one message.
    QVERIFY2(QFile::exists(built("VanePrefs")), "PESK_PLUGIN_DIR must hold the built plug-ins");
    m_home.reset(new TemporaryHome);
    // The settings plug-in reads its settings.ini once, when its object is first made:
    // every test here that loads it shares this folder. Its upload library is foreign.
    m_app.reset(new TestAppFolder);
    const QString plugins = m_app->filePath("plugins");
    // The foreign library is placed under the usual VaneSend file name, so only its content tells
    // it apart from the real one.
    QVERIFY(BootFixtures::linkBuiltPlugins(
        plugins, {{Platform::pluginFileName("VaneSend"), fixture("ForeignSend")}}));
    const auto ini = PeskSettings::openSettingsFile(m_app->filePath("settings.ini"));
    ini->setValue("plugins/pluginDir", plugins);
    ini->setValue("plugins/vanePrefs", Platform::pluginFileName("VanePrefs"));
    ini->sync();
}

void TestPluginBinding::metadataNamesInterface_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("iid");
    // The expected identifiers come from the interface headers compiled into this test, so a
    // library built against a different identifier fails its row.
    QTest::newRow("boot") << built("VaneBoot") << VaneBootInterface_iid;
    QTest::newRow("prefs") << built("VanePrefs") << VanePrefsInterface_iid;
    QTest::newRow("link") << built("VaneLink") << VaneLinkInterface_iid;
    QTest::newRow("status") << built("VaneStatus") << VaneStatusInterface_iid;
    QTest::newRow("send") << built("VaneSend") << VaneSendInterface_iid;
    QTest::newRow("fetch") << built("VaneFetch") << VaneFetchInterface_iid;
    QTest::newRow("intake") << built("VaneIntake") << VaneIntakeInterface_iid;
    // Written out by hand because this identifier comes from none of the included headers.
    QTest::newRow("foreign") << fixture("ForeignSend") << "org.example.other.Qt.Pesk.VaneSendInterface";
}

void TestPluginBinding::metadataNamesInterface()
{
    QFETCH(QString, path);
    QFETCH(QString, iid);
    // Only metadata is read through this loader. Qt takes it from the file without creating the
    // root object, so even the foreign library can be examined here.
    QPluginLoader loader(path);
    QCOMPARE(PluginBinder::interfaceId(loader), iid);
    // Exactly the identifier and the class name; no metadata of its own.
    const QJsonObject meta = loader.metaData();
    // "MetaData" holds the JSON a plug-in may attach to its declaration, while "className" is
    // added by Qt's moc.
    QVERIFY(meta.value("MetaData").toObject().isEmpty());
    QVERIFY(!meta.value("className").toString().isEmpty());
}

void TestPluginBinding::bindChecksInterface_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("constructs"); // whether the library's root object may be created
    QTest::newRow("prefs") << "prefs" << built("VanePrefs") << true << true;
    QTest::newRow("link") << "link" << built("VaneLink") << true << true;
    QTest::newRow("status") << "status" << built("VaneStatus") << true << true;
    QTest::newRow("send") << "send" << built("VaneSend") << true << true;
    QTest::newRow("fetch") << "fetch" << built("VaneFetch") << true << true;
    QTest::newRow("intake") << "intake" << built("VaneIntake") << true << true;
    // A proper library of the wrong kind: it is bound as the send interface although it offers
    // fetch, so it must be refused.
    QTest::newRow("fetch library as send") << "send" << built("VaneFetch") << false << true;
    QTest::newRow("other installation") << "send" << fixture("ForeignSend") << false << false;
    QTest::newRow("identifier without interface") << "send" << fixture("UncastSend") << false << true;
    // Using m_app here relies on initTestCase having run before the data functions. In this row
    // and the other refused ones, true for constructs only means that construction is not checked.
    QTest::newRow("missing file") << "send" << m_app->filePath("plugins/libNothing.so") << false << true;
}

void TestPluginBinding::bindChecksInterface()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(bool, bound);
    QFETCH(bool, constructs);
    // The environment belongs to the whole process, so a mark left by an earlier load would be
    // taken for this row's result.
    qunsetenv("PESK_FOREIGN_SEND_CONSTRUCTED");
    QString error;
    QCOMPARE(bindAs(kind, path, &error), bound);
    // The error text must be empty exactly when binding succeeded: a refusal without a reason
    // fails, and so does a success that leaves a message.
    QCOMPARE(error.isEmpty(), bound);
    if (!constructs)
        QVERIFY2(!qEnvironmentVariableIsSet("PESK_FOREIGN_SEND_CONSTRUCTED"),
                 "a library of another installation ran its code");
}

void TestPluginBinding::missingPrefsPluginStopsBeforeLogging()
{
    TestAppFolder app; // this one only: the settings plug-in is never reached
    const auto ini = PeskSettings::openSettingsFile(app.filePath("settings.ini"));
    // The folder is real and only the file name is wrong, so the failure comes from the missing
    // library alone.
    ini->setValue("plugins/pluginDir", BootFixtures::builtPluginDir());
    ini->setValue("plugins/vanePrefs", "libVanePrefsGone.so");
    ini->sync();
    const QString path = BootFixtures::builtPluginDir() + "/libVanePrefsGone.so";

    Stop stop;
    VaneBoot boot(countingStops(stop));
    // Has to exist before loading starts: a modal box holds up its caller until it is closed, and
    // nobody is there to click it.
    ModalBoxCloser closer;
    boot.loadAndConnectPlugins(false);

    QCOMPARE(closer.titles, QStringList{"error"});
    QCOMPARE(closer.icons, QStringList{"critical"});
    // The text is the loader's message, a line break, then the path. With a path of 40 characters
    // it must be longer than 41, or the message would be missing.
    QVERIFY2(closer.texts.at(0).endsWith("\n" + path), qPrintable(closer.texts.at(0)));
    QVERIFY(closer.texts.at(0).size() > path.size() + 1); // the loader's error text comes first
    QCOMPARE(stop.calls, 1);
    // Any code but zero will do; the exact value is left open.
    QVERIFY(stop.code != 0);
    QVERIFY(boot.loadFailed());
    QVERIFY(boot.peskSettings() == nullptr);
    QVERIFY(boot.autoUpdater() == nullptr);
    QVERIFY(boot.madeConnections().isEmpty());
    // Queued lines are written out first, otherwise the log could be absent merely because its
    // lines were still waiting.
    LogQueue::flush();
    QVERIFY(!QFile::exists(app.filePath("logFile.log")));
}

void TestPluginBinding::foreignPluginStopsLoading()
{
    const TestAppFolder &app = *m_app;
    const QString plugins = app.filePath("plugins");
    const QString send = Platform::pluginFileName("VaneSend");

    Stop stop;
    VaneBoot boot(countingStops(stop));
    ModalBoxCloser closer;
    boot.loadAndConnectPlugins(false);

    QCOMPARE(closer.titles, QStringList{"error"});
    QVERIFY2(closer.texts.at(0).contains("org.example.other.Qt.Pesk.VaneSendInterface"),
             qPrintable(closer.texts.at(0)));
    // The box names the path the starter tried, with the usual VaneSend file name, not the
    // fixture's own.
    QVERIFY(closer.texts.at(0).endsWith("\n" + plugins + "/" + send));
    QCOMPARE(stop.calls, 1);
    QVERIFY(stop.code != 0);

    // Loaded up to the refused library, nothing after it, and no wiring.
    PeskSettings *settings = boot.peskSettings();
    QVERIFY(settings);
    // A version of 17 marks a library that was loaded, and 0 one that was not. Link and status
    // come before the refused send library, fetch and intake after it.
    QCOMPARE(settings->versionVaneLink, 17);
    QCOMPARE(settings->versionVaneStatus, 17);
    QCOMPARE(settings->versionVaneSend, 0);
    QCOMPARE(settings->versionVaneFetch, 0);
    QCOMPARE(settings->versionVaneIntake, 0);
    QVERIFY(boot.endpoint(BootEndpoint::Fetch) == nullptr);
    QVERIFY(boot.madeConnections().isEmpty());
    // Here the settings plug-in did load, so a log exists, unlike after a missing settings
    // plug-in. The version line of a completed start must still be absent.
    const QByteArray log = app.readFile("logFile.log");
    QVERIFY2(log.contains("application start"), log.constData());
    QVERIFY(!log.contains("version: "));
}

QTEST_MAIN(TestPluginBinding)
#include "tst_pluginbinding.moc"

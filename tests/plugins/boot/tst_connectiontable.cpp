// The starter against the real plug-ins: load order, versions, start lines, all
// connections of the table in their order with the status menu's start between rows
// 30 and 31, and the exit handshake through the wiring. The plug-ins' root objects
// exist once per process, so the client is loaded once and the exit comes last.
#include <QtTest>

#include "bootfixtures.h"
#include "connectiontable.h"
#include "pesksettings.h"
#include "base/endecrypter.h"
#include "base/platform.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "vaneboot.h"

#include "vaneprefsinterface.h"
#include "vanestatusinterface.h"


#include <functional>
#include <memory>

namespace {

// Collects what several objects emit, in emission order.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // One list for all senders. The slots run directly inside each emission, so the order of the
    // entries is the order of the signals.
    QStringList events;
public slots:
    void ready(QString name) { events << name; }
    // The prefix names the sender, since both login signals carry the same number and could not be
    // told apart otherwise.
    void statusLogin(int code) { events << QStringLiteral("status %1").arg(code); }
    void prefsLogin(int code) { events << QStringLiteral("prefs %1").arg(code); }
};

// Runs a function when a signal connected by name arrives.
class Probe : public QObject
{
    Q_OBJECT
public:
    // May stay empty; fire() then does nothing.
    std::function<void()> onFire;
public slots:
    // The plug-in objects are known here only as QObject, so their signals are connected by name,
    // and that form needs a real slot rather than a lambda.
    void fire()
    {
        if (onFire)
            onFire();
    }
};

} // namespace

// Qt Test runs the slots in the order they are declared, and all of them share the one client
// loaded by initTestCase(). A test must leave that client usable for the next; only the last one
// may take it down.
class TestConnectionTable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void tableIsTheReference_data();
    void tableIsTheReference();
    void everyRowConnectedInOrder();
    void menuAndAutomaticLoginBetweenRows30And31();
    void versionsAndStartLines();
    void loginItemWrittenAtStart();

    void loginResultReachesLoginWindowBeforeInstaller();
    void requestReachesServerConnectionThroughTwoRelays();
    void preferencesCommandOpensPlainWindow();
    void languageChangeReachesStarter();
    void generationSwitchRestartGoesStraightToLauncher();

    void exitRunsThroughEveryPlugin(); // last: the client is gone afterwards

private:
    // Valid only once initTestCase() has set m_boot.
    QObject *object(BootEndpoint which) const { return m_boot->endpoint(which); }

    // Created in initTestCase() and destroyed in reverse order, so the starter goes before the
    // application folder and the home folder it works in.
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<TestAppFolder> m_app;
    std::unique_ptr<VaneBoot> m_boot;
    Probe m_submitProbe;
    int m_stops = 0;
    int m_submitLogins = 0;
    // Number of connections made when the automatic login was sent; -1 means that it was never
    // sent, or that no starter existed yet.
    int m_connectionsAtSubmitLogin = -1;
};

// The order is fixed: folders, then settings, then the probe on the status plug-in, then the
// starter. The automatic login is sent while the starter connects the plug-ins, so a probe
// attached afterwards would miss it.
void TestConnectionTable::initTestCase()
{
    m_home.reset(new TemporaryHome);
    m_app.reset(new TestAppFolder);
    const QString plugins = m_app->filePath("plugins");
    QVERIFY(BootFixtures::linkBuiltPlugins(plugins));
    {
        // The block ends before the starter runs; the QSettings destructor writes the values out.
        const auto ini = PeskSettings::openSettingsFile(m_app->filePath("settings.ini"));
        ini->setValue("plugins/pluginDir", plugins);
        ini->setValue("plugins/vanePrefs", Platform::pluginFileName("VanePrefs"));
        ini->setValue("PathOptions/localProjectsFolder", m_app->filePath("projects"));
        // A stored login: the menu reads it from the file before the automatic login.
        ini->setValue("UserData/username", "anna");
        // Encrypted only after the test application folder exists, so that the key is the one the
        // client will use to decrypt it.
        ini->setValue("UserData/password", EnDeCrypter().encryptStringAES("stored secret"));
    }
    QDir().mkpath(m_app->filePath("projects"));

    // The root objects are the ones the starter will get: a stored password for the
    // automatic login, and a look at the wiring when it is sent.
    QPluginLoader prefsLoader(plugins + "/" + Platform::pluginFileName("VanePrefs"));
    // Loaders for the same file hand out the same root object within a process, and destroying a
    // loader does not unload the library. The connection made below therefore still holds when the
    // starter loads the plug-in.
    auto *prefs = qobject_cast<VanePrefsInterface *>(prefsLoader.instance());
    QVERIFY(prefs);
    QPluginLoader statusLoader(plugins + "/" + Platform::pluginFileName("VaneStatus"));
    QObject *status = statusLoader.instance();
    QVERIFY(status);
    // Runs inside the starter's loading, between two connections, so the size read here is the
    // number of rows connected up to that moment.
    m_submitProbe.onFire = [this] {
        ++m_submitLogins;
        m_connectionsAtSubmitLogin = m_boot ? m_boot->madeConnections().size() : -1;
    };
    QVERIFY(connect(status, SIGNAL(submitLogin()), &m_submitProbe, SLOT(fire())));

    VaneBoot::Options options;
    options.unloadDelayMs = 50;
    // A stop request is counted instead of carried out, so the test can report it as a failure.
    options.terminate = [this](int) { ++m_stops; };
    m_boot.reset(new VaneBoot(options));
    m_boot->loadAndConnectPlugins(false);
    QCOMPARE(m_stops, 0);
    QVERIFY(!m_boot->loadFailed());
}

// The expected table is written out in full, independent of ConnectionTable, so a changed, moved
// or added row has to be entered here as well. The position in the list is the row number.
void TestConnectionTable::tableIsTheReference_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QString>("method");
    const struct
    {
        const char *sender, *signal, *receiver, *method;
    } reference[] = {
        {"AutoUpdater", "reconnectWebsocketSignal()", "VaneBoot", "reconnectWebsocketSignal()"},
        {"VaneBoot", "reconnectWebsocketSignal()", "VaneLink", "reconnectWebsocketSlot()"},
        {"AutoUpdater", "updateReadySignal()", "VanePrefs", "updateReadySignal()"},
        {"VanePrefs", "requestUpdateSignal()", "VaneLink", "checkforUpdates()"},
        {"AutoUpdater", "openNetworkSettingsSignal()", "VanePrefs", "openNetworkSettingsSlot()"},
        {"VanePrefs", "restartApplicationSignal(bool)", "VaneBoot", "readyForExitSignalToLoader(bool)"},
        {"VaneLink", "downloadJobSignal()", "VaneFetch", "downloadJob()"},
        {"VaneFetch", "jobDownloadFinishedSignal(PeskProject*, int)", "VaneLink",
         "downloadJobFinishedSlot(PeskProject*, int)"},
        {"VaneLink", "buildRenderJobSubmenuSignal()", "VaneStatus", "buildRenderJobSubmenuSlot()"},
        {"VaneStatus", "loginSignal(QString, QString)", "VaneLink", "loginSlot(QString, QString)"},
        {"VaneLink", "loginSuccessSignal(int)", "VaneStatus", "loginSuccessSignal(int)"},
        {"VaneLink", "loginSuccessSignal(int)", "VanePrefs", "loginSuccessSignal(int)"},
        {"VaneStatus", "disconnectSignal()", "VaneLink", "disconnectSlot()"},
        {"VaneStatus", "openLinkWithTokenSignal(QString)", "VaneLink", "openLinkWithTokenSlot(QString)"},
        {"VaneLink", "websocketTimeoutSignal()", "VaneStatus", "websocketTimeoutSlot()"},
        {"VaneLink", "websocketFailedSignal()", "VaneStatus", "websocketFailedSignal()"},
        {"VaneLink", "UploadJobSignal()", "VaneSend", "uploadJobSlot()"},
        {"AutoUpdater", "UploadJobSignal()", "VaneSend", "uploadJobSlot()"},
        {"VaneLink", "texDbResultSignal(QString, QString, QString)", "VaneSend",
         "texDbResultSlot(QString, QString, QString)"},
        {"VaneStatus", "preferencesSignal()", "VanePrefs", "openSettingsDialog()"},
        {"VanePrefs", "settingsSavedSignal()", "VaneLink", "settingsSavedSlot()"},
        {"VaneSend", "checkFilesSignal(PeskProject*)", "VaneLink", "checkFilesSlot(PeskProject*)"},
        {"VaneLink", "updateDataSignal(QJsonObject)", "AutoUpdater", "updateDataSlot(QJsonObject)"},
        {"VaneLink", "showMessageSignal(QString, QString, QString, PeskProject*)", "VaneStatus",
         "showMessageSlot(QString, QString, QString, PeskProject*)"},
        {"VanePrefs", "showMessageSignal(QString, QString, QString, PeskProject*)", "VaneStatus",
         "showMessageSlot(QString, QString, QString, PeskProject*)"},
        {"VaneStatus", "showPluginErrorDialogSignal()", "VanePrefs", "retryPluginInstallSignal()"},
        {"VaneStatus", "logoutPluginSignal()", "VanePrefs", "logoutPluginSignal()"},
        {"VanePrefs", "makeRequest(QString, QJsonObject, PeskProject*, QString)", "VaneLink",
         "makeRequest(QString, QJsonObject, PeskProject*, QString)"},
        {"VaneStatus", "openImporterSignal(AppType)", "VaneIntake", "openImporterDialog(AppType)"},
        {"VaneIntake", "installPluginSignal(AppType)", "VanePrefs", "installPluginSlot(AppType)"},
        {"VaneStatus", "exitSignal()", "VaneFetch", "exitApplicationSlot()"},
        {"VaneStatus", "exitSignal()", "VaneIntake", "exitApplicationSlot()"},
        {"VaneStatus", "exitSignal()", "VaneLink", "exitApplicationSlot()"},
        {"VaneStatus", "exitSignal()", "VanePrefs", "exitApplicationSlot()"},
        {"VaneStatus", "exitSignal()", "VaneBoot", "exitApplicationSlot()"},
        {"VaneStatus", "exitSignal()", "VaneSend", "exitApplicationSlot()"},
        {"VaneFetch", "readyForExitSignal(QString)", "VaneBoot", "readyForExitSlot(QString)"},
        {"VaneIntake", "readyForExitSignal(QString)", "VaneBoot", "readyForExitSlot(QString)"},
        {"VaneLink", "readyForExitSignal(QString)", "VaneBoot", "readyForExitSlot(QString)"},
        {"VanePrefs", "readyForExitSignal(QString)", "VaneBoot", "readyForExitSlot(QString)"},
        {"VaneStatus", "readyForExitSignal(QString)", "VaneBoot", "readyForExitSlot(QString)"},
        {"VaneSend", "readyForExitSignal(QString)", "VaneBoot", "readyForExitSlot(QString)"},
        {"VaneBoot", "exitSignal()", "VaneStatus", "exitApplicationSlot()"},
        {"VaneStatus", "syncSignal()", "VaneLink", "syncSlot()"},
        {"VaneLink", "setSyncStateSignal()", "VaneStatus", "syncSlot()"},
        {"VanePrefs", "setSyncStateSignal()", "VaneStatus", "syncSlot()"},
        {"VaneBoot", "appRefreshSignal()", "VaneLink", "appRefreshSlot()"},
        {"AutoUpdater", "updateReadyForInstallSignal(bool)", "VaneStatus", "updateReadyForInstallSlot(bool)"},
        {"AutoUpdater", "downloadUpdateFilesSignal(QStringList)", "VaneLink", "downloadUpdateFiles(QStringList)"},
        {"VanePrefs", "loadLanguageSignal(QString)", "VaneBoot", "loadLanguageSignal(QString)"},
        {"VanePrefs", "loadLanguageSignal(QString)", "VaneStatus", "loadLanguageSlot(QString)"},
        {"VanePrefs", "downloadJobSignal()", "VaneFetch", "downloadJob()"},
        {"VanePrefs", "uploadJobSignal()", "VaneSend", "uploadJobSlot()"},
        {"VaneLink", "testFilePreparedSignal(bool)", "VanePrefs", "testFilePreparedSignal(bool)"},
        {"VaneLink", "websocketTimeoutSignal()", "VanePrefs", "websocketTimeoutSignal()"},
        {"VaneStatus", "closeAllWindowsSignal()", "VanePrefs", "closeAllWindowsSignal()"},
        {"VaneLink", "websocketFailedSignal()", "VanePrefs", "websocketFailedSignal()"},
        {"VanePrefs", "copyReadySignal(int)", "VaneIntake", "copyReadySlot(int)"},
        {"VaneStatus", "betaSwitchSignal()", "VanePrefs", "betaSwitchSlot()"},
        {"VaneLink", "updateStatusInfoSignal()", "VaneStatus", "refreshStatusInfo()"},
        {"VaneLink", "tunnelConnectedSignal(bool)", "VanePrefs", "tunnelConnectedSignal(bool)"},
        {"VanePrefs", "connectLicenseTunnelSignal()", "VaneLink", "connectLicenseTunnel()"},
        {"VanePrefs", "disconnectLicenseTunnelSignal()", "VaneLink", "disconnectLicenseTunnelSignal()"},
    };
    // Raised before use, so the rows are numbered and tagged from 1, the same count that
    // ConnectionRow::number uses.
    int number = 0;
    for (const auto &row : reference) {
        ++number;
        QTest::addRow("%d", number) << number << row.sender << row.signal << row.receiver << row.method;
    }
    QCOMPARE(number, 63);
}

// Runs once for each reference row and compares the table only; whether the connections were
// really made is checked in everyRowConnectedInOrder().
void TestConnectionTable::tableIsTheReference()
{
    QFETCH(int, number);
    QFETCH(QString, sender);
    QFETCH(QString, signal);
    QFETCH(QString, receiver);
    QFETCH(QString, method);
    const QVector<ConnectionRow> &rows = ConnectionTable::rows();
    // Checked first, because at() below must not be called with an index outside the table.
    QCOMPARE(rows.size(), 63);
    // Row numbers start at 1 and the index at 0: number 12, the login result for VanePrefs, is
    // read from index 11.
    const ConnectionRow &row = rows.at(number - 1);
    QCOMPARE(row.number, number);
    QCOMPARE(ConnectionTable::endpointName(row.sender), sender);
    // Normalizing removes differences in spacing: "loginSignal(QString, QString)" and
    // "loginSignal(QString,QString)" compare as equal.
    QCOMPARE(QMetaObject::normalizedSignature(row.signal),
             QMetaObject::normalizedSignature(signal.toLatin1().constData()));
    QCOMPARE(ConnectionTable::endpointName(row.receiver), receiver);
    QCOMPARE(QMetaObject::normalizedSignature(row.method),
             QMetaObject::normalizedSignature(method.toLatin1().constData()));
}

// Looks at what the starter recorded while connecting. A row that could not be connected carries
// its error text, which becomes the failure message.
void TestConnectionTable::everyRowConnectedInOrder()
{
    const QVector<MadeConnection> &made = m_boot->madeConnections();
    QCOMPARE(made.size(), 63);
    for (int i = 0; i < made.size(); ++i) {
        QCOMPARE(made.at(i).number, i + 1);
        QVERIFY2(made.at(i).isValid(), qPrintable(made.at(i).error));
    }
    // Every endpoint is a distinct live object.
    QSet<QObject *> endpoints;
    for (BootEndpoint e : {BootEndpoint::Boot, BootEndpoint::Prefs, BootEndpoint::Link,
                           BootEndpoint::Status, BootEndpoint::Send, BootEndpoint::Fetch,
                           BootEndpoint::Intake, BootEndpoint::Updater})
        endpoints.insert(object(e));
    // Duplicates collapse in a set, so eight entries mean eight different pointers. A single null
    // pointer would still count as one, hence the separate check.
    QCOMPARE(endpoints.size(), 8);
    QVERIFY(!endpoints.contains(nullptr));
}

// Compares the starter's own account with what the probe saw from outside. After 30 rows the login
// request (row 10) and both ways back for its result (rows 11 and 12) are in place, while the exit
// rows, from 31 on, are not.
void TestConnectionTable::menuAndAutomaticLoginBetweenRows30And31()
{
    QCOMPARE(m_boot->menuStartedAfter(), 30);
    QCOMPARE(m_submitLogins, 1);
    QCOMPARE(m_connectionsAtSubmitLogin, 30);
}

void TestConnectionTable::versionsAndStartLines()
{
    PeskSettings *settings = m_boot->peskSettings();
    QVERIFY(settings);
    // Each plug-in enters its own number in the shared settings object; one that did not would
    // break the comparison.
    for (int version : {settings->versionVaneBoot, settings->versionVanePrefs, settings->versionVaneLink,
                        settings->versionVaneStatus, settings->versionVaneSend,
                        settings->versionVaneFetch, settings->versionVaneIntake})
        QCOMPARE(version, 17);
    QCOMPARE(settings->quilmPeskVersionSub, 17);
    QCOMPARE(m_boot->lowestVersion(), 17);

    const QStringList lines = QString::fromUtf8(m_app->readFile("logFile.log")).split('\n');
    // The version line is the text in quilmPeskVersion with the 17 put directly behind it.
    const QStringList expected = {"application start", Platform::osLogName(),
                                  "localProjectsFolder: " + settings->localProjectsFolder,
                                  "version: " + settings->quilmPeskVersion + "17"};
    int at = -1;
    for (const QString &text : expected) {
        int found = -1;
        // Searches from the line after the previous hit and stops at the first match. Without a
        // match found stays -1, which is never greater than at, so a missing line and a wrong
        // order fail alike.
        for (int i = at + 1; i < lines.size() && found < 0; ++i) {
            // Only the end of the line is compared, so whatever the log puts before the message
            // does not matter.
            if (lines.at(i).endsWith(": " + text))
                found = i;
        }
        QVERIFY2(found > at, qPrintable("missing or out of order: " + text));
        at = found;
    }
}

void TestConnectionTable::loginItemWrittenAtStart()
{
    const QString item = Platform::loginItemFolder() + "/" + Platform::loginItemFileName();
    // Makes sure that the start wrote into the temporary home and not into that of the user
    // running the test.
    QVERIFY(item.startsWith(m_home->path()));
    QFile file(item);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The starter runs inside the test program here, so the login item has to name the test
    // executable.
    QCOMPARE(file.readAll(), Platform::loginItemContent(QCoreApplication::applicationFilePath(),
                                                        QCoreApplication::applicationDirPath()));
}

// One signal of VaneLink feeds rows 11 and 12. Qt calls direct connections in the order they were
// made, so VaneStatus passes the result on before VanePrefs does; swapping the two rows would turn
// the recorded list round.
void TestConnectionTable::loginResultReachesLoginWindowBeforeInstaller()
{
    Recorder recorder;
    // The receiving methods of both rows are signals themselves, so the recorder can listen behind
    // each relay.
    QVERIFY(connect(object(BootEndpoint::Status), SIGNAL(loginSuccessSignal(int)), &recorder,
                    SLOT(statusLogin(int))));
    QVERIFY(connect(object(BootEndpoint::Prefs), SIGNAL(loginSuccessSignal(int)), &recorder,
                    SLOT(prefsLogin(int))));
    // Signals can be invoked by name like slots, which lets the test emit one from an object whose
    // class it does not know.
    QVERIFY(QMetaObject::invokeMethod(object(BootEndpoint::Link), "loginSuccessSignal", Q_ARG(int, 2)));
    QCOMPARE(recorder.events, (QStringList{"status 2", "prefs 2"}));
}

// Follows a request from the shared settings object through VanePrefs and row 28 to VaneLink,
// which wraps it in a message.
void TestConnectionTable::requestReachesServerConnectionThroughTwoRelays()
{
    PeskSettings *settings = m_boot->peskSettings();
    // Whatever the transport does with it stays on this machine.
    settings->serverWss = QStringLiteral("wss://127.0.0.1:9");
    QSignalSpy sent(object(BootEndpoint::Link), SIGNAL(webSocketMessageSignal(QString)));
    QVERIFY(sent.isValid());
    emit settings->makeRequest(QStringLiteral("getUserInfo"), QJsonObject{{"probe", 7}});
    // Counted without running the event loop, so the whole way has to be made of direct calls.
    QCOMPARE(sent.count(), 1);
    // The message is JSON text with the request name under "action" and the parameters under
    // "data": {"action": "getUserInfo", "data": {"probe": 7}}.
    const QJsonObject envelope = QJsonDocument::fromJson(sent.at(0).at(0).toString().toUtf8()).object();
    QCOMPARE(envelope.value("action").toString(), QString("getUserInfo"));
    QCOMPARE(envelope.value("data").toObject().value("probe").toInt(), 7);
}

void TestConnectionTable::preferencesCommandOpensPlainWindow()
{
    PeskSettings *settings = m_boot->peskSettings();
    settings->loggedIn = false; // no first-run save: the window is simply shown
    QSignalSpy betaSwitch(object(BootEndpoint::Prefs), SIGNAL(betaSwitchSignal()));
    QVERIFY(betaSwitch.isValid());

    // Row 20 connects a signal without arguments to openSettingsDialog(bool, bool).
    QVERIFY(QMetaObject::invokeMethod(object(BootEndpoint::Status), "preferencesSignal"));

    QWidget *window = nullptr;
    // The dialog's class is not known to the test, so the window is found by the class name in its
    // meta-object.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "PreferencesDialog") == 0)
            window = widget;
    }
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // The window opens on its first page, not the network page.
    auto *paths = window->findChild<QWidget *>(QStringLiteral("PreferencesPaths"));
    QVERIFY(paths && paths->isVisible());
    for (QWidget *page : window->findChildren<QWidget *>()) {
        if (qstrcmp(page->metaObject()->className(), "PreferencesProxy") == 0)
            QVERIFY(!page->isVisible());
    }
    QCOMPARE(betaSwitch.count(), 0);
    // Put away so that the following tests do not run with an open window.
    window->hide();
}

// Row 50 joins a signal of VanePrefs to one of the starter, so whoever listens to the starter gets
// the language name unchanged.
void TestConnectionTable::languageChangeReachesStarter()
{
    QSignalSpy starter(m_boot.get(), &VaneBoot::loadLanguageSignal);
    QVERIFY(QMetaObject::invokeMethod(object(BootEndpoint::Prefs), "loadLanguageSignal",
                                      Q_ARG(QString, QStringLiteral("de_DE"))));
    QCOMPARE(starter.count(), 1);
    QCOMPARE(starter.at(0).at(0).toString(), QString("de_DE"));
}

// Row 6 leads straight to the signal that otherwise ends the exit handshake, and the flag passes
// through unchanged.
void TestConnectionTable::generationSwitchRestartGoesStraightToLauncher()
{
    QSignalSpy toLoader(m_boot.get(), &VaneBoot::readyForExitSignalToLoader);
    QVERIFY(QMetaObject::invokeMethod(object(BootEndpoint::Prefs), "restartApplicationSignal",
                                      Q_ARG(bool, true)));
    QCOMPARE(toLoader.count(), 1);
    QCOMPARE(toLoader.at(0).at(0).toBool(), true);
    // Not an exit handshake: nothing was stopped.
    QVERIFY(!m_boot->peskSettings()->exitingApplication);
}

// The exit command takes row 43 to VaneStatus, whose exitSignal() reaches the others over rows 31
// to 36; the answers return to the starter over rows 37 to 42. When none is outstanding, the
// starter tells the launcher.
void TestConnectionTable::exitRunsThroughEveryPlugin()
{
    PeskSettings *settings = m_boot->peskSettings();
    // Set so that the exit takes the path on which VaneLink is deleted, which is checked further
    // down.
    settings->syncActive = true;
    // This value comes back as the argument of readyForExitSignalToLoader(), compared below with
    // false.
    settings->restartAfterExit = false;
    // VaneLink disappears during the test. A QPointer turns null when its object is destroyed,
    // where a plain pointer would dangle.
    QPointer<QObject> status = object(BootEndpoint::Status);
    QPointer<QObject> link = object(BootEndpoint::Link);
    Recorder recorder;
    // VaneLink is watched as well, although its answer is not expected: the exact comparison below
    // would fail if it sent one during the emit.
    for (BootEndpoint e : {BootEndpoint::Fetch, BootEndpoint::Intake, BootEndpoint::Link,
                           BootEndpoint::Prefs, BootEndpoint::Status, BootEndpoint::Send})
        QVERIFY(connect(object(e), SIGNAL(readyForExitSignal(QString)), &recorder, SLOT(ready(QString))));
    QSignalSpy toLoader(m_boot.get(), &VaneBoot::readyForExitSignalToLoader);

    // A later start's exit command: starter -> status menu -> every plug-in.
    emit m_boot->exitSignal();

    // The emit returns only after every direct connection has run, so the list is already
    // complete. VaneFetch, VaneIntake, VanePrefs and VaneSend answer in the order of rows 31, 32,
    // 34 and 36; VaneStatus comes last, after it has told the others.
    QCOMPARE(recorder.events,
             (QStringList{"VaneFetch", "VaneIntake", "VanePrefs", "VaneSend", "VaneStatus"}));
    QVERIFY(settings->exitingApplication);
    QVERIFY(!settings->syncActive); // the server connection stopped syncing at once
    // The starter waits for nobody any more, even though VaneLink has not been recorded.
    QVERIFY(m_boot->pendingForExit().isEmpty());
    // wait() succeeds only if the signal arrives while it is waiting, so this also shows that the
    // launcher is told later, from the event loop, and not within the emit.
    QVERIFY(toLoader.wait(5000));
    QCOMPARE(toLoader.count(), 1);
    QCOMPARE(toLoader.at(0).at(0).toBool(), false);
    // Since it was syncing, the server connection goes away; the status menu stays.
    QTRY_VERIFY_WITH_TIMEOUT(link.isNull(), 5000);
    QVERIFY(!status.isNull());
    // A second exit command after the handshake changes nothing.
    emit m_boot->exitSignal();
    // Four times the unload delay of 50 ms set in initTestCase(), so a second round would have had
    // time to show up in the count.
    QTest::qWait(200);
    QCOMPARE(toLoader.count(), 1);
}

QTEST_MAIN(TestConnectionTable)
#include "tst_connectiontable.moc"

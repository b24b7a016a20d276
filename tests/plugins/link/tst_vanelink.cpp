// The VaneLink object: construction, its components and their 26 connections, the
// refresh marker, the folder watcher's folder, log-out and exit.

#include <QtTest>

#include "cfgreader.h"
#include "downloadlistupdater.h"
#include "linktestsupport.h"
#include "localprojectsscanner.h"
#include "peskwebsocketconnection.h"
#include "base/platform.h"

#include <QFile>
#include <QPluginLoader>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// "Sender signal -> Receiver slot" for every outgoing connection of the object, as
// Qt's own object dump names them. A connection made by member-function pointer shows
// as "Sender signal -> <functor or function pointer>".
QStringList outgoingConnections(QObject *object)
{
    // dumpObjectInfo() returns nothing and writes to the debug log instead, so the capture
    // encloses just that call and the parsing works on the texts it collected.
    QStringList lines;
    {
        DebugCapture capture;
        object->dumpObjectInfo();
        lines = capture.texts(QtDebugMsg);
    }
    QStringList result;
    const QString sender = QString::fromLatin1(object->metaObject()->className());
    // Holds the latest "signal: " heading. The receiver lines that follow belong to it, so the
    // dump has to be read from top to bottom.
    QString signal;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        // Outgoing connections come first in the dump. Stopping here matters because incoming ones
        // are printed as "<-- ...", and the '<' branch below would take them for function-pointer
        // connections.
        if (line == QLatin1String("SIGNALS IN"))
            break;
        if (line.startsWith(QLatin1String("signal: "))) {
            signal = line.mid(8);
        } else if (line.startsWith(QLatin1String("--> "))) {
            const QString target = line.mid(4);
            // The target reads "Class::objectName method(args)". For "VaneLink::unnamed
            // syncSlot()" the text before "::" gives "VaneLink" and what follows the first space
            // gives "syncSlot()"; the object name is dropped, so the result doesn't depend on it.
            const QString receiverClass = target.section(QLatin1String("::"), 0, 0);
            const QString method = target.section(QLatin1Char(' '), 1);
            result << sender + QLatin1Char(' ') + signal + QStringLiteral(" -> ") + receiverClass
                          + QLatin1Char(' ') + method;
        } else if (line.startsWith(QLatin1Char('<')) && !line.startsWith(QLatin1String("<None>"))) {
            // Qt prints only a placeholder for these, so the receiver can't be named. "<None>"
            // also starts with '<' but means that the object has no outgoing connections, hence
            // its exclusion in the condition.
            result << sender + QLatin1Char(' ') + signal + QStringLiteral(" -> ") + line;
        }
    }
    return result;
}

} // namespace

// Qt Test runs the private slots in the order declared here. The tests that need settings each
// build a fresh LinkSettings and hand it over through setPeskSettings() or CaughtLink, so they can
// be reordered or run singly.
class TestVaneLink : public QObject
{
    Q_OBJECT
private slots:
    void constructionFixesTls12();
    void versionAndObject();
    void pluginLibraryBinds();
    void componentConnections();
    void connectionsWork();
    void pingTimerTicks();
    void refreshMarker();
    void refreshMarkerWithoutFolder();
    void settingsSavedWatchesOnlyTheProjectsFolder();
    void disconnectSlot();
    void exitWhileSyncing();
    void exitWhileNotSyncing();
    void exitWithALiveJobLeavesNoFreedJobListed();
};

void TestVaneLink::constructionFixesTls12()
{
    // The default configuration belongs to the whole process. It is loosened first, so that
    // reading TlsV1_2 afterwards proves that the constructor set it and that it wasn't already the
    // default.
    QSslConfiguration loose = QSslConfiguration::defaultConfiguration();
    loose.setProtocol(QSsl::SecureProtocols);
    QSslConfiguration::setDefaultConfiguration(loose);

    VaneLink link;
    QCOMPARE(QSslConfiguration::defaultConfiguration().protocol(), QSsl::TlsV1_2);
    // From here on the test fixes what the constructor alone provides: a watcher without folders
    // and an idle single-shot timer. The ping timer and the web socket must still be absent,
    // because they come with setPeskSettings(), as componentConnections() shows.
    QVERIFY(link.findChild<QFileSystemWatcher *>());
    QVERIFY(link.findChild<QFileSystemWatcher *>()->directories().isEmpty());
    auto *guard = link.findChild<QTimer *>(QStringLiteral("getProjectStatesTimer"));
    QVERIFY(guard);
    QVERIFY(guard->isSingleShot());
    QVERIFY(!guard->isActive());
    QVERIFY(!link.findChild<QTimer *>(QStringLiteral("pingTimer")));
    QVERIFY(!link.findChild<PeskWebSocketConnection *>());
}

void TestVaneLink::versionAndObject()
{
    LinkSettings fixture;
    VaneLink link;
    // The calls go through the interface pointer, as a host would make them. The version has to be
    // available before any settings are handed over and must not change afterwards.
    VaneLinkInterface *plugin = &link;
    QCOMPARE(plugin->getVersion(), 17);
    QCOMPARE(plugin->getObject(), static_cast<QObject *>(&link));
    plugin->setPeskSettings(&fixture.settings);
    QCOMPARE(plugin->getVersion(), 17);
}

void TestVaneLink::pluginLibraryBinds()
{
    // The environment variable has to name the folder with the built plug-in. If it is unset, the
    // path starts at "/" and the existence check fails with that path in its message.
    const QString file = qEnvironmentVariable("PESK_PLUGIN_DIR") + QLatin1Char('/')
                         + Platform::pluginFileName(QStringLiteral("VaneLink"));
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QPluginLoader loader(file);
    // Qt reads this metadata from the library file without loading it, so a wrong interface id or
    // class name shows up before instance() runs any plug-in code.
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral(VaneLinkInterface_iid));
    QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("VaneLink"));
    QObject *root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    // The cast goes by the interface id, not by C++ type information, so it fails if the library
    // and this test were built with different ids.
    auto *plugin = qobject_cast<VaneLinkInterface *>(root);
    QVERIFY(plugin);
    QCOMPARE(plugin->getVersion(), 17);
    QCOMPARE(plugin->getObject(), root);
}

void TestVaneLink::componentConnections()
{
    LinkSettings fixture;
    VaneLink link;
    // A connect() call that names its signal and slot as text fails only at run time, with a Qt
    // warning. An empty list therefore means that no such connection failed while the settings
    // were handed over.
    QStringList warnings;
    {
        DebugCapture capture;
        link.setPeskSettings(&fixture.settings);
        warnings = capture.texts(QtWarningMsg);
    }
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));

    // The components are children of the link object, so they can be found by type. The timer also
    // needs its name, because the object owns another QTimer, "getProjectStatesTimer".
    auto *cfgReader = link.findChild<CfgReader *>();
    auto *scanner = link.findChild<LocalProjectsScanner *>();
    auto *updater = link.findChild<DownloadListUpdater *>();
    auto *connection = link.findChild<PeskWebSocketConnection *>();
    auto *ping = link.findChild<QTimer *>(QStringLiteral("pingTimer"));
    QVERIFY(cfgReader && scanner && updater && connection && ping);

    QStringList actual;
    // Only rows that mention VaneLink are kept, together with those whose receiver the dump can't
    // name. Rows sent by the link itself pass in any case, since they begin with its class name; a
    // named connection between two components is dropped.
    for (QObject *sender : std::initializer_list<QObject *>{cfgReader, scanner, updater, &link, connection,
                                                             &fixture.settings, ping})
        for (const QString &line : outgoingConnections(sender))
            if (line.contains(QLatin1String("VaneLink")) || line.contains(QLatin1String("<functor")))
                actual << line;

    QStringList expected{
        "CfgReader createDirsOnServerSignal(QSet<QString>,PeskProject*) -> VaneLink createDirsOnServerSlot(QSet<QString>,PeskProject*)",
        "LocalProjectsScanner jobForUploadSignal(PeskProject*) -> VaneLink jobBaseFilesForUploadSlot(PeskProject*)",
        "VaneLink scanProjectsSignal(QJsonArray,int) -> LocalProjectsScanner scanProjectsSlot(QJsonArray,int)",
        "LocalProjectsScanner getProjectStatesSignal() -> VaneLink getProjectStatesSlot()",
        "VaneLink generateDownloadFileListSignal() -> VaneLink generateDownloadFileListSlot()",
        "LocalProjectsScanner buildRenderJobSubmenuSignal() -> VaneLink buildRenderJobSubmenuSignal()",
        "DownloadListUpdater generateDownloadFileListSignal() -> VaneLink generateDownloadFileListSlot()",
        "DownloadListUpdater downloadJobSignal() -> VaneLink downloadJobSignal()",
        "VaneLink fileListUpdateSignal(QJsonArray,QJsonArray,PeskProject*) -> DownloadListUpdater fileListUpdateSlot(QJsonArray,QJsonArray,PeskProject*)",
        "DownloadListUpdater jobDownloadFinishedSignal(PeskProject*,int) -> VaneLink downloadJobFinishedSlot(PeskProject*,int)",
        "VaneLink loginSuccessSignal(int) -> VaneLink loginSuccessSlot(int)",
        "VaneLink disconnectWebSocketSignal() -> PeskWebSocketConnection disconnectWebSocketSlot()",
        "VaneLink reconnectWebSocketSignal() -> PeskWebSocketConnection reconnectWebSocketSlot()",
        "VaneLink webSocketMessageSignal(QString) -> PeskWebSocketConnection webSocketMessageSlot(QString)",
        "PeskWebSocketConnection parseJsonMessageSignal(QString) -> VaneLink parseJsonMessageSlot(QString)",
        "PeskWebSocketConnection parsedJsonMessageSignal(QJsonDocument) -> VaneLink parsedJsonMessageSlot(QJsonDocument)",
        "PeskWebSocketConnection websocketTimeoutSignal() -> VaneLink websocketTimeoutSlot()",
        "PeskWebSocketConnection websocketFailedSignal() -> VaneLink websocketFailedSignal()",
        "VaneLink websocketLoginStatusSignal(bool) -> PeskWebSocketConnection websocketLoginStatusSlot(bool)",
        "VaneLink websocketPingSignal() -> PeskWebSocketConnection websocketPingSlot()",
        "PeskSettings syncSignal() -> VaneLink syncSlot()",
        "PeskSettings getProjectFolderContentsSignal(int) -> VaneLink getProjectFolderContentsSlot(int)",
        "PeskSettings openLinkWithTokenSignal(QString) -> VaneLink openLinkWithTokenSlot(QString)",
        "PeskSettings deleteLocalJobSignal(PeskProject*) -> VaneLink deleteLocalJobSlot(PeskProject*)",
        "VaneLink writeToLog(QString,int) -> PeskSettings writeToLog(QString,int)",
        "PeskSettings uploadLogFilesSignal() -> VaneLink uploadLogFilesSlot()",
        "QTimer timeout() -> VaneLink pingTimerSlot()",
    };
    // Besides counting, this catches a missing comma in the list above: the compiler would join
    // the two neighbouring literals into one row without complaint.
    QCOMPARE(expected.size(), 27);
    // Inside the plug-in the connections are checked when compiled, so the dump names
    // only their senders; those with the settings object (another plug-in's copy of
    // the core) go by signature and show both ends.
    for (QString &row : expected) {
        // For example, "QTimer timeout() -> VaneLink pingTimerSlot()" becomes "QTimer timeout() ->
        // <functor or function pointer>", while "PeskSettings syncSignal() -> VaneLink syncSlot()"
        // stays whole. For the shortened rows the test thus checks the sender and signal but not
        // the slot.
        if (!row.contains(QLatin1String("PeskSettings")))
            row = row.section(QStringLiteral(" -> "), 0, 0) + QStringLiteral(" -> <functor or function pointer>");
    }
    // The dump's order is of no interest, so both lists are sorted. Duplicates stay in, which
    // means that a connection made twice gives one row too many and fails the comparison.
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);
}

void TestVaneLink::connectionsWork()
{
    // A few rows end to end: the log relay, the settings store's relays and the
    // scanner's relay to the interface signal.
    LinkSettings fixture;
    CaughtLink<> link(fixture.settings);

    // The link emits its own signal here; the text reaches the file only if the settings object's
    // writeToLog slot is connected to it.
    emit link.writeToLog(QStringLiteral("row 24 reaches the log"), 0);
    QVERIFY(fixture.folder.readFile(QStringLiteral("logFile.log")).contains("row 24 reaches the log"));

    // With firstRunDone set, one sync request passes through syncSlot() and results in exactly two
    // messages.
    fixture.settings.firstRunDone = true;
    fixture.settings.sendSyncSignal();
    QCOMPARE(link.sent.count(), 2); // getProjectStates and getRenderpoints

    // This row joins a signal to a signal: the child emits, and the link must emit its own signal
    // of the same name. Delivery is direct, so the count can be read without running the event
    // loop.
    QSignalSpy submenu(&link, SIGNAL(buildRenderJobSubmenuSignal()));
    emit link.findChild<LocalProjectsScanner *>()->buildRenderJobSubmenuSignal();
    QCOMPARE(submenu.count(), 1);

    QSignalSpy download(&link, SIGNAL(downloadJobSignal()));
    emit link.findChild<DownloadListUpdater *>()->downloadJobSignal();
    QCOMPARE(download.count(), 1);
}

void TestVaneLink::pingTimerTicks()
{
    LinkSettings fixture;
    VaneLink::Timings timings;
    // A short interval keeps the test quick. Setting loggedIn after construction is early enough,
    // because the timer can't fire until the wait below runs the event loop; waiting for two
    // messages shows that the timer repeats.
    timings.pingIntervalMs = 30;
    CaughtLink<> link(fixture.settings, timings);
    fixture.settings.loggedIn = true;

    QTRY_VERIFY_WITH_TIMEOUT(link.sent.count() >= 2, 5000);
    QCOMPARE(link.sent.at(0).at(0).toString(), QStringLiteral(R"({"action":"ping","data":{}})"));
}

void TestVaneLink::refreshMarker()
{
    LinkSettings fixture;
    // The marker starts with content, so a size of 0 later proves that setPeskSettings() emptied
    // it and didn't merely find it there.
    QVERIFY(fixture.folder.writeFile(QStringLiteral("projects/orvex_qzlm_refresh.txt"), "old content"));
    VaneLink link;
    link.setPeskSettings(&fixture.settings);

    const QFileInfo marker(fixture.settings.localProjectsFolder + QStringLiteral("/orvex_qzlm_refresh.txt"));
    QVERIFY(marker.exists());
    QCOMPARE(marker.size(), qint64(0));
}

void TestVaneLink::refreshMarkerWithoutFolder()
{
    LinkSettings fixture;
    // A missing projects folder must not stop the setup: the ping timer still runs, and the folder
    // isn't created on the side.
    fixture.settings.localProjectsFolder = fixture.folder.filePath(QStringLiteral("missing"));
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    QVERIFY(link.findChild<QTimer *>(QStringLiteral("pingTimer"))->isActive());
    QVERIFY(!QFileInfo::exists(fixture.settings.localProjectsFolder));
}

void TestVaneLink::settingsSavedWatchesOnlyTheProjectsFolder()
{
    LinkSettings fixture;
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    auto *watcher = link.findChild<QFileSystemWatcher *>();
    QVERIFY(watcher->directories().isEmpty()); // nothing is watched before the first save

    // A foreign folder and a single file are added by hand to show what a save clears. Both have
    // to exist first, since QFileSystemWatcher refuses paths that don't.
    const QString other = fixture.folder.filePath(QStringLiteral("other"));
    QDir().mkpath(other);
    const QString file = fixture.folder.filePath(QStringLiteral("watched.txt"));
    QVERIFY(fixture.folder.writeFile(QStringLiteral("watched.txt"), "x"));
    watcher->addPath(other);
    watcher->addPath(file);

    link.settingsSavedSlot();
    // Saving replaces the watched folders by the projects folder alone, so "other" is gone.
    // Watched files are left as they were.
    QCOMPARE(watcher->directories(), QStringList{fixture.settings.localProjectsFolder});
    QCOMPARE(watcher->files(), QStringList{file});

    const QString moved = fixture.folder.filePath(QStringLiteral("moved"));
    QDir().mkpath(moved);
    fixture.settings.localProjectsFolder = moved;
    link.settingsSavedSlot();
    QCOMPARE(watcher->directories(), QStringList{moved});

    // A folder that doesn't exist can't be watched, but the previous one must still be dropped,
    // which leaves the list empty.
    fixture.settings.localProjectsFolder = fixture.folder.filePath(QStringLiteral("gone"));
    link.settingsSavedSlot();
    QVERIFY(watcher->directories().isEmpty());
}

void TestVaneLink::disconnectSlot()
{
    LinkSettings fixture;
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    QSignalSpy socket(&link, SIGNAL(disconnectWebSocketSignal()));
    QSignalSpy tunnel(&link, SIGNAL(disconnectLicenseTunnelSignal()));
    QStringList debug;
    {
        // The slot reports itself through the debug log, so the call is made inside the capture.
        // Log-out has to signal both the socket and the license tunnel, once each.
        DebugCapture capture;
        link.disconnectSlot();
        debug = capture.texts(QtDebugMsg);
    }
    QCOMPARE(socket.count(), 1);
    QCOMPARE(tunnel.count(), 1);
    QVERIFY(debug.contains(QStringLiteral("disconnectSlot() in vanelink")));
}

void TestVaneLink::exitWhileSyncing()
{
    LinkSettings fixture;
    VaneLink::Timings timings;
    timings.exitDelayMs = 20;
    // On this path the object deletes itself, so it must live on the heap. The QPointer turns null
    // at that moment and is what the test waits for.
    QPointer<VaneLink> link = new VaneLink(timings);
    link->setPeskSettings(&fixture.settings);
    QSignalSpy exiting(link.data(), SIGNAL(exitingSignal()));
    QSignalSpy ready(link.data(), SIGNAL(readyForExitSignal(QString)));
    QSignalSpy logged(link.data(), SIGNAL(writeToLog(QString,int)));

    link->exitApplicationSlot();
    // Sync is switched off and exitingSignal sent before the slot returns, but the object survives
    // until "exitTimer" has run. Deleting it at once would destroy it inside its own slot.
    QVERIFY(!fixture.settings.syncActive);
    QCOMPARE(exiting.count(), 1);
    QVERIFY(link->findChild<QTimer *>(QStringLiteral("exitTimer")));
    QVERIFY(link);

    QTRY_VERIFY_WITH_TIMEOUT(link.isNull(), 5000);
    // The spies keep what they recorded after the link is gone. No readyForExitSignal may appear
    // on this path, and the log lines must come in this order, each compared as "text/level".
    QCOMPARE(ready.count(), 0);
    QStringList lines;
    for (const QList<QVariant> &line : logged)
        lines << line.at(0).toString() + QLatin1Char('/') + line.at(1).toString();
    QCOMPARE(lines, (QStringList{"exitApplicationSlot/0", "Sync true/0", "exitUpdate, delete this/0"}));
}

void TestVaneLink::exitWhileNotSyncing()
{
    LinkSettings fixture;
    // Without an active sync the exit slot still announces itself, but it starts no timer and
    // leaves the object alive.
    fixture.settings.syncActive = false;
    VaneLink::Timings timings;
    timings.exitDelayMs = 1;
    QPointer<VaneLink> link = new VaneLink(timings);
    link->setPeskSettings(&fixture.settings);
    detachTransport(*link);
    QSignalSpy exiting(link.data(), SIGNAL(exitingSignal()));

    link->exitApplicationSlot();
    QCOMPARE(exiting.count(), 1);
    QVERIFY(!link->findChild<QTimer *>(QStringLiteral("exitTimer")));
    // The delay is 1 ms, so 20 ms would be ample for a timer to fire. Flushing the deferred
    // deletes then exposes a deleteLater() that is still pending.
    QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(link);

    // Still wired: the sync relay of the settings store reaches it.
    QSignalSpy sent(link.data(), SIGNAL(webSocketMessageSignal(QString)));
    fixture.settings.syncActive = true;
    fixture.settings.firstRunDone = true;
    fixture.settings.sendSyncSignal();
    QCOMPARE(sent.count(), 2);
    // The object didn't delete itself here, so the test has to.
    delete link.data();
}

// The live upload job is a child of the plug-in object: when that goes at exit, the
// job leaves the list first (the sanitizer build reads the list afterwards).
void TestVaneLink::exitWithALiveJobLeavesNoFreedJobListed()
{
    LinkSettings fixture;
    PeskProject *local = fixture.addJob(QStringLiteral("local.max"));
    // Tells afterwards whether the live job was destroyed, without touching freed memory. The
    // inner block exists to end the link's life while the settings and their job list carry on.
    QPointer<PeskProject> live;
    {
        VaneLink link;
        link.setPeskSettings(&fixture.settings);
        detachTransport(link);
        QVERIFY(fixture.folder.writeFile("projects/orvex_qzlm_livefiles.txt", "/nowhere/a.exr|/live\n"));
        // The slot is called directly instead of waiting for a file system notice. Finding the
        // live-files text in the folder, it appends a second job to the list, flagged
        // isLiveUploadJob.
        link.directoryChangedSlot(fixture.settings.localProjectsFolder);
        QCOMPARE(fixture.settings.jobList.size(), 2);
        live = fixture.settings.jobList.last();
        QVERIFY(live->isLiveUploadJob);
    }
    QVERIFY(live.isNull());
    // Only the job added by the fixture may remain: the live one must have left the list along
    // with the link.
    QCOMPARE(fixture.settings.jobList, QList<PeskProject *>{local});
    for (const PeskProject *job : fixture.settings.jobList)
        QVERIFY(!job->name.isEmpty());
}

// Supplies main() and the application object. The .moc include has to follow because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestVaneLink)
#include "tst_vanelink.moc"

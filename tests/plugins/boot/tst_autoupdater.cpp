// The auto-updater object and the server configuration of the update data: which
// member of "path3" reaches which setting, the "Debug/" keys of settings.ini, the
// queue sub-domain, the installer deadline, and the frame's last step on every path.
#include <QtTest>

#include "debugcapture.h"
#include "updaterfixture.h"

#include <functional>

namespace {

// Settings members by name, read as text so that a table row can name them.
struct Member
{
    // Holds a string literal made by the macros below and serves as the key in the table columns.
    const char *name;
    // Values are compared as text, so a bool reads "true" or "false" and a number its decimal
    // digits.
    std::function<QString(const PeskSettings &)> get;
    // Takes the table's QVariant and converts it to the member's own type.
    std::function<void(PeskSettings &, const QVariant &)> set;
};

// Turns a member's name into both the lookup key and the access to it. decltype supplies the type,
// so the same macro fits text, bool and integer members; PESK_MEMBER(zipUpEnabled) gives the key
// "zipUpEnabled" with a getter and a setter for that bool.
#define PESK_MEMBER(m)                                                                             \
    Member                                                                                         \
    {                                                                                              \
        #m, [](const PeskSettings &s) { return QVariant::fromValue(s.m).toString(); },             \
            [](PeskSettings &s, const QVariant &v) { s.m = v.value<std::decay_t<decltype(s.m)>>(); } \
    }
// A QVariant with a list of several entries has no text form, hence the explicit join. Empty
// entries survive the round trip: "max;;maya" splits into three entries and joins back to the same
// text.
#define PESK_LIST_MEMBER(m)                                                                        \
    Member                                                                                         \
    {                                                                                              \
        #m, [](const PeskSettings &s) { return s.m.join(';'); },                                   \
            [](PeskSettings &s, const QVariant &v) { s.m = v.toString().split(';'); }              \
    }

// This list decides what the tests watch. A setting that is not in it can change without a test
// noticing, and a table row that names it fails in serverConfiguration(). It is built once, on
// first use, so pointers into it stay valid.
const QList<Member> &members()
{
    static const QList<Member> list = {
        PESK_MEMBER(serverFtp),
        PESK_MEMBER(serverFtp2),
        PESK_MEMBER(serverHttpsHost),
        PESK_MEMBER(serverHttps),
        PESK_MEMBER(serverHttpsHost2),
        PESK_MEMBER(serverHttps2),
        PESK_LIST_MEMBER(uploadToDc2Programs),
        PESK_LIST_MEMBER(uploadToDc2Renderers),
        PESK_MEMBER(uploadAllToDc2),
        PESK_MEMBER(textureCacheEnabled),
        PESK_MEMBER(maxRunningDownloads),
        PESK_MEMBER(maxRunningUploads),
        PESK_MEMBER(subdomainWss),
        PESK_MEMBER(serverWss),
        PESK_MEMBER(serverAutoupdateHost),
        PESK_MEMBER(serverSftp),
        PESK_MEMBER(serverSftp2),
        PESK_MEMBER(serverSftpPort),
        PESK_MEMBER(zipDownEnabled),
        PESK_MEMBER(zipUpEnabled),
        PESK_MEMBER(versionInstallerUpdate),
        PESK_MEMBER(installerUpdateUntil),
        PESK_MEMBER(enableV40),
    };
    return list;
}

// Returns nullptr for a name that is not listed, which the caller turns into a failure that prints
// the name.
const Member *member(const QString &name)
{
    for (const Member &m : members()) {
        if (name == QLatin1String(m.name))
            return &m;
    }
    return nullptr;
}

// Taken before and after the slot runs. Comparing whole maps also catches a member that changed
// although the row did not expect it.
QMap<QString, QString> snapshot(const PeskSettings &settings)
{
    QMap<QString, QString> values;
    for (const Member &m : members())
        values.insert(QString::fromLatin1(m.name), m.get(settings));
    return values;
}

// Whether the lines appear in `all` in this order (other lines may come between); a
// line written with a leading "!" must not appear at all.
bool inOrder(const QStringList &all, const QStringList &lines, QString *missing)
{
    // The position only moves forward, so each wanted line has to come after the one matched
    // before it. With the output a, b, c the lines a, c are found, but c, a are not, because after
    // c the search is already at the end.
    int at = 0;
    for (const QString &line : lines) {
        if (line.startsWith('!')) {
            // A forbidden line is looked up in the whole output, not just from the current
            // position, and does not move the position.
            if (all.contains(line.mid(1))) {
                *missing = line;
                return false;
            }
            continue;
        }
        while (at < all.size() && all.at(at) != line)
            ++at;
        // The end was reached without a match; the first such line is handed back for the failure
        // message.
        if (at == all.size()) {
            *missing = line;
            return false;
        }
        // Steps past the match, so that one line of output cannot satisfy two wanted lines.
        ++at;
    }
    return true;
}

using Map = QVariantMap;

} // namespace

class TestAutoUpdater : public QObject
{
    Q_OBJECT
private slots:
    void builtEmptyWithItsSignalsInOrder();

    void serverConfiguration_data();
    void serverConfiguration();

    void lastStepRunsForEveryKindOfData_data();
    void lastStepRunsForEveryKindOfData();
};

void TestAutoUpdater::builtEmptyWithItsSignalsInOrder()
{
    // Declared before the updater and so destroyed after it, which matters because the updater
    // keeps the pointer.
    PeskSettings settings;
    AutoUpdater updater(&settings);
    QCOMPARE(updater.settings, &settings);
    QVERIFY(!updater.restartRequired);
    QCOMPARE(updater.retryCount, 0);
    QVERIFY(!updater.retryDialogOpen && !updater.installerPromptOpen);
    QVERIFY(updater.updateFilesToDownload.isEmpty());
    for (const QString *file : {&updater.vaneBootFile, &updater.vaneSendFile, &updater.vaneStatusFile,
                                &updater.vanePrefsFile, &updater.vaneLinkFile, &updater.vaneIntakeFile,
                                &updater.vaneFetchFile})
        QVERIFY(file->isEmpty());
    QVERIFY(!updater.parent());

    // The wiring and the other plug-ins know the signals by these numbers.
    const QMetaObject *meta = updater.metaObject();
    // moc numbers the signals of a class in the order of their declaration, ahead of its slots. A
    // signal put between two others would shift those after it; index 3, for instance, has to stay
    // updateReadyForInstallSignal(bool).
    const QStringList expected = {"updateReadySignal()", "openNetworkSettingsSignal()", "UploadJobSignal()",
                                  "updateReadyForInstallSignal(bool)", "downloadUpdateFilesSignal(QStringList)",
                                  "reconnectWebsocketSignal()"};
    for (int i = 0; i < expected.size(); ++i) {
        // methodOffset() skips the methods inherited from QObject, so i counts from the updater's
        // first own signal.
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        QCOMPARE(method.methodType(), QMetaMethod::Signal);
        QCOMPARE(QString::fromLatin1(method.methodSignature()), expected.at(i));
    }
    // The slots are checked as a complete list in declared order: an additional slot fails the
    // size check inside the loop, a missing one the count after it.
    const QStringList slotNames = {"exitAfterConfirmation()", "updateDataSlot(QJsonObject)", "downloadPlugins()"};
    int slotIndex = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot)
            continue;
        // Keeps at() below within the list when the class has more slots than expected.
        QVERIFY(slotIndex < slotNames.size());
        QCOMPARE(QString::fromLatin1(method.methodSignature()), slotNames.at(slotIndex++));
    }
    QCOMPARE(slotIndex, slotNames.size());
}

void TestAutoUpdater::serverConfiguration_data()
{
    QTest::addColumn<Map>("ini");         // settings.ini before the load
    QTest::addColumn<Map>("before");      // members set after the load
    QTest::addColumn<QByteArray>("data"); // the update data
    QTest::addColumn<Map>("after");       // members that change; all others must not
    QTest::addColumn<Map>("stored");      // settings.ini afterwards ("" for an absent key)
    QTest::addColumn<QStringList>("debugLines");
    QTest::addColumn<QStringList>("logLines");

    const QString domain = "quilmpesk.com";
    // Fillers for columns without entries, but they do not mean the same everywhere. An empty
    // "after" still demands that no member changes, while an empty "stored", "debugLines" or
    // "logLines" leaves that part unchecked.
    const Map none;
    const QStringList no;

    // Data without settings must still end in a save, so values that were merely loaded, such as
    // the sub-domain queue, are found in settings.ini afterwards.
    QTest::newRow("no path3: saved all the same")
        << none << none << QByteArray("{}") << none
        << Map{{"Settings/zipUpEnabled", "true"}, {"Network/subdomainWss", "queue"}} << no << no;
    // An array where an object belongs counts as having no members; the save happens as before.
    QTest::newRow("path3 not an object")
        << none << none << QByteArray(R"({"path3": [1, 2]})") << none
        << Map{{"Settings/zipDownEnabled", "false"}} << no << no;

    // A value of the wrong type is still applied here, and a number read as a JSON string is
    // empty. The next row shows that null is treated like an absent member instead.
    QTest::newRow("serverFtp a number gives empty")
        << none << none << QByteArray(R"({"path3": {"serverFtp": 5}})") << Map{{"serverFtp", ""}} << none << no << no;
    QTest::newRow("serverFtp null is kept")
        << none << none << QByteArray(R"({"path3": {"serverFtp": null}})") << none << none << no << no;
    QTest::newRow("serverFtp absent is kept, serverFtp2 applied")
        << none << none << QByteArray(R"({"path3": {"serverFtp2": "ftp2.server"}})")
        << Map{{"serverFtp2", "ftp2.server"}} << none << no << no;
    // The value ftp.held is set after the load to tell three sources apart. It must survive, so
    // neither the server's value nor a fresh read of the Debug/ key may replace it.
    QTest::newRow("Debug/serverFtp: the loaded value holds")
        << Map{{"Debug/serverFtp", "ftp.debug"}} << Map{{"serverFtp", "ftp.held"}}
        << QByteArray(R"({"path3": {"serverFtp": "ftp.server"}})") << none << none << no << no;
    QTest::newRow("Debug/serverFtp2: the value held stays")
        << Map{{"Debug/serverFtp2", "ftp2.debug"}} << none
        << QByteArray(R"({"path3": {"serverFtp2": "ftp2.server"}})") << none << none << no << no;

    // Unlike serverFtp, this member is skipped when its type is wrong: the 2 set beforehand stays
    // and does not drop to 0.
    QTest::newRow("maxRunningDownloads as text is ignored")
        << none << Map{{"maxRunningDownloads", 2}} << QByteArray(R"({"path3": {"maxRunningDownloads": "4"}})")
        << none << none << no << no;
    // The fraction is cut off and not rounded, as the 2.9 that gives 2 further down makes plain.
    QTest::newRow("maxRunningDownloads 4.5 gives 4")
        << none << Map{{"maxRunningDownloads", 2}} << QByteArray(R"({"path3": {"maxRunningDownloads": 4.5}})")
        << Map{{"maxRunningDownloads", 4}} << none << QStringList{"508 maxRunningDownloads value: 4"} << no;
    // With the bandwidth limit switched on, the number becomes 1 whatever is sent. Neither the 3
    // held before nor the 4 from the server is 1, so the result can only come from the limit.
    QTest::newRow("maxRunningDownloads 4 under the download limit gives 1")
        << Map{{"Network/bandwidthLimitDownload", true}} << Map{{"maxRunningDownloads", 3}}
        << QByteArray(R"({"path3": {"maxRunningDownloads": 4}})") << Map{{"maxRunningDownloads", 1}} << none
        << QStringList{"508 maxRunningDownloads value: 1"} << no;
    QTest::newRow("maxRunningUploads 2.9 gives 2")
        << none << none << QByteArray(R"({"path3": {"maxRunningUploads": 2.9}})") << Map{{"maxRunningUploads", 2}}
        << none << QStringList{"513 maxRunningUploads value: 2"} << no;
    QTest::newRow("maxRunningUploads under the upload limit gives 1")
        << Map{{"Network/bandwidthLimitUpload", true}} << Map{{"maxRunningUploads", 3}}
        << QByteArray(R"({"path3": {"maxRunningUploads": 6}})") << Map{{"maxRunningUploads", 1}} << none
        << QStringList{"513 maxRunningUploads value: 1"} << no;

    // The text "true" is no JSON bool and leaves this member alone, while uploadAllToDc2 below
    // turns the same text into false.
    QTest::newRow("textureCacheEnabled as text is ignored")
        << none << none << QByteArray(R"({"path3": {"textureCacheEnabled": "true"}})") << none << none << no << no;
    QTest::newRow("textureCacheEnabled true")
        << none << none << QByteArray(R"({"path3": {"textureCacheEnabled": true}})")
        << Map{{"textureCacheEnabled", true}} << none << QStringList{"508 textureCacheEnabled: true"} << no;

    QTest::newRow("serverHttpsHost from the server")
        << none << none << QByteArray(R"({"path3": {"serverHttpsHost": "files.server"}})")
        << Map{{"serverHttpsHost", "files.server"}, {"serverHttps", "https://files.server/filetransfers/"}} << none
        << QStringList{"800 setting serverHttpsHost to: files.server"} << no;
    // With both present the Debug/ host wins, and the address has to be built from it and not from
    // the server's host.
    QTest::newRow("Debug/serverHttpsHost with the member")
        << Map{{"Debug/serverHttpsHost", "files.debug"}} << none
        << QByteArray(R"({"path3": {"serverHttpsHost": "files.server"}})")
        << Map{{"serverHttpsHost", "files.debug"}, {"serverHttps", "https://files.debug/filetransfers/"}} << none
        << QStringList{"805 serverHttpsHost: files.debug"} << no;
    // The Debug/ host is not applied by itself: the data carries only the second host, so
    // files.debug must not show up in the result.
    QTest::newRow("Debug/serverHttpsHost without the member")
        << Map{{"Debug/serverHttpsHost", "files.debug"}} << none
        << QByteArray(R"({"path3": {"serverHttpsHost2": "files2.server"}})")
        << Map{{"serverHttpsHost2", "files2.server"}, {"serverHttps2", "https://files2.server/filetransfers/"}}
        << none << QStringList{"800 setting serverHttpsHost2 to: files2.server"} << no;

    // Covers the plain cases at once: an empty entry inside a list is kept, an empty serverSftp is
    // applied as empty, an unknown member is passed over, and both zip switches reach
    // settings.ini.
    QTest::newRow("the other members as sent")
        << none << none
        << QByteArray(R"({"path3": {"uploadToDc2Programs": "max;;maya", "uploadToDc2Renderers": "vray",
                       "uploadAllToDc2": true, "serverAutoupdateHost": "updates.server",
                       "serverSftp": "", "serverSftp2": "sftp2.server", "serverSftpPort": 2222,
                       "zipDownEnabled": true, "zipUpEnabled": false, "unknownMember": "x"}})")
        << Map{{"uploadToDc2Programs", "max;;maya"}, {"uploadToDc2Renderers", "vray"}, {"uploadAllToDc2", true},
               {"serverAutoupdateHost", "updates.server"}, {"serverSftp", ""}, {"serverSftp2", "sftp2.server"},
               {"serverSftpPort", 2222}, {"zipDownEnabled", true}, {"zipUpEnabled", false}}
        << Map{{"Settings/zipDownEnabled", "true"}, {"Settings/zipUpEnabled", "false"}}
        << QStringList{"800 setting setUploadToDc2Programs to: max;;maya",
                       "800 setting uploadToDc2Renderers to: vray", "497 setting uploadAllToDc2 to: true",
                       "813 setting serverAutoupdateHost to: updates.server", "672 setting serverSftp to: ",
                       "672 setting serverSftp2 to: sftp2.server"}
        << no;
    // Both switches start as true so that the change to false can be seen: neither the text "true"
    // nor the number 1 counts as a JSON bool. Likewise the text "22" is not read as a number, and
    // an array does not become a list of renderers.
    QTest::newRow("other types convert to empty, false or 0")
        << none << Map{{"uploadAllToDc2", true}, {"zipUpEnabled", true}}
        << QByteArray(R"({"path3": {"uploadAllToDc2": "true", "serverSftpPort": "22", "zipUpEnabled": 1,
                       "serverAutoupdateHost": 7, "uploadToDc2Renderers": ["vray"]}})")
        << Map{{"uploadAllToDc2", false}, {"serverSftpPort", 0}, {"zipUpEnabled", false},
               {"serverAutoupdateHost", ""}, {"uploadToDc2Renderers", ""}}
        << none << no << no;
    // The result is 0 and not 22, the way QJsonValue::toInt() answers for a number that is not
    // whole. maxRunningDownloads above cuts the fraction instead.
    QTest::newRow("serverSftpPort with a fraction gives 0")
        << none << none << QByteArray(R"({"path3": {"serverSftpPort": 22.5}})") << Map{{"serverSftpPort", 0}}
        << none << no << no;
    // Each key meets a member with a different value, so the source of the result is clear.
    // serverSftp starts from sftp.before to show that the key's value is really applied, whereas
    // Debug/serverFtp leaves the held value as it is. The debug lines also fix the order in which
    // the members are handled.
    QTest::newRow("Debug/ keys win over the server")
        << Map{{"Debug/uploadToDc2Programs", "c4d"}, {"Debug/uploadToDc2Renderers", "arnold;octane"},
               {"Debug/uploadAllToDc2", "true"}, {"Debug/serverAutoupdateHost", "updates.debug"},
               {"Debug/serverSftp", "sftp.debug"}, {"Debug/serverSftp2", "sftp2.debug"},
               {"Debug/serverHttpsHost2", "files2.debug"}}
        << Map{{"serverSftp", "sftp.before"}}
        << QByteArray(R"({"path3": {"uploadToDc2Programs": "max", "uploadToDc2Renderers": "vray",
                       "uploadAllToDc2": false, "serverAutoupdateHost": "updates.server",
                       "serverSftp": "sftp.server", "serverSftp2": "sftp2.server",
                       "serverHttpsHost2": "files2.server"}})")
        << Map{{"uploadToDc2Programs", "c4d"}, {"uploadToDc2Renderers", "arnold;octane"}, {"uploadAllToDc2", true},
               {"serverAutoupdateHost", "updates.debug"}, {"serverSftp", "sftp.debug"},
               {"serverSftp2", "sftp2.debug"}, {"serverHttpsHost2", "files2.debug"},
               {"serverHttps2", "https://files2.debug/filetransfers/"}}
        << none
        << QStringList{"805 serverHttpsHost2: files2.debug", "805 setUploadToDc2Programs: c4d",
                       "805 uploadToDc2Renderers: arnold;octane", "502 uploadAllToDc2: true",
                       "818 serverAutoupdateHost: updates.debug", "676 serverSftp: sftp.debug",
                       "676 serverSftp2: sftp2.debug"}
        << no;
    // path3 is present but empty, which shows that these keys take effect only together with their
    // members.
    QTest::newRow("a Debug/ key without the member applies nothing")
        << Map{{"Debug/serverSftp2", "sftp2.debug"}, {"Debug/uploadAllToDc2", "true"}} << none
        << QByteArray(R"({"path3": {}})") << none << none << no << no;

    // The queue sub-domain.
    QTest::newRow("subdomainWss equal: the address stays")
        << none << Map{{"serverWss", "wss://queue.custom.example"}}
        << QByteArray(R"({"path3": {"subdomainWss": "queue"}})") << none << Map{{"Network/subdomainWss", "queue"}}
        << QStringList{"497 subdomainWss: queue", "497 peskSettings->enableV40: false",
                       "523 peskSettings->subdomainWss: queue", "497 newSubdomainWss: queue",
                       "497 peskSettings->subdomainWss: queue", "!497 setting subdomainWss to: queue"}
        << no;
    QTest::newRow("subdomainWss different")
        << none << none << QByteArray(R"({"path3": {"subdomainWss": "queue2"}})")
        << Map{{"subdomainWss", "queue2"}, {"serverWss", "wss://queue2." + domain}}
        << Map{{"Network/subdomainWss", "queue2"}}
        << QStringList{"497 newSubdomainWss: queue2", "497 peskSettings->subdomainWss: queue",
                       "497 setting subdomainWss to: queue2"}
        << no;
    // The switch blocks the member before its value is even written to the debug output, hence the
    // forbidden line; the stored sub-domain stays queue.
    QTest::newRow("subdomainWss refused while enableV40 is on")
        << none << Map{{"enableV40", true}} << QByteArray(R"({"path3": {"subdomainWss": "queue2"}})") << none
        << Map{{"Network/subdomainWss", "queue"}} << QStringList{"!497 subdomainWss: queue2"} << no;
    QTest::newRow("subdomainWss that is no host label")
        << none << none << QByteArray(R"({"path3": {"subdomainWss": "evil.example/x"}})") << none
        << Map{{"Network/subdomainWss", "queue"}} << no
        << QStringList{"497 subdomainWss ignored, not a host label: evil.example/x"};
    // A dot is refused as well, because the value has to be one single label.
    QTest::newRow("subdomainWss with a dot")
        << none << none << QByteArray(R"({"path3": {"subdomainWss": "queue.evil.example"}})") << none
        << Map{{"Network/subdomainWss", "queue"}} << no
        << QStringList{"497 subdomainWss ignored, not a host label: queue.evil.example"};
    // A number is passed over silently: the member keeps its value and does not become empty, as
    // serverFtp does.
    QTest::newRow("subdomainWss not a string")
        << none << none << QByteArray(R"({"path3": {"subdomainWss": 5}})") << none << none << no << no;
    QTest::newRow("Debug/subdomainWss without Network/subdomainWss")
        << Map{{"Debug/subdomainWss", "1"}} << none << QByteArray(R"({"path3": {"subdomainWss": "queue2"}})")
        << Map{{"subdomainWss", ""}, {"serverWss", "wss://." + domain}} << none
        << QStringList{"502 subdomainWss: "} << no;
    // The Debug/ key acts as a switch and its value 1 is not used. The sub-domain comes from
    // Network/subdomainWss in settings.ini, so local stays and queue2 is not applied.
    QTest::newRow("Debug/subdomainWss keeps the stored one")
        << Map{{"Debug/subdomainWss", "1"}, {"Network/subdomainWss", "local"}} << none
        << QByteArray(R"({"path3": {"subdomainWss": "queue2"}})") << none
        << Map{{"Network/subdomainWss", "local"}} << QStringList{"502 subdomainWss: local"} << no;

    // The installer offer.
    QTest::newRow("generation 2.0 with only the 15beta installer members")
        << Map{{"Settings/use30plugins", false}} << Map{{"versionInstallerUpdate", 5}}
        << QByteArray(R"({"path3": {"versionInstallerUpdateMac15beta": 30,
                       "installerUpdateUntilMac15beta": 1767225600}})")
        << none << none << no << no;
    // With use30plugins off, the members ending in Mac1 are read, so the version becomes 31 and
    // the 30 offered for 15beta is left aside.
    QTest::newRow("generation 2.0 reads the 1 members")
        << Map{{"Settings/use30plugins", false}} << none
        << QByteArray(R"({"path3": {"versionInstallerUpdateMac1": 31, "installerUpdateUntilMac1": 1767225600000,
                       "versionInstallerUpdateMac15beta": 30}})")
        << Map{{"versionInstallerUpdate", 31}, {"installerUpdateUntil", Q_INT64_C(1767225600000)}} << none << no
        << no;
    // A deadline in seconds is stored in milliseconds: 1767225600 times 1000 gives 1767225600000.
    QTest::newRow("deadline in seconds")
        << none << none
        << QByteArray(R"({"path3": {"versionInstallerUpdateMac15beta": 30,
                       "installerUpdateUntilMac15beta": 1767225600}})")
        << Map{{"versionInstallerUpdate", 30}, {"installerUpdateUntil", Q_INT64_C(1767225600000)}} << none << no
        << no;
    // A value of this size is taken as milliseconds already and kept to the last digit.
    QTest::newRow("deadline in milliseconds")
        << none << none << QByteArray(R"({"path3": {"installerUpdateUntilMac15beta": 1767225600123}})")
        << Map{{"installerUpdateUntil", Q_INT64_C(1767225600123)}} << none << no << no;
    // Pins the edge between the two units: 100000000000 itself must stay unchanged, not be
    // multiplied by 1000.
    QTest::newRow("deadline 10^11 is milliseconds")
        << none << none << QByteArray(R"({"path3": {"installerUpdateUntilMac15beta": 100000000000}})")
        << Map{{"installerUpdateUntil", Q_INT64_C(100000000000)}} << none << no << no;
    // Numbers with a fraction are not cut here but give 0, and 0 stays 0 whatever the unit.
    QTest::newRow("deadline and version with a fraction give 0")
        << none << none
        << QByteArray(R"({"path3": {"versionInstallerUpdateMac15beta": 30.5,
                       "installerUpdateUntilMac15beta": 1767225600.5}})")
        << Map{{"versionInstallerUpdate", 0}, {"installerUpdateUntil", 0}} << none << no << no;
}

void TestAutoUpdater::serverConfiguration()
{
    QFETCH(Map, ini);
    QFETCH(Map, before);
    QFETCH(QByteArray, data);
    QFETCH(Map, after);
    QFETCH(Map, stored);
    QFETCH(QStringList, debugLines);
    QFETCH(QStringList, logLines);

    // The fixture gets the ini values in its constructor, so they are in place for the load. The
    // "before" members are set only now and replace what was loaded.
    UpdaterFixture f(ini);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const Member *m = member(it.key());
        QVERIFY2(m, qPrintable(it.key()));
        m->set(f.settings, it.value());
    }
    // Set to true so that the check after the slot proves it was cleared, not that it had been
    // false from the start.
    f.settings.updateDownloadStarted = true;
    // Starts from the state just before the slot runs and changes only what the row names, so each
    // other member is expected to keep its value.
    QMap<QString, QString> expected = snapshot(f.settings);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // operator[] below would silently insert a misspelt name, so the name is checked first and
        // printed.
        QVERIFY2(expected.contains(it.key()), qPrintable(it.key()));
        expected[it.key()] = it.value().toString();
    }
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // Stops a row whose JSON text is malformed, which would otherwise pass for empty data and
    // could succeed for the wrong reason.
    QVERIFY(document.isObject());
    QSignalSpy uploads(&f.updater, &AutoUpdater::UploadJobSignal);

    // Created right before the slot and read right after it, which keeps the output of the set-up
    // out of the comparison.
    DebugCapture capture;
    f.updater.updateDataSlot(document.object());
    const QStringList output = capture.lines();

    QCOMPARE(snapshot(f.settings), expected);
    // The slot's last step, expected once for each row, whatever its data held.
    QCOMPARE(uploads.count(), 1);
    QVERIFY(!f.settings.updateDownloadStarted);

    // Read from the stored file and not from the settings object, because the save itself is under
    // test. An absent key gives empty text.
    const auto file = f.storedSettings();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QCOMPARE(file->value(it.key()).toString(), it.value().toString());
    QString missing;
    QVERIFY2(inOrder(output, debugLines, &missing), qPrintable(missing + "\n" + output.join('\n')));
    QVERIFY2(inOrder(f.logTexts(), logLines, &missing), qPrintable(missing));
}

void TestAutoUpdater::lastStepRunsForEveryKindOfData_data()
{
    QTest::addColumn<QByteArray>("data");
    // Download requests over the two rounds: a missing file goes out at once twice.
    QTest::addColumn<int>("requests");
    QTest::newRow("empty") << QByteArray("{}") << 0;
    QTest::newRow("members of the wrong type")
        << QByteArray(R"({"path1": 1, "path2": "x", "path3": null, "ghz_prices": [1]})") << 0;
    // Mixes an offered file with a number far beyond the range of int and a refused sub-domain.
    // None of them may keep the others from being handled: one download request per round makes 2.
    QTest::newRow("everything at once")
        << QByteArray(R"({"path1": {"mac15beta": {"vaneLink": {"version": "99", "size": "1"}}},
                       "path2": {"pluginVray": {"version": "5", "size": "2"}},
                       "path3": {"subdomainWss": "evil/x", "maxRunningDownloads": 1e300},
                       "ghz_prices": {"cpu_price": 1}})")
        << 2;
}

void TestAutoUpdater::lastStepRunsForEveryKindOfData()
{
    QFETCH(QByteArray, data);
    QFETCH(int, requests);
    UpdaterFixture f;
    QSignalSpy uploads(&f.updater, &AutoUpdater::UploadJobSignal);
    QSignalSpy downloads(&f.updater, &AutoUpdater::downloadUpdateFilesSignal);
    // The second round uses the same updater, so state left behind by the first would show. The
    // flag is set again because the slot clears it each time.
    for (int round = 1; round <= 2; ++round) {
        f.settings.updateDownloadStarted = true;
        f.updater.updateDataSlot(QJsonDocument::fromJson(data).object());
        // The spy keeps counting across rounds, so equality with the round number means exactly
        // one signal per call.
        QCOMPARE(uploads.count(), round);
        QVERIFY(!f.settings.updateDownloadStarted);
    }
    QCOMPARE(downloads.count(), requests);
    // Offering files, even twice, must not by itself ask for a restart.
    QVERIFY(!f.updater.restartRequired);
}

QTEST_MAIN(TestAutoUpdater)
#include "tst_autoupdater.moc"

/*
 * Tests PeskSettings against real settings.ini files: most tests place such a file in a
 * TestAppFolder, run load() or saveToIni(), and compare members, file text, log text or emitted
 * signals. A slot whose name ends in _data fills a table, and the slot without that ending runs
 * once per row and reads it with QFETCH. The folder object has to exist before the store reads,
 * saves or logs, because the tests read settings.ini and logFile.log back through it. Checks of
 * saved values open the file anew through readIni() and iniContains(), so they see what was
 * written and not what a member still holds in memory.
 */
#include <QtTest>

#include "base/secretfilter.h"
#include <QHostInfo>

#include "base/appfolder.h"
#include "debugcapture.h"
#include "base/endecrypter.h"
#include "pesksettings.h"
#include "base/platform.h"
#include "temporaryhome.h"
#include "testappfolder.h"

#include <functional>

namespace {

using Getter = std::function<QVariant(const PeskSettings &)>;

// Members by name, so that the fixture table can name the member it checks.
const QMap<QString, Getter> &members()
{
// Turns one member name into both the key and the lambda that reads it, so M(logLevel) gives the
// text "logLevel" and a getter for s.logLevel. The two cannot drift apart, and a renamed member
// stops the build here. fromValue() keeps the member's own type in the QVariant.
#define M(name) {QStringLiteral(#name), [](const PeskSettings &s) { return QVariant::fromValue(s.name); }}
    // Built once, on the first call. A member named in a row of loadFromFixture_data() has to be
    // listed here, otherwise loadFromFixture() stops that row before it compares anything.
    static const QMap<QString, Getter> map = {
        M(peskId), M(username), M(use30plugins), M(quilmPeskVersion), M(updateKeyWin), M(updateKeyMac),
        M(updateKeyLinux), M(updateKeyVersionInstaller), M(updateKeyInstallerUntil),
        M(updateKeyVersionInstallerMac), M(updateKeyInstallerUntilMac), M(useBeta3dsPlugin),
        M(useBetaMayaPlugin), M(useBetaCinema4dPlugin), M(oldMenu), M(serverFtp), M(serverFtp2),
        M(serverSftp), M(serverSftp2), M(serverFtpPort), M(serverFtpPort2), M(serverSftpPort),
        M(serverSftpPort2), M(serverUdp), M(serverUdpPort), M(serverUdp2), M(serverUdpPort2), M(serverWss), M(subdomainWss),
        M(serviceDomain), M(caCertificatesFile), M(serverHttpsHost), M(serverHttps), M(serverHttpsHost2),
        M(serverHttps2), M(serverSshTunnel), M(pingInterval), M(useSftpDown), M(useSftpUp),
        M(maxRunningDownloads), M(maxRunningUploads), M(pluginDir), M(vaneLink), M(vaneBoot),
        M(logLevel), M(notificationDuration), M(zipUpEnabled), M(cpuFrequency), M(cpuBrand),
        M(localProjectsFolder), M(indigoPath), M(urlControlCenter), M(urlSupportTicket),
        M(urlPayments), M(urlCalculator), M(urlTeamManager), M(errorTest), M(adminMode),
        M(showDebugWindow), M(firstRunDone), M(versionHostsetter), M(version3ds),
        M(licensePort1), M(licensePort3), M(licenseServerArnold), M(proxyHttpPort),
        M(bandwidthLimitUploadValue), M(serverAutoupdateHost), M(useTestEnvironment),
        M(oldPluginsRemoved),
    };
#undef M
    return map;
}

// The folder's path is known only at run time, so table texts carry @APP@ in its place. The text
// is taken by value, so the caller's copy keeps its marker. @HOME@ is not handled here;
// loadFromFixture() replaces it, and only in expected values.
QByteArray withPlaceholders(QByteArray text, const TestAppFolder &folder)
{
    // cleanPath() gives the same spelling of the path that the tests use on the expected side, so
    // a trailing or doubled slash cannot make equal folders differ.
    text.replace("@APP@", QDir::cleanPath(folder.path()).toUtf8());
    return text;
}

// Gives an empty string for an absent key as well as for a key with an empty value. Where that
// difference matters, ask iniContains() first.
QString readIni(const TestAppFolder &folder, const QString &key)
{
    // The file is opened with the store's own helper instead of a plain QSettings, so a test reads
    // it with the same format and encoding settings that the helper applies.
    const auto ini = PeskSettings::openSettingsFile(folder.filePath("settings.ini"));
    return ini->value(key).toString();
}

// Tells an absent key from an empty one, which conditionalKeys() needs because some keys must
// vanish from the file while others must stay with no value.
bool iniContains(const TestAppFolder &folder, const QString &key)
{
    const auto ini = PeskSettings::openSettingsFile(folder.filePath("settings.ini"));
    return ini->contains(key);
}

} // namespace

// Qt Test finds the tests through the meta-object, so every test and table must be a private slot,
// and a table is matched to its test by name alone. A misspelt _data ending would leave the test
// without its rows.
class TestPeskSettings : public QObject
{
    Q_OBJECT
private slots:
    void freshStart();
    void loadFromFixture_data();
    void loadFromFixture();
    void emptyPeskIdGetsNewOne();
    void loadPasswordSignalComesAfterUserName();
    void existingProjectsFolderIsKept();
    void cipherReadingFirstKeepsUtf8();

    void goldenRoundTrip();
    void conditionalKeys_data();
    void conditionalKeys();
    void licencePortsReadBack();
    void proxyPasswords_data();
    void proxyPasswords();
    void valuesOfOtherProgramsTakeEffectAtSave();
    void failedSaveIsLogged();
    void fileFollowsApplicationFolder();

    void appNameTables_data();
    void appNameTables();
    void initAppNamesReplacesEntries();
    void endpointBuilders();
    void userFolder_data();
    void userFolder();
    void dc2Lists_data();
    void dc2Lists();

    void applicationProxy_data();
    void applicationProxy();
    void concurrencyLimits_data();
    void concurrencyLimits();
    void loadCapsConcurrency_data();
    void loadCapsConcurrency();
    void relays();
    void loginSlotHidesPassword();
    void secretValuesMaskedInEveryLine_data();
    void secretValuesMaskedInEveryLine();
    void portalPagesFollowEnvironment();
    void portalPagesTakeTranslations();
};

// No settings.ini is written here, so each value checked below is a built-in one or derived by
// load() from the machine, the home folder or the application folder.
void TestPeskSettings::freshStart()
{
    TestAppFolder folder;
    TemporaryHome home; // no "QuilmPesk/Projects" there: the default folder is known
    PeskSettings s;
    s.load();

    QVERIFY(!s.peskId.isEmpty());
    // fromString() accepts a UUID with or without braces, so their absence needs a check of its
    // own. QUuid::toString() adds them unless told otherwise.
    QVERIFY(!s.peskId.contains('{') && !s.peskId.contains('}'));
    QVERIFY(!QUuid::fromString(s.peskId).isNull());
    QCOMPARE(s.localProjectsFolder, home.path() + "/QuilmPesk/Projects");
    QVERIFY(!QFileInfo::exists(s.localProjectsFolder)); // not created by load()
    const QString log = QString::fromUtf8(folder.readFile("logFile.log"));
    // The text is matched to the letter, with no blank between "default" and the path.
    // existingProjectsFolderIsKept() relies on the number at its start to show that this line was
    // not logged.
    QVERIFY2(log.contains("299 localProjectsFolder does not exist, use default" + home.path()
                          + "/QuilmPesk/Projects\n"),
             qPrintable(log));

    // Generation 3 is the built-in choice. The three beta flags, the "1.4." version and the update
    // names ending in 15beta go with it; the rows for use30plugins=false in loadFromFixture_data()
    // show the other set, such as "1.2." and "win1".
    QVERIFY(s.use30plugins);
    QVERIFY(s.useBeta3dsPlugin && s.useBetaMayaPlugin && s.useBetaCinema4dPlugin);
    QCOMPARE(s.quilmPeskVersion, QStringLiteral("1.4."));
    QCOMPARE(s.updateKeyWin, QStringLiteral("win15beta"));
    QCOMPARE(s.updateKeyMac, QStringLiteral("mac15beta"));
    QCOMPARE(s.updateKeyLinux, QStringLiteral("linux15beta"));
    QCOMPARE(s.updateKeyVersionInstaller, QStringLiteral("versionInstallerUpdate15beta"));
    QCOMPARE(s.updateKeyInstallerUntil, QStringLiteral("installerUpdateUntil15beta"));
    QCOMPARE(s.updateKeyVersionInstallerMac, QStringLiteral("versionInstallerUpdateMac15beta"));
    QCOMPARE(s.updateKeyInstallerUntilMac, QStringLiteral("installerUpdateUntilMac15beta"));
    QCOMPARE(s.maxRunningDownloads, 4);
    QCOMPARE(s.maxRunningUploads, 1);
    QVERIFY(s.notificationJoblistOnStartup && s.notificationOutOfRenderPoints && s.notificationRenderingEnd
            && s.notificationRenderingStart && s.notificationSupportTickets && s.notificationUploadEnd
            && s.notificationUploadStart && s.notificationWarnings);
    QCOMPARE(s.notificationDuration, 20);
    QCOMPARE(s.pingInterval, 90);
    QCOMPARE(s.logLevel, 2);
    QCOMPARE(s.licenseServerArnold, QStringLiteral("localhost"));
    // -1 marks a port that is not set. saveToIni() leaves the licence ports out of the file while
    // the first one has this value, see conditionalKeys_data().
    QCOMPARE(s.licensePort1, -1);
    // 4194304 is 4 * 1024 * 1024.
    QCOMPARE(s.sftpReceiveBuffer, 4194304);
    QCOMPARE(s.versionHostsetter, 23);
    // The value does not fit in 32 bits, so the literal is made 64 bits wide with the macro and
    // the member has to be as wide.
    QCOMPARE(s.installerUpdateUntil, Q_INT64_C(2147483646000));
    QVERIFY(s.oldPluginsRemoved);
    // Language and host name are compared with what Qt reports on the machine at hand, so the test
    // does not depend on where it runs.
    QCOMPARE(s.programLanguage, QLocale::system().name());
    QCOMPARE(s.hostName, QHostInfo::localHostName());
    QCOMPARE(s.pluginGenerations, (QStringList{"3.x", "4.x (Next)", "5.x"}));

    // Plug-in file names come from the platform table; the folder lies beside the executable.
    QCOMPARE(s.vaneBoot, Platform::pluginFileName("VaneBoot"));
    QCOMPARE(s.vaneFetch, Platform::pluginFileName("VaneFetch"));
    QCOMPARE(s.vaneIntake, Platform::pluginFileName("VaneIntake"));
    QCOMPARE(s.vaneLink, Platform::pluginFileName("VaneLink"));
    QCOMPARE(s.vanePrefs, Platform::pluginFileName("VanePrefs"));
    QCOMPARE(s.vaneSend, Platform::pluginFileName("VaneSend"));
    QCOMPARE(s.vaneStatus, Platform::pluginFileName("VaneStatus"));
    QCOMPARE(s.pluginDir, QDir::cleanPath(folder.path()) + "/plugins");

    // Endpoints: the queue address from sub-domain and domain, HTTPS base from the host.
    QCOMPARE(s.serverWss, QStringLiteral("wss://queue.quilmpesk.com"));
    QCOMPARE(s.serverHttps, "https://" + s.serverHttpsHost + "/filetransfers/");
    QCOMPARE(s.serverHttps2, "https://" + s.serverHttpsHost2 + "/filetransfers/");
    // The two hosts must differ. If they were equal, the rows that set one host and expect the
    // other address unchanged would have less to tell apart.
    QVERIFY(s.serverHttpsHost != s.serverHttpsHost2);
    // Equal only at the start: a serverHttpsHost read from the file does not move the update host,
    // which has a row of its own in loadFromFixture_data().
    QCOMPARE(s.serverAutoupdateHost, s.serverHttpsHost);
    QCOMPARE(s.serverUdp2, s.serverUdp);
    QCOMPARE(s.serverHttpsPort, 443);
    QCOMPARE(s.serverUdpPort2, 8080);
    QVERIFY(s.caCertificatesFile.isEmpty());
    QVERIFY(s.urlSupportTicket.endsWith("/my-quilm/support-ticket/new-ticket"));
    QCOMPARE(s.applicationProxy.type(), QNetworkProxy::NoProxy);
}

// Each row is a whole settings.ini, one member and its value after load(). Many rows come in
// pairs: one shows that a key reaches its member, the other that the neighbouring member is left
// alone.
void TestPeskSettings::loadFromFixture_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariant>("expected"); // invalid: the member keeps its built-in value

    // A default-constructed QVariant is invalid and serves as a marker. loadFromFixture() then
    // compares with a store that was never loaded, so host names and addresses need not be
    // repeated in the table.
    const QVariant builtIn;
    // When both keys are present use30plugins decides, and isBeta=true has no say. The row "isBeta
    // alone" shows that isBeta decides only when the other key is absent.
    QTest::newRow("isBeta true, use30plugins false")
        << QByteArray("[Settings]\nisBeta=true\nuse30plugins=false\n") << "use30plugins" << QVariant(false);
    QTest::newRow("generation 1.2 version") << QByteArray("[Settings]\nuse30plugins=false\n")
                                            << "quilmPeskVersion" << QVariant("1.2.");
    QTest::newRow("generation 1.2 update names")
        << QByteArray("[Settings]\nuse30plugins=false\n") << "updateKeyInstallerUntilMac"
        << QVariant("installerUpdateUntilMac1");
    QTest::newRow("generation 1.2 win name")
        << QByteArray("[Settings]\nuse30plugins=false\n") << "updateKeyWin" << QVariant("win1");
    QTest::newRow("isBeta alone")
        << QByteArray("[Settings]\nisBeta=false\n") << "use30plugins" << QVariant(false);
    // An absent beta flag takes the value of use30plugins, true or false. A flag that is present
    // keeps its own value even against the generation, as the two rows after these show.
    QTest::newRow("3ds flag absent follows generation 3")
        << QByteArray("[Settings]\nuse30plugins=true\n") << "useBeta3dsPlugin" << QVariant(true);
    QTest::newRow("3ds flag absent follows generation 1.2")
        << QByteArray("[Settings]\nuse30plugins=false\n") << "useBeta3dsPlugin" << QVariant(false);
    QTest::newRow("3ds flag false wins over generation")
        << QByteArray("[Settings]\nuse30plugins=true\nuseBeta3dsPlugin=false\n") << "useBeta3dsPlugin"
        << QVariant(false);
    QTest::newRow("maya flag true wins over generation")
        << QByteArray("[Settings]\nuse30plugins=false\nuseBetaMayaPlugin=true\n") << "useBetaMayaPlugin"
        << QVariant(true);

    QTest::newRow("ftp2 present: ftp2") << QByteArray("[Network]\nserverFtp2=f2.example\n") << "serverFtp2"
                                        << QVariant("f2.example");
    QTest::newRow("ftp2 present: ftp kept") << QByteArray("[Network]\nserverFtp2=f2.example\n")
                                            << "serverFtp" << builtIn;
    QTest::newRow("sftp2 present: sftp kept") << QByteArray("[Network]\nserverSftp2=s2.example\n")
                                              << "serverSftp" << builtIn;
    QTest::newRow("sftp2 present: sftp2") << QByteArray("[Network]\nserverSftp2=s2.example\n")
                                          << "serverSftp2" << QVariant("s2.example");
    QTest::newRow("sftp port") << QByteArray("[Network]\nserverSftpPort=2201\n") << "serverSftpPort"
                               << QVariant(2201);
    // The untouched neighbour is given as its number, 22, instead of the marker, so this row also
    // pins the built-in port.
    QTest::newRow("sftp port: port2 kept") << QByteArray("[Network]\nserverSftpPort=2201\n")
                                           << "serverSftpPort2" << QVariant(22);
    QTest::newRow("sftp port2") << QByteArray("[Network]\nserverSftpPort2=2202\n") << "serverSftpPort2"
                                << QVariant(2202);
    QTest::newRow("sftp port2: port kept") << QByteArray("[Network]\nserverSftpPort2=2202\n")
                                           << "serverSftpPort" << QVariant(22);
    QTest::newRow("ftp port") << QByteArray("[Network]\nserverFtpPort=2121\n") << "serverFtpPort"
                              << QVariant(2121);
    QTest::newRow("ftp port: port2 kept") << QByteArray("[Network]\nserverFtpPort=2121\n")
                                          << "serverFtpPort2" << QVariant(21);
    QTest::newRow("ftp port2") << QByteArray("[Network]\nserverFtpPort2=2122\n") << "serverFtpPort2"
                               << QVariant(2122);
    QTest::newRow("ftp port2: port kept") << QByteArray("[Network]\nserverFtpPort2=2122\n")
                                          << "serverFtpPort" << QVariant(21);
    QTest::newRow("udp port") << QByteArray("[Network]\nserverUdpPort=9090\n") << "serverUdpPort"
                              << QVariant(9090);
    QTest::newRow("udp port: dc2 port kept") << QByteArray("[Network]\nserverUdpPort=9090\n")
                                             << "serverUdpPort2" << QVariant(8080);
    QTest::newRow("udp host: dc2 host kept") << QByteArray("[Network]\nserverUdp=u.example\n") << "serverUdp2"
                                             << builtIn;
    QTest::newRow("https host 1: base url") << QByteArray("[Network]\nserverHttpsHost=h1.example\n")
                                            << "serverHttps" << QVariant("https://h1.example/filetransfers/");
    QTest::newRow("https host 1: dc2 kept") << QByteArray("[Network]\nserverHttpsHost=h1.example\n")
                                            << "serverHttps2" << builtIn;
    QTest::newRow("https host 2: base url") << QByteArray("[Network]\nserverHttpsHost2=h2.example\n")
                                            << "serverHttps2" << QVariant("https://h2.example/filetransfers/");
    QTest::newRow("https host does not move the update host")
        << QByteArray("[Network]\nserverHttpsHost=h1.example\n") << "serverAutoupdateHost" << builtIn;
    // A key in the Debug section is used when Network does not have it. With both present Network
    // wins, as the next two rows check for FTP and SFTP.
    QTest::newRow("Debug ftp alone") << QByteArray("[Debug]\nserverFtp=debug.example\n") << "serverFtp"
                                     << QVariant("debug.example");
    QTest::newRow("Network ftp wins over Debug")
        << QByteArray("[Debug]\nserverFtp=debug.example\n[Network]\nserverFtp=net.example\n") << "serverFtp"
        << QVariant("net.example");
    QTest::newRow("Network sftp wins over Debug")
        << QByteArray("[Debug]\nserverSftp=debug.example\n[Network]\nserverSftp=net.example\n")
        << "serverSftp" << QVariant("net.example");
    QTest::newRow("Debug errorTest") << QByteArray("[Debug]\nerrorTest=true\n") << "errorTest" << QVariant(true);

    QTest::newRow("serverWss alone") << QByteArray("[Network]\nserverWss=wss://whole.example:1\n")
                                     << "serverWss" << QVariant("wss://whole.example:1");
    QTest::newRow("subdomain replaces serverWss")
        << QByteArray("[Network]\nserverWss=wss://whole.example:1\nsubdomainWss=eu\n") << "serverWss"
        << QVariant("wss://eu.quilmpesk.com");
    QTest::newRow("service domain") << QByteArray("[Network]\nserviceDomain=\"localhost:4443\"\n") << "serverWss"
                                    << QVariant("wss://queue.localhost:4443");
    QTest::newRow("service domain and subdomain")
        << QByteArray("[Network]\nserviceDomain=\"localhost:4443\"\nsubdomainWss=q2\n") << "serverWss"
        << QVariant("wss://q2.localhost:4443");
    // Without a sub-domain in the file a complete serverWss stands, and the service domain does
    // not change it. The order of strength is thus sub-domain, complete address, service domain.
    QTest::newRow("whole serverWss wins over service domain")
        << QByteArray("[Network]\nserviceDomain=other.example\nserverWss=wss://whole.example\n") << "serverWss"
        << QVariant("wss://whole.example");
    QTest::newRow("CA file") << QByteArray("[Network]\ncaCertificatesFile=/tmp/ca.pem\n") << "caCertificatesFile"
                             << QVariant("/tmp/ca.pem");

    // The interval must be greater than 20: 15 and 20 are ignored and leave the built-in 90, while
    // 21 is the first value taken.
    QTest::newRow("ping 15 ignored") << QByteArray("[Network]\npingInterval=15\n") << "pingInterval" << QVariant(90);
    QTest::newRow("ping 20 ignored") << QByteArray("[Network]\npingInterval=20\n") << "pingInterval" << QVariant(90);
    QTest::newRow("ping 21") << QByteArray("[Network]\npingInterval=21\n") << "pingInterval" << QVariant(21);
    QTest::newRow("ping 30") << QByteArray("[Network]\npingInterval=30\n") << "pingInterval" << QVariant(30);

    // The older key useSftp is read for downloads only, and only if useSftpDown is absent. Uploads
    // keep their built-in true even with useSftp=false.
    QTest::newRow("useSftp fallback") << QByteArray("[Network]\nuseSftp=false\n") << "useSftpDown"
                                      << QVariant(false);
    QTest::newRow("useSftpDown wins over useSftp")
        << QByteArray("[Network]\nuseSftp=false\nuseSftpDown=true\n") << "useSftpDown" << QVariant(true);
    QTest::newRow("useSftp does not feed uploads") << QByteArray("[Network]\nuseSftp=false\n") << "useSftpUp"
                                                   << QVariant(true);
    QTest::newRow("upload limit") << QByteArray("[Network]\nbandwidthLimitUpload=true\n") << "maxRunningUploads"
                                  << QVariant(1);
    QTest::newRow("download limit") << QByteArray("[Network]\nbandwidthLimitDownload=true\n")
                                    << "maxRunningDownloads" << QVariant(1);
    // Each limit caps its own direction, so downloads stay at the built-in 4 while uploads are
    // limited.
    QTest::newRow("upload limit leaves downloads")
        << QByteArray("[Network]\nbandwidthLimitUpload=true\n") << "maxRunningDownloads" << QVariant(4);

    // The word "plugins" and an empty value both lead to the plugins folder beside the executable,
    // the same place freshStart() expects with no file. An absolute path is taken as it stands.
    QTest::newRow("pluginDir plugins") << QByteArray("[plugins]\npluginDir=plugins\n") << "pluginDir"
                                       << QVariant("@APP@/plugins");
    QTest::newRow("pluginDir empty") << QByteArray("[plugins]\npluginDir=\n") << "pluginDir"
                                     << QVariant("@APP@/plugins");
    QTest::newRow("pluginDir elsewhere") << QByteArray("[plugins]\npluginDir=/opt/pesk/plugins\n") << "pluginDir"
                                         << QVariant("/opt/pesk/plugins");
    // An empty name counts as absent and gives the platform's file name, while a name with content
    // is kept even if it is not in the form of the platform the test runs on.
    QTest::newRow("empty plug-in name") << QByteArray("[plugins]\nvaneLink=\n") << "vaneLink"
                                        << QVariant(Platform::pluginFileName("VaneLink"));
    QTest::newRow("plug-in name") << QByteArray("[plugins]\nvaneBoot=libVaneBoot.18.dylib\n") << "vaneBoot"
                                  << QVariant("libVaneBoot.18.dylib");
    QTest::newRow("host plug-in version") << QByteArray("[plugins]\nversion3ds=41\n") << "version3ds"
                                          << QVariant(41);
    QTest::newRow("Hostsetter version") << QByteArray("[plugins]\nversionHostsetter=30\n") << "versionHostsetter"
                                        << QVariant(30);

    QTest::newRow("logLevel") << QByteArray("[Settings]\nlogLevel=3\n") << "logLevel" << QVariant(3);
    // Text that is no number becomes 0 and not the built-in 20, so a bad value is not treated like
    // an absent key.
    QTest::newRow("unconvertible int") << QByteArray("[Settings]\nNotificationDuration=soon\n")
                                       << "notificationDuration" << QVariant(0);
    // QVariant::toBool() would make true of "maybe", since it yields false only for empty text,
    // "0" and "false". The store has to give false here, so a plain toBool() would fail this row.
    QTest::newRow("unconvertible bool") << QByteArray("[Settings]\nzipUpEnabled=maybe\n") << "zipUpEnabled"
                                        << QVariant(false);
    QTest::newRow("oldMenu absent") << QByteArray("[Settings]\n") << "oldMenu" << QVariant(true);
    QTest::newRow("adminMode") << QByteArray("[Settings]\nadminMode=true\n") << "adminMode" << QVariant(true);
    QTest::newRow("peskId kept") << QByteArray("[Settings]\npeskId=abc-123\n") << "peskId" << QVariant("abc-123");
    QTest::newRow("licence server") << QByteArray("[Settings]\nlicenseServerArnold=lic.example\n")
                                    << "licenseServerArnold" << QVariant("lic.example");
    // 3.5 has an exact binary form, so the float can be compared for equality without a tolerance.
    // The suffix f gives the variant the same type as a float member.
    QTest::newRow("float") << QByteArray("[System]\nCPUFrequency=3.5\n") << "cpuFrequency" << QVariant(3.5f);
    QTest::newRow("System text") << QByteArray("[System]\nCPUBrand=Acme\n") << "cpuBrand" << QVariant("Acme");
    // The bytes C3 BC are one character in UTF-8. Read as Latin-1 they would give two, and the
    // name would no longer match.
    QTest::newRow("UTF-8 user name") << QByteArray("[UserData]\nusername=J\xC3\xBCrgen\n") << "username"
                                     << QVariant(QString::fromUtf8("J\xC3\xBCrgen"));
    // QSettings takes an unquoted comma as a list separator and would split this into "/a" and
    // "b". The member must still get the whole text with comma and blank, the same as from the
    // quoted form below.
    QTest::newRow("unquoted commas") << QByteArray("[PathOptions]\nindigoPath=/a, b\n") << "indigoPath"
                                     << QVariant("/a, b");
    QTest::newRow("quoted commas") << QByteArray("[PathOptions]\nindigoPath=\"/a, b\"\n") << "indigoPath"
                                   << QVariant("/a, b");
    // A projects folder that does not exist is replaced by the default below the home folder. The
    // row after it points to the application folder, which does exist, and that path is kept.
    QTest::newRow("projects folder missing") << QByteArray("[PathOptions]\nlocalProjectsFolder=/nowhere/at/all\n")
                                             << "localProjectsFolder" << QVariant("@HOME@/QuilmPesk/Projects");
    QTest::newRow("projects folder present") << QByteArray("[PathOptions]\nlocalProjectsFolder=@APP@\n")
                                             << "localProjectsFolder" << QVariant("@APP@");

    QTest::newRow("test environment: queue") << QByteArray("[Settings]\nuseTestEnvironment=true\n")
                                             << "serverWss" << QVariant("wss://queue.test.quilmpesk.com");
    // In the test environment both HTTPS addresses lead to the same host, although the built-in
    // hosts differ.
    QTest::newRow("test environment: https 1") << QByteArray("[Settings]\nuseTestEnvironment=true\n")
                                               << "serverHttps"
                                               << QVariant("https://files.test.quilmpesk.com/filetransfers/");
    QTest::newRow("test environment: https 2") << QByteArray("[Settings]\nuseTestEnvironment=true\n")
                                               << "serverHttps2"
                                               << QVariant("https://files.test.quilmpesk.com/filetransfers/");
    QTest::newRow("test environment: control center")
        << QByteArray("[Settings]\nuseTestEnvironment=true\n") << "urlControlCenter"
        << QVariant("https://portal.test.quilmpesk.com/my-quilm/control-center/");
    QTest::newRow("test environment: team manager")
        << QByteArray("[Settings]\nuseTestEnvironment=true\n") << "urlTeamManager"
        << QVariant("https://portal.test.quilmpesk.com/my-quilm/#/team-manager/overview");
    // The flag does not move everything: the support page, the calculator and the FTP server keep
    // their built-in addresses, while the queue, the HTTPS servers, the control center and the
    // team manager change.
    QTest::newRow("test environment: support stays") << QByteArray("[Settings]\nuseTestEnvironment=true\n")
                                                     << "urlSupportTicket" << builtIn;
    QTest::newRow("test environment: calculator stays") << QByteArray("[Settings]\nuseTestEnvironment=true\n")
                                                        << "urlCalculator" << builtIn;
    QTest::newRow("test environment: ftp stays") << QByteArray("[Settings]\nuseTestEnvironment=true\n")
                                                 << "serverFtp" << builtIn;
}

// Runs once per row of the table above, each time with a new folder and a new store, so no row can
// see values left by another.
void TestPeskSettings::loadFromFixture()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, member);
    QFETCH(QVariant, expected);

    TestAppFolder folder;
    // Replaces the home folder for this row, so the default projects folder is predictable and can
    // be written as @HOME@ in the table.
    TemporaryHome home;
    QVERIFY(folder.writeFile("settings.ini", withPlaceholders(ini, folder)));
    // A reference that is never loaded, so its members still hold their built-in values when the
    // loaded store is compared with it.
    const PeskSettings builtIn;
    PeskSettings s;
    s.load();

    // Without this check an unknown name would fetch an empty std::function, and calling that
    // throws. The row now fails with the name in its message.
    QVERIFY2(members().contains(member), qPrintable(member));
    const Getter get = members().value(member);
    if (!expected.isValid()) {
        QCOMPARE(get(s), get(builtIn));
        return;
    }
    // Only strings can hold a marker. Numbers and flags skip this block, because passing them
    // through a QString would change their type before the comparison.
    if (expected.type() == QVariant::String) {
        QString text = expected.toString();
        text.replace("@APP@", QDir::cleanPath(folder.path()));
        text.replace("@HOME@", home.path());
        expected = text;
    }
    QCOMPARE(get(s), expected);
}

// A key that is present but empty counts as no id. load() makes a new one, and saveToIni() does
// the same if the member was emptied in between.
void TestPeskSettings::emptyPeskIdGetsNewOne()
{
    TestAppFolder folder;
    QVERIFY(folder.writeFile("settings.ini", "[Settings]\npeskId=\n"));
    PeskSettings s;
    s.load();
    // 36 characters are 32 hexadecimal digits and four dashes. With braces it would be 38.
    QCOMPARE(s.peskId.size(), 36);
    QVERIFY(!QUuid::fromString(s.peskId).isNull());

    // saveToIni() makes one too when the member was emptied.
    s.peskId.clear();
    s.saveToIni();
    QCOMPARE(s.peskId.size(), 36);
    // The id made while saving has to be in the member and in the file alike, otherwise the next
    // start would run under a different one.
    QCOMPARE(readIni(folder, "Settings/peskId"), s.peskId);
}

void TestPeskSettings::loadPasswordSignalComesAfterUserName()
{
    TestAppFolder folder;
    QVERIFY(folder.writeFile("settings.ini", "[UserData]\nusername=anna\n[Network]\nproxyHttpPort=3128\n"));
    PeskSettings s;
    int emitted = 0;
    QString userAtSignal;
    int portAtSignal = -1;
    // Sender and receiver live in the same thread, so the handler runs inside load(), at the
    // moment the signal is emitted. That lets it record which members are filled by then and
    // supply the passwords in time.
    connect(&s, &PeskSettings::loadPasswordSignal, &s, [&] {
        ++emitted;
        userAtSignal = s.username;
        portAtSignal = s.proxyHttpPort;
        s.password = "fromPrefs";
        s.passwordFiles = "filesFromPrefs";
    });
    s.load();
    // One emission per load(); a second one would ask for the passwords again.
    QCOMPARE(emitted, 1);
    QCOMPARE(userAtSignal, QStringLiteral("anna"));
    QCOMPARE(portAtSignal, 0); // the rest is read after the answer
    QCOMPARE(s.proxyHttpPort, 3128);
    // What the handler stored must survive the rest of load(), which goes on to read the Network
    // section after the signal.
    QCOMPARE(s.password, QStringLiteral("fromPrefs"));
    QCOMPARE(s.passwordFiles, QStringLiteral("filesFromPrefs"));
}

void TestPeskSettings::existingProjectsFolderIsKept()
{
    TestAppFolder folder;
    const QString projects = QDir::cleanPath(folder.path()) + "/Projects";
    // The folder has to be there before load(), which keeps the path from the file only if it
    // exists.
    QVERIFY(QDir().mkpath(projects));
    QVERIFY(folder.writeFile("settings.ini", "[PathOptions]\nlocalProjectsFolder=" + projects.toUtf8() + "\n"));
    PeskSettings s;
    s.load();
    QCOMPARE(s.localProjectsFolder, projects);
    // The log line that starts with 299 reports the fallback to the default folder. Its absence
    // shows that the path was accepted and not replaced by an equal one.
    QVERIFY(!folder.readFile("logFile.log").contains("299 "));
}

// The cipher reads its key from the "System" section with a settings object of its own;
// read first without the codec, that section would reach the store as Latin-1.
void TestPeskSettings::cipherReadingFirstKeepsUtf8()
{
    TestAppFolder folder;
    QVERIFY(folder.writeFile("settings.ini", "[System]\nCPUBrand=J\xC3\xBCrgen\n"
                                             "cipherKey=00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF\n"));
    EnDeCrypter crypter;
    // This call has to come before load(), since the order of the two readers is what the test is
    // about. The check on its result only makes sure that the encryption really ran.
    QVERIFY(!crypter.encryptStringAES("x").isEmpty());
    PeskSettings s;
    s.load();
    QCOMPARE(s.cpuBrand, QString::fromUtf8("J\xC3\xBCrgen"));
}

// A settings.ini written by an earlier run, loaded and saved without a change: unknown
// keys, the array and the keys the store never writes stay; the proxy passwords end up
// encrypted; conditional keys appear only under their conditions.
void TestPeskSettings::goldenRoundTrip()
{
    TestAppFolder folder;
    EnDeCrypter crypter;
    // Applied to the input and to the golden text alike, so the parts that depend on the run,
    // which are the folder path, the cipher texts and the plug-in file names, come out the same in
    // both. It relies on encryptStringAES() giving the same cipher text for the same clear text,
    // because the store encrypts on its own when it saves.
    const auto expand = [&](QByteArray text) {
        text = withPlaceholders(text, folder);
        text.replace("@FTPPW@", crypter.encryptStringAES("ftpSecret").toLatin1());
        text.replace("@HTTPPW@", crypter.encryptStringAES("httpClear").toLatin1());
        // Each base name stands between two @ signs in the fixtures: @VaneLink@ becomes whatever
        // Platform::pluginFileName() returns for "VaneLink".
        for (const char *base : {"VaneFetch", "VaneIntake", "VaneLink", "VanePrefs", "VaneBoot", "VaneStatus",
                                 "VaneSend"}) {
            text.replace("@" + QByteArray(base) + "@", Platform::pluginFileName(base).toUtf8());
        }
        return text;
    };
    QFile in(TestAppFolder::dataPath("settings/roundtrip-in.ini"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    // load() replaces a projects folder that is missing, so the folder is made before the file is
    // read.
    QVERIFY(QDir().mkpath(folder.filePath("Projects")));
    QVERIFY(folder.writeFile("settings.ini", expand(in.readAll())));

    PeskSettings s;
    // What the settings plug-in does: it fills the login password from the file.
    connect(&s, &PeskSettings::loadPasswordSignal, &s, [&s] { s.password = "decrypted"; });
    // The handler above has to be connected by now. With an empty login password saveToIni() would
    // write an empty key, while a non-empty one leaves the stored text alone, as two rows of
    // conditionalKeys_data() show.
    s.load();
    QCOMPARE(s.proxyHttpPassword, QStringLiteral("httpClear"));
    QCOMPARE(s.proxyFtpPassword, QStringLiteral("ftpSecret"));
    s.saveToIni();

    QFile goldenFile(TestAppFolder::dataPath("settings/roundtrip-golden.ini"));
    QVERIFY(goldenFile.open(QIODevice::ReadOnly));
    const QByteArray golden = expand(goldenFile.readAll());
    const QByteArray written = folder.readFile("settings.ini");
    // Both texts are printed in full first, because QCOMPARE shows only part of a long byte array
    // and the differing line could be missing from its message.
    if (written != golden) {
        qWarning().noquote() << "written:\n" << written;
        qWarning().noquote() << "golden:\n" << golden;
    }
    // Compared byte for byte, so the order of sections and keys and the line ends count as well as
    // the values.
    QCOMPARE(written, golden);
    QVERIFY(!written.contains("httpClear"));
    QVERIFY(!written.contains("ftpSecret"));
}

// Each row loads a file, may change one member, saves, and looks at one key. The change is written
// as "member=value", and an empty text means a save straight after load().
void TestPeskSettings::conditionalKeys_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected"); // invalid: the key is absent

    // logLevel is written only when it differs from its built-in 2. Other keys, such as
    // subdomainWss further down, are written with their built-in value too.
    QTest::newRow("logLevel 2 not written") << QByteArray() << "" << "Settings/logLevel" << QVariant();
    QTest::newRow("logLevel 3 written") << QByteArray() << "logLevel=3" << "Settings/logLevel" << QVariant("3");
    QTest::newRow("isBeta not written for generation 3")
        << QByteArray() << "" << "Settings/isBeta" << QVariant();
    // The file says isBeta=true, yet false is saved: both keys are written from the member
    // use30plugins, so they agree after the first save.
    QTest::newRow("isBeta false with generation 1.2")
        << QByteArray("[Settings]\nisBeta=true\nuse30plugins=false\n") << "" << "Settings/isBeta"
        << QVariant("false");
    QTest::newRow("use30plugins false with generation 1.2")
        << QByteArray("[Settings]\nisBeta=true\nuse30plugins=false\n") << "" << "Settings/use30plugins"
        << QVariant("false");
    QTest::newRow("licence ports -1") << QByteArray() << "" << "Settings/licensePort2" << QVariant();
    // The first port decides for its group. With licensePort1 at 5000 all three are written, the
    // third as -1, while the local ports form a group of their own and stay out of the file.
    QTest::newRow("licence ports 5000: first") << QByteArray() << "licensePort1=5000" << "Settings/licensePort1"
                                               << QVariant("5000");
    QTest::newRow("licence ports 5000: third") << QByteArray() << "licensePort1=5000" << "Settings/licensePort3"
                                               << QVariant("-1");
    QTest::newRow("local ports -1") << QByteArray() << "licensePort1=5000" << "Settings/licensePort1local"
                                    << QVariant();
    QTest::newRow("local ports set") << QByteArray() << "licensePort1local=27000" << "Settings/licensePort2local"
                                     << QVariant("-1");
    QTest::newRow("licence server localhost") << QByteArray() << "" << "Settings/licenseServerArnold"
                                              << QVariant();
    QTest::newRow("licence server elsewhere") << QByteArray() << "licenseServerArnold=lic.example"
                                              << "Settings/licenseServerArnold" << QVariant("lic.example");
    QTest::newRow("licence count 0") << QByteArray() << "" << "Settings/licenseCountArnold" << QVariant();
    QTest::newRow("licence count 2") << QByteArray() << "licenseCountArnold=2" << "Settings/licenseCountArnold"
                                     << QVariant("2");
    QTest::newRow("licence limit 4") << QByteArray() << "licenseLimitArnold=4" << "Settings/licenseLimitArnold"
                                     << QVariant("4");
    // A value the file kept must not come back after the member returned to its built-in.
    QTest::newRow("logLevel back to 2 removed") << QByteArray("[Settings]\nlogLevel=9\n") << "logLevel=2"
                                                << "Settings/logLevel" << QVariant();
    QTest::newRow("licence server back to localhost removed")
        << QByteArray("[Settings]\nlicenseServerArnold=lic.example\n") << "licenseServerArnold=localhost"
        << "Settings/licenseServerArnold" << QVariant();
    QTest::newRow("licence count back to 0 removed") << QByteArray("[Settings]\nlicenseCountArnold=3\n")
                                                     << "licenseCountArnold=0" << "Settings/licenseCountArnold"
                                                     << QVariant();
    // Only the first port goes back to -1, and that is enough to remove the stored 5002 of the
    // third one.
    QTest::newRow("licence ports cleared removed")
        << QByteArray("[Settings]\nlicensePort1=5000\nlicensePort2=5001\nlicensePort3=5002\n") << "licensePort1=-1"
        << "Settings/licensePort3" << QVariant();
    // No handler answers loadPasswordSignal here, so the member is still empty at the save and the
    // stored text is cleared. The key itself remains, which is why an empty string is expected and
    // not the invalid marker.
    QTest::newRow("empty password writes empty key")
        << QByteArray("[UserData]\npassword=ABCDEF\n") << "" << "UserData/password" << QVariant("");
    // A password in memory does not reach the file through saveToIni(): the member holds "x", yet
    // the stored text stays as it was.
    QTest::newRow("password left as stored")
        << QByteArray("[UserData]\npassword=ABCDEF\n") << "password=x" << "UserData/password" << QVariant("ABCDEF");
    // The value read from the older key is saved under useSftpDown, which wins at the next load().
    // The older key is not removed, as the next row checks.
    QTest::newRow("useSftp fallback written as useSftpDown")
        << QByteArray("[Network]\nuseSftp=false\n") << "" << "Network/useSftpDown" << QVariant("false");
    QTest::newRow("useSftp itself kept") << QByteArray("[Network]\nuseSftp=false\n") << ""
                                         << "Network/useSftp" << QVariant("false");
    // Members read from the System section or naming a server are not written back. A change stays
    // in memory, an existing key keeps its value, and an absent key is not created.
    QTest::newRow("System change not saved")
        << QByteArray("[System]\nCPUBrand=Acme\n") << "cpuBrand=Other" << "System/CPUBrand" << QVariant("Acme");
    QTest::newRow("System key not created") << QByteArray() << "cpuBrand=Other" << "System/CPUBrand"
                                            << QVariant();
    QTest::newRow("server key not written") << QByteArray() << "serverFtp=x.example" << "Network/serverFtp"
                                            << QVariant();
    QTest::newRow("sub-domain written") << QByteArray() << "" << "Network/subdomainWss" << QVariant("queue");
    QTest::newRow("oldPluginsRemoved always true") << QByteArray() << "" << "UserData/oldPluginsRemoved"
                                                   << QVariant("true");
    QTest::newRow("plug-in name written") << QByteArray() << "" << "plugins/vaneLink"
                                          << QVariant(Platform::pluginFileName("VaneLink"));
    QTest::newRow("plugin dir not written") << QByteArray() << "" << "plugins/pluginDir" << QVariant();
    QTest::newRow("showDebugWindow not written") << QByteArray() << "" << "Settings/showDebugWindow" << QVariant();
    QTest::newRow("cipher key never written")
        << QByteArray() << "" << "System/cipherKey" << QVariant();
}

void TestPeskSettings::conditionalKeys()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, change);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    TestAppFolder folder;
    QVERIFY(folder.writeFile("settings.ini", ini));
    PeskSettings s;
    s.load();
    if (!change.isEmpty()) {
        // Splits at the first equals sign only: section 0 is the member's name, and everything
        // from section 1 on is the value, further equals signs included.
        const QString name = change.section('=', 0, 0);
        const QString value = change.section('=', 1);
        // members() can only read, so the members that may be changed are listed here by hand. A
        // new name in the change column needs a branch of its own, or QFAIL stops the row.
        if (name == "logLevel") s.logLevel = value.toInt();
        else if (name == "licensePort1") s.licensePort1 = value.toInt();
        else if (name == "licensePort1local") s.licensePort1local = value.toInt();
        else if (name == "licenseServerArnold") s.licenseServerArnold = value;
        else if (name == "licenseCountArnold") s.licenseCountArnold = value.toInt();
        else if (name == "licenseLimitArnold") s.licenseLimitArnold = value.toInt();
        else if (name == "password") s.password = value;
        else if (name == "cpuBrand") s.cpuBrand = value;
        else if (name == "serverFtp") s.serverFtp = value;
        else QFAIL(qPrintable("unknown change " + name));
    }
    s.saveToIni();

    // Invalid asks for the key to be absent, while a valid but empty string asks for a key that is
    // there with no value.
    if (!expected.isValid()) {
        QVERIFY2(!iniContains(folder, key), qPrintable(folder.readFile("settings.ini")));
        return;
    }
    // Presence is checked before the value, because readIni() returns the same empty text for a
    // key that is missing.
    QVERIFY2(iniContains(folder, key), qPrintable(folder.readFile("settings.ini")));
    QCOMPARE(readIni(folder, key), expected.toString());
}

// Saves six different numbers and loads them into a second store. As no two are equal, a port
// saved or read under a neighbour's key would show.
void TestPeskSettings::licencePortsReadBack()
{
    TestAppFolder folder;
    {
        PeskSettings s;
        s.load();
        s.licensePort1 = 5000;
        s.licensePort2 = 5001;
        s.licensePort3 = 5002;
        s.licensePort1local = 27000;
        s.licensePort2local = 27001;
        s.licensePort3local = 27002;
        s.saveToIni();
    }
    PeskSettings again;
    again.load();
    QCOMPARE(again.licensePort1, 5000);
    QCOMPARE(again.licensePort2, 5001);
    QCOMPARE(again.licensePort3, 5002);
    QCOMPARE(again.licensePort1local, 27000);
    QCOMPARE(again.licensePort2local, 27001);
    QCOMPARE(again.licensePort3local, 27002);
}

void TestPeskSettings::proxyPasswords_data()
{
    QTest::addColumn<QString>("stored"); // "@ENC:<plain>" stands for the cipher text of <plain>
    QTest::addColumn<QString>("inMemory");

    QTest::newRow("encrypted") << "@ENC:s3cret!" << "s3cret!";
    QTest::newRow("clear text of an earlier version") << "oldClear" << "oldClear";
    // Consisting of hexadecimal digits must not be enough to be taken for cipher text. The store
    // has to hand this password back unchanged.
    QTest::newRow("clear text that looks like hex") << "ABCD1234" << "ABCD1234";
    QTest::newRow("empty") << "" << "";
}

// Follows each password through a whole cycle: from the file to memory, back to the file in
// encrypted form, and into a second store.
void TestPeskSettings::proxyPasswords()
{
    QFETCH(QString, stored);
    QFETCH(QString, inMemory);

    TestAppFolder folder;
    EnDeCrypter crypter;
    if (stored.startsWith("@ENC:"))
        stored = crypter.encryptStringAES(stored.mid(5));
    // Both keys get the same stored text, so each row covers the HTTP and the FTP password at
    // once.
    QVERIFY(folder.writeFile("settings.ini", "[Network]\nproxyHttpPassword=" + stored.toUtf8()
                                                 + "\nproxyFtpPassword=" + stored.toUtf8() + "\n"));
    PeskSettings s;
    s.load();
    QCOMPARE(s.proxyHttpPassword, inMemory);
    QCOMPARE(s.proxyFtpPassword, inMemory);

    s.saveToIni();
    // An empty password is saved as empty text and is not encrypted. For the others the comparison
    // needs equal clear text to give equal cipher text, since the store and the test encrypt
    // separately.
    const QString expectedInFile = inMemory.isEmpty() ? QString() : crypter.encryptStringAES(inMemory);
    QCOMPARE(readIni(folder, "Network/proxyHttpPassword"), expectedInFile);
    QCOMPARE(readIni(folder, "Network/proxyFtpPassword"), expectedInFile);
    // One save is enough to move a clear-text password out of the file; nothing but load() and
    // saveToIni() has run before.
    if (!inMemory.isEmpty())
        QVERIFY(!folder.readFile("settings.ini").contains(inMemory.toUtf8()));

    // The file now holds the encrypted form, whichever form it started with, and a new store has
    // to read the same passwords from it.
    PeskSettings again;
    again.load();
    QCOMPARE(again.proxyHttpPassword, inMemory);
    QCOMPARE(again.proxyFtpPassword, inMemory);
}

void TestPeskSettings::valuesOfOtherProgramsTakeEffectAtSave()
{
    TestAppFolder folder;
    PeskSettings s;
    s.load();
    QVERIFY(!s.showDebugWindow);
    // The first save creates the file that is then edited. Without it there would be no [Settings]
    // line to put the new key under.
    s.saveToIni();

    // Another program edits the file behind the store's back.
    QByteArray text = folder.readFile("settings.ini");
    // replace() does nothing when it finds no match, so a missing header would otherwise show up
    // only later, as a flag that was not picked up.
    QVERIFY(text.contains("[Settings]\n"));
    text.replace("[Settings]\n", "[Settings]\nshowDebugWindow=true\n");
    text.append("\n[Custom]\nforeign=kept\n");
    QVERIFY(folder.writeFile("settings.ini", text));

    s.saveToIni();
    // The flag was not set in memory, so it can have come only from the edited file during the
    // save. saveToIni() thus takes in such a value before it writes, and does not overwrite it
    // with its own false.
    QVERIFY(s.showDebugWindow);
    // A section the store does not know survives the save.
    QCOMPARE(readIni(folder, "Custom/foreign"), QStringLiteral("kept"));
    QCOMPARE(readIni(folder, "Settings/showDebugWindow"), QStringLiteral("true"));
}

void TestPeskSettings::failedSaveIsLogged()
{
    TestAppFolder folder;
    // A folder in place of the file cannot be written, not even by root.
    QVERIFY(QDir().mkpath(folder.filePath("settings.ini")));
    PeskSettings s;
    s.load();
    s.saveToIni();
    // Only the start of the log line is compared, up to the end of the path, so text that follows
    // it may vary.
    const QByteArray failure = "301 could not write " + PeskSettings::settingsFilePath().toUtf8();
    QByteArray log = folder.readFile("logFile.log");
    QVERIFY2(log.contains(failure), log.constData());

    // Once the file can be written again, the next save works and reports nothing.
    QVERIFY(QDir(folder.filePath("settings.ini")).removeRecursively());
    // The name is changed so that the value read back proves a new write.
    s.username = "after";
    s.saveToIni();
    QCOMPARE(readIni(folder, "UserData/username"), QStringLiteral("after"));
    log = folder.readFile("logFile.log");
    // The count covers the whole log: one failure from the first save, and none added by the
    // second.
    QVERIFY2(log.count(failure) == 1, log.constData());
}

// Guards against a path that is worked out once and then remembered: two application folders are
// used in the same process, and each store has to work with the current one.
void TestPeskSettings::fileFollowsApplicationFolder()
{
    TestAppFolder first;
    {
        PeskSettings s;
        s.load();
        s.username = "first";
        s.saveToIni();
    }
    // Made while the first folder still exists, so both files can be compared at the end. From
    // here on load() and saveToIni() are expected to use this folder.
    TestAppFolder second;
    QVERIFY(second.writeFile("settings.ini", "[UserData]\nusername=second\n"));
    PeskSettings s;
    s.load();
    QCOMPARE(s.username, QStringLiteral("second"));
    s.username = "second-changed";
    s.saveToIni();
    QCOMPARE(readIni(second, "UserData/username"), QStringLiteral("second-changed"));
    // The second save must not have reached the first folder's file.
    QCOMPARE(readIni(first, "UserData/username"), QStringLiteral("first"));
}

void TestPeskSettings::appNameTables_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortName");
    // Every number from 1 to 26 has a row. Empty names mark the four types that must have no
    // entry, 8, 10, 13 and 16, which leaves the 22 entries that appNameTables() counts.
    const struct { int type; const char *name; const char *shortName; } rows[] = {
        {1, "Arnold", "arnold"}, {2, "Blender", "blender"}, {3, "Blender28", "blender28"},
        {4, "Blender30", "blender30"}, {5, "Cinema4D", "cinema4d"}, {6, "Cinema4D14", "cinema4d14"},
        {7, "Clarisse", "clarisse"}, {8, "", ""}, {9, "Indigo Renderer", "indigo"}, {10, "", ""},
        {11, "Keyshot", "keyshot"}, {12, "Lightwave", "lightwave"}, {13, "", ""},
        {14, "3D Studio Max", "3dsmax"}, {15, "Maxwell Light Simulator", "maxwell"}, {16, "", ""},
        {17, "Mentalray", "mentalray"}, {18, "Modo", "modo"}, {19, "Octane", "octane"},
        {20, "Redshift", "redshift"}, {21, "Renderman", "renderman"}, {22, "Revit", "revit"},
        {23, "Rhino", "rhino"}, {24, "Sketchup", "sketchup"}, {25, "Softimage XSI", "xsi"},
        {26, "V-Ray", "vray"},
    };
    for (const auto &r : rows)
        QTest::addRow("%d", r.type) << r.type << QString(r.name) << QString(r.shortName);
}

void TestPeskSettings::appNameTables()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(QString, shortName);
    // No load() is called, so the tables have to be complete after construction.
    const PeskSettings s;
    QCOMPARE(s.appNames.value(AppType(type)), name);
    QCOMPARE(s.appShortNames.value(AppType(type)), shortName);
    // value() returns an empty string for a missing type, so the check above would also pass for
    // an entry with an empty name. contains() rules that out.
    QCOMPARE(s.appNames.contains(AppType(type)), !name.isEmpty());
    QCOMPARE(s.appNames.size(), 22);
    QCOMPARE(s.appShortNames.size(), 22);
}

void TestPeskSettings::initAppNamesReplacesEntries()
{
    PeskSettings s;
    // AppMaya has no built-in name, so initAppNames() must leave this entry alone, while the
    // changed name of AppVRay is set back. The tables are filled entry by entry and not cleared
    // first.
    s.appNames[AppMaya] = "kept";
    s.appNames[AppVRay] = "changed";
    s.initAppNames();
    QCOMPARE(s.appNames.value(AppVRay), QStringLiteral("V-Ray"));
    QCOMPARE(s.appNames.value(AppMaya), QStringLiteral("kept"));
    QCOMPARE(s.appShortNames.size(), 22);
}

void TestPeskSettings::endpointBuilders()
{
    PeskSettings s;
    const QString dc2 = s.serverHttps2;
    s.setServerHttpsHost("");
    QCOMPARE(s.serverHttps, QStringLiteral("https:///filetransfers/"));
    QCOMPARE(s.serverHttpsHost, QString());
    QCOMPARE(s.serverHttps2, dc2);

    // Changed here to show that setServerHttpsHost2() sets the path back to "/filetransfers/"
    // before it builds the address.
    s.serverHttpsPath2 = "/elsewhere/";
    s.setServerHttpsHost2("dc2.example");
    QCOMPARE(s.serverHttpsHost2, QStringLiteral("dc2.example"));
    QCOMPARE(s.serverHttpsPath2, QStringLiteral("/filetransfers/"));
    QCOMPARE(s.serverHttps2, QStringLiteral("https://dc2.example/filetransfers/"));
    QCOMPARE(s.serverHttpsPort2, 443); // the port is no part of the address

    s.subdomainWss.clear();
    s.resetServerWss();
    QCOMPARE(s.serverWss, QStringLiteral("wss://.quilmpesk.com"));

    s.subdomainWss = "eu";
    QCOMPARE(s.serverWss, QStringLiteral("wss://.quilmpesk.com")); // not without resetServerWss()
    // The port is simply part of the domain text and ends up at the end of the address.
    s.serviceDomain = "localhost:5555";
    s.resetServerWss();
    QCOMPARE(s.serverWss, QStringLiteral("wss://eu.localhost:5555"));
}

void TestPeskSettings::userFolder_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("folder"); // below /p/projects; "-": refused
    QTest::newRow("plain") << "anna" << "/p/projects/anna";
    QTest::newRow("no user name: the projects folder") << "" << "/p/projects";
    // The path is judged after it has been simplified: /p/projects/a/../b is /p/projects/b, which
    // is still inside. By the same rule "../other" becomes /p/other and is refused.
    QTest::newRow("inner dot dot stays inside") << "a/../b" << "/p/projects/b";
    QTest::newRow("parent") << ".." << "-";
    QTest::newRow("escape") << "../other" << "-";
    // "." also simplifies to the projects folder, but it is refused, while an empty user name
    // gives that folder on purpose.
    QTest::newRow("the projects folder itself") << "." << "-";
    QTest::newRow("line break") << "an\nna" << "-";
}

void TestPeskSettings::userFolder()
{
    QFETCH(QString, username);
    QFETCH(QString, folder);
    PeskSettings s;
    // The trailing slash is deliberate: the results must contain neither a doubled slash nor one
    // at the end.
    s.localProjectsFolder = "/p/projects/";
    s.username = username;
    // A refused name gives an empty string, so a caller has to check for that before it uses the
    // result as a path.
    QCOMPARE(s.userFolder(), folder == "-" ? QString() : folder);
}

void TestPeskSettings::dc2Lists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("two") << "max;c4d" << QStringList{"max", "c4d"};
    QTest::newRow("empty between") << "max;;c4d" << QStringList{"max", "", "c4d"};
    // Splitting an empty text gives a list with one empty entry and not an empty list, so
    // isEmpty() on the list does not tell whether the setting was empty.
    QTest::newRow("empty text") << "" << QStringList{""};
    QTest::newRow("case kept") << "Max;MAYA" << QStringList{"Max", "MAYA"};
}

void TestPeskSettings::dc2Lists()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    PeskSettings s;
    // An entry from before shows two things: setting the programs leaves the renderers alone, and
    // setting the renderers replaces the list instead of adding to it.
    s.uploadToDc2Renderers = QStringList{"old"};
    s.setUploadToDc2Programs(text);
    QCOMPARE(s.uploadToDc2Programs, entries);
    QCOMPARE(s.uploadToDc2Renderers, QStringList{"old"});
    s.setUploadToDc2Renderers(text);
    QCOMPARE(s.uploadToDc2Renderers, entries);
}

void TestPeskSettings::applicationProxy_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<bool>("autoDetected");
    QTest::addColumn<int>("method");
    // The proxy type is passed as an int, which a test table can hold without registering the enum
    // with the meta-type system.
    QTest::addColumn<int>("expectedType");

    // With setting 0 the detection result decides: no proxy when nothing was detected, otherwise
    // an HTTP proxy here.
    QTest::newRow("automatic, not detected") << 0 << false << 0 << int(QNetworkProxy::NoProxy);
    QTest::newRow("automatic, detected") << 0 << true << 0 << int(QNetworkProxy::HttpProxy);
    QTest::newRow("manual SOCKS 5") << 2 << false << 1 << int(QNetworkProxy::Socks5Proxy);
    QTest::newRow("manual caching") << 2 << false << 2 << int(QNetworkProxy::HttpCachingProxy);
    // With setting 2 the method picks the type. 7 matches none, so the type that
    // applicationProxy() sets beforehand has to remain.
    QTest::newRow("manual, unknown method keeps type") << 2 << false << 7 << int(QNetworkProxy::Socks5Proxy);
    // Setting 1 means no proxy, even though one was detected.
    QTest::newRow("setting 1: none") << 1 << true << 0 << int(QNetworkProxy::NoProxy);
}

void TestPeskSettings::applicationProxy()
{
    QFETCH(int, setting);
    QFETCH(bool, autoDetected);
    QFETCH(int, method);
    QFETCH(int, expectedType);

    // The application proxy is shared by the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    PeskSettings s;
    s.applicationProxy.setType(QNetworkProxy::Socks5Proxy); // what an unknown method must keep
    s.proxySettingHttp = setting;
    s.proxySettingHttpAutoDetected = autoDetected;
    s.proxyHttpMethod = method;
    s.proxyHttpAddress = "proxy.example";
    s.proxyHttpPort = 70000; // no port: never wrapped into one (4464) nobody named
    s.proxyHttpUsername = "pu";
    s.proxyHttpPassword = "pp";
    s.setApplicationProxy();

    QCOMPARE(int(s.applicationProxy.type()), expectedType);
    // The choice has to reach both the store's member and the proxy that Qt uses for the whole
    // process.
    QCOMPARE(int(QNetworkProxy::applicationProxy().type()), expectedType);
    if (expectedType != QNetworkProxy::NoProxy) {
        QCOMPARE(s.applicationProxy.hostName(), QStringLiteral("proxy.example"));
        QCOMPARE(s.applicationProxy.port(), quint16(0));
        QCOMPARE(s.applicationProxy.user(), QStringLiteral("pu"));
        QCOMPARE(s.applicationProxy.password(), QStringLiteral("pp"));
        // The same call with a port in range shows that the 0 above came from the range check and
        // not from a port that is never passed on.
        s.proxyHttpPort = 3128;
        s.setApplicationProxy();
        QCOMPARE(s.applicationProxy.port(), quint16(3128));
    }
    QNetworkProxy::setApplicationProxy(before);
}

void TestPeskSettings::concurrencyLimits_data()
{
    QTest::addColumn<bool>("limit");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("expected");
    // With the limit on the result is 1 whatever number is asked for; with it off the number is
    // taken unchanged.
    QTest::newRow("limit on") << true << 6 << 1;
    QTest::newRow("limit off") << false << 6 << 6;
}

void TestPeskSettings::concurrencyLimits()
{
    QFETCH(bool, limit);
    QFETCH(int, n);
    QFETCH(int, expected);
    PeskSettings s;
    s.bandwidthLimitDownload = limit;
    s.bandwidthLimitUpload = limit;
    // The setters return the number that took effect, which may differ from the one asked for, and
    // store the same number in the member.
    QCOMPARE(s.setMaxDownloads(n), expected);
    QCOMPARE(s.maxRunningDownloads, expected);
    QCOMPARE(s.setMaxUploads(n), expected);
    QCOMPARE(s.maxRunningUploads, expected);
}

// The built-in upload maximum is 1 already, so start from raised maxima to see the cap.
void TestPeskSettings::loadCapsConcurrency_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("downloads");
    QTest::addColumn<int>("uploads");
    QTest::newRow("no limit") << QByteArray("[Network]\nbandwidthLimitUpload=false\n") << 5 << 3;
    QTest::newRow("upload limit") << QByteArray("[Network]\nbandwidthLimitUpload=true\n") << 5 << 1;
    QTest::newRow("download limit") << QByteArray("[Network]\nbandwidthLimitDownload=true\n") << 1 << 3;
}

void TestPeskSettings::loadCapsConcurrency()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, downloads);
    QFETCH(int, uploads);
    TestAppFolder folder;
    QVERIFY(folder.writeFile("settings.ini", ini));
    PeskSettings s;
    // Set before load(), because load() lowers a maximum to 1 only where the file switches that
    // limit on and otherwise leaves these values. With only the upload limit on, 5 and 3 become 5
    // and 1.
    s.maxRunningDownloads = 5;
    s.maxRunningUploads = 3;
    s.load();
    QCOMPARE(s.maxRunningDownloads, downloads);
    QCOMPARE(s.maxRunningUploads, uploads);
}

void TestPeskSettings::relays()
{
    PeskSettings s;
    QSignalSpy sync(&s, &PeskSettings::syncSignal);
    QSignalSpy network(&s, &PeskSettings::openNetworkSettingsSignal);
    QSignalSpy link(&s, &PeskSettings::openLinkWithTokenSignal);

    // Before the first run is done the request is dropped and not kept for later: the count is 1
    // after the second call, not 2.
    s.firstRunDone = false;
    s.sendSyncSignal();
    QCOMPARE(sync.count(), 0);
    s.firstRunDone = true;
    s.sendSyncSignal();
    QCOMPARE(sync.count(), 1);

    s.openNetworkSettingsSlot();
    QCOMPARE(network.count(), 1);
    s.openLinkWithTokenSlot("https://portal.example/page");
    QCOMPARE(link.count(), 1);
    QCOMPARE(link.at(0).at(0).toString(), QStringLiteral("https://portal.example/page"));
}

void TestPeskSettings::loginSlotHidesPassword()
{
    TestAppFolder folder;
    PeskSettings s;
    QSignalSpy login(&s, &PeskSettings::loginSignal);
    QStringList debug;
    {
        // The capture lasts only for this scope, so the lines are copied into a variable outside
        // it before it ends.
        DebugCapture capture;
        s.loginSlot("anna", "topSecret9");
        debug = capture.lines();
    }
    QCOMPARE(s.username, QStringLiteral("anna"));
    QCOMPARE(s.password, QStringLiteral("topSecret9"));
    QCOMPARE(login.count(), 1);
    QCOMPARE(login.at(0).at(0).toString(), QStringLiteral("anna"));
    // The signal carries the real password, because its receiver has to log in with it. Only the
    // debug and log output is masked.
    QCOMPARE(login.at(0).at(1).toString(), QStringLiteral("topSecret9"));
    // The mask is five characters long although the password has ten, so it does not give the
    // length away.
    QVERIFY2(debug.contains("username: anna, password: xxxxx"), qPrintable(debug.join('\n')));
    QVERIFY(!debug.join('\n').contains("topSecret9"));
    QVERIFY(!folder.readFile("logFile.log").contains("topSecret9"));
}

void TestPeskSettings::secretValuesMaskedInEveryLine_data()
{
    QTest::addColumn<QString>("line");
    // The password sits inside a message text whose key is not a secret one, so masking by key
    // alone would miss it.
    QTest::newRow("the password echoed under a plain key")
        << R"(onTextMessageReceived:{"action":"getProjectStates","data":{"error_text":"login pw-Secret-1 refused"}})";
    QTest::newRow("the file-transfer password in a message") << "ftp failed for anna:ftp-Secret-2@files";
    // Two different secrets in one line: both have to be replaced, not just the first one found.
    QTest::newRow("proxy passwords") << "proxy http-Secret-3 / ftp-Secret-4";
    QTest::newRow("the portal token") << "opened https://portal.example/x?t=tok-Secret-5";
}

// Wherever a server or a message echoes them, not only under a secret key.
void TestPeskSettings::secretValuesMaskedInEveryLine()
{
    QFETCH(QString, line);
    TestAppFolder folder;
    PeskSettings s;
    // Raised well above the level 0 passed to writeToLog(), so that the line is written and there
    // is something to check.
    s.logLevel = 10;
    s.password = QStringLiteral("pw-Secret-1");
    s.passwordFiles = QStringLiteral("ftp-Secret-2");
    s.proxyHttpPassword = QStringLiteral("http-Secret-3");
    s.proxyFtpPassword = QStringLiteral("ftp-Secret-4");
    s.userToken = QStringLiteral("tok-Secret-5");
    s.writeToLog(line, 0);
    const QString log = QString::fromUtf8(folder.readFile("logFile.log"));
    // All five values contain "Secret-", so a single search finds whichever of them was left in
    // the line.
    QVERIFY2(!log.contains(QStringLiteral("Secret-")), qPrintable(log));
    // Without this check an empty log would pass the one above. The mask proves that the line was
    // written and changed.
    QVERIFY(log.contains(SecretFilter::mask()));
}

void TestPeskSettings::portalPagesFollowEnvironment()
{
    PeskSettings s;
    s.loadLanguageSlot("de");
    // Copied before the switch, because the members are overwritten when the addresses are built
    // again.
    const QString production = s.urlControlCenter;
    const QString support = s.urlSupportTicket;
    QVERIFY(production.endsWith("/my-quilm/control-center/"));
    QVERIFY(s.urlPayments.endsWith("/my-quilm/payments"));
    QVERIFY(s.urlCalculator.endsWith("/en/lets-go/calculator"));
    QVERIFY(s.urlTeamManager.endsWith("/my-quilm/#/team-manager/overview"));

    s.useTestEnvironment = true;
    // The addresses are built in loadLanguageSlot(), so it is called again after the flag has
    // changed. The empty name is enough for that.
    s.loadLanguageSlot(QString());
    QVERIFY(s.urlControlCenter != production);
    QVERIFY(s.urlControlCenter.endsWith("/my-quilm/control-center/"));
    QCOMPARE(s.urlSupportTicket, support);
}

namespace {
// Gives every portal address of the store's context a language of its own.
class PortalTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // An empty result tells Qt that there is no translation, and it then uses the source text.
        // Texts of other classes and texts that are no web address are left that way.
        if (qstrcmp(context, "PeskSettings") != 0 || !QByteArray(sourceText).startsWith("https://"))
            return QString();
        // An address without "/my-quilm/" comes back unchanged, since replace() finds nothing in
        // it.
        return QString::fromLatin1(sourceText).replace("/my-quilm/", "/de/my-quilm/");
    }
    // A QTranslator with no file loaded reports itself as empty, and installTranslator() returns
    // false for an empty one. Without this override the test would stop at its check of that call.
    bool isEmpty() const override { return false; }
};
} // namespace

void TestPeskSettings::portalPagesTakeTranslations()
{
    PeskSettings s;
    // Taken before the translator is installed, so this is the address without any translation,
    // and the last check can compare with it.
    const QString production = s.urlControlCenter;
    PortalTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    s.loadLanguageSlot("de_DE");
    // The address is const and replace() works in place, so a copy is changed.
    QCOMPARE(s.urlControlCenter, QString(production).replace("/my-quilm/", "/de/my-quilm/"));
    QVERIFY(s.urlSupportTicket.contains("/de/my-quilm/support-ticket/new-ticket"));
    QVERIFY(s.urlTeamManager.contains("/de/my-quilm/#/team-manager/overview"));
    s.useTestEnvironment = true;
    s.loadLanguageSlot(QString());
    QVERIFY(s.urlControlCenter != production);
    QVERIFY(s.urlControlCenter.endsWith("/de/my-quilm/control-center/")); // the test page is translated too
    // Removed before the last loadLanguageSlot(), which then has to bring back the address from
    // the start of the test. Left installed, it would also reach the other tests in this process.
    QCoreApplication::removeTranslator(&translator);
    s.useTestEnvironment = false;
    s.loadLanguageSlot(QString());
    QCOMPARE(s.urlControlCenter, production);
}

// Creates a QCoreApplication, which is enough because no window is opened, so the tests also run
// without a display. The include below brings in the generated meta-object code, which a Q_OBJECT
// class declared in a .cpp file needs.
QTEST_GUILESS_MAIN(TestPeskSettings)
#include "tst_pesksettings.moc"

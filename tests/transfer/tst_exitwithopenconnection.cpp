// A client that still holds its logged-in connection when the process ends goes in the
// clean-up after main, as a loaded plug-in's objects go when Qt unloads the plug-in
// libraries: after the exit handlers, among them the TLS library's own clean-up. The
// test runs itself as a child that uploads one file, keeps the connection and returns
// from main; the child has to end with code 0, not a crash signal.
#include <QtTest>

#include "testcertificates.h"
#include "testftpserver.h"
#include "testsftpserver.h"

#include "transfer/transferclient.h"

#include <cstdio>
#include <memory>

namespace {

const char kChildSwitch[] = "--hold-connection";
const char kPasswordVariable[] = "PESK_HOLD_PASSWORD";

// Made before main, so destroyed after the exit handlers registered later.
struct ClientHolder
{
    std::unique_ptr<TransferClient> client;
} holder;

// Child: <switch> sftp|ftps <host> <port> <user> <known-hosts or CA file> <local file> <remote path>
int holdConnection(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 9)
        return 2;
    const bool sftp = args.at(2) == QLatin1String("sftp");
    TransferServer server;
    server.protocol = sftp ? TransferProtocol::Sftp : TransferProtocol::Ftp;
    server.host = args.at(3);
    server.port = args.at(4).toInt();
    server.user = args.at(5);
    server.password = qEnvironmentVariable(kPasswordVariable);
    (sftp ? server.knownHostsFile : server.caCertificatesFile) = args.at(6);
    server.explicitTls = !sftp;
    server.connectTimeoutMs = 10000;

    holder.client = createTransferClient();
    holder.client->setServer(server);
    TransferRequest request;
    request.localPath = args.at(7);
    request.remotePath = args.at(8);
    const TransferResult sent = holder.client->upload(request, nullptr);
    if (!sent.succeeded() || !holder.client->isConnected()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(sent.error.text));
        return 3;
    }
    return 0;
}

} // namespace

class TestExitWithOpenConnection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectionOpenAtExit_data();
    void connectionOpenAtExit();

private:
    TestCertificates m_certificates;
    TestFtpServer m_ftp;
    TestSftpServer m_sftp;
    QString m_sftpWhy;
    QTemporaryDir m_local;
};

void TestExitWithOpenConnection::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_ftp.start(&m_certificates), qPrintable(m_ftp.errorString()));
    if (TestSftpServer::canRun(&m_sftpWhy))
        QVERIFY2(m_sftp.start(), qPrintable(m_sftp.errorString()));
    QFile file(m_local.filePath(QStringLiteral("held.dat")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(200000, 'h')) == 200000);
}

void TestExitWithOpenConnection::connectionOpenAtExit_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("sftp") << "sftp";
    QTest::newRow("ftps") << "ftps";
}

void TestExitWithOpenConnection::connectionOpenAtExit()
{
    QFETCH(QString, transport);
    const bool sftp = transport == QLatin1String("sftp");
    if (sftp && !m_sftpWhy.isEmpty())
        QSKIP(qPrintable(m_sftpWhy));
    const QString remote = QStringLiteral("held-") + transport + QStringLiteral(".dat");
    const QString landsAt = sftp ? m_sftp.filePath(remote) : m_ftp.filePath(remote);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kPasswordVariable), sftp ? m_sftp.password() : m_ftp.password());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kChildSwitch), transport, sftp ? m_sftp.host() : m_ftp.host(),
                 QString::number(sftp ? m_sftp.port() : m_ftp.port()), sftp ? m_sftp.user() : m_ftp.user(),
                 sftp ? m_local.filePath(QStringLiteral("known_hosts")) : m_certificates.caFile(),
                 m_local.filePath(QStringLiteral("held.dat")), remote});
    QVERIFY(child.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(child.readAllStandardError()).right(2000);
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(QStringLiteral("crashed\n") + said));
    QVERIFY2(child.exitCode() == 0, qPrintable(QStringLiteral("code %1\n").arg(child.exitCode()) + said));
    QCOMPARE(QFileInfo(landsAt).size(), qint64(200000));
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kChildSwitch) == 0)
        return holdConnection(argc, argv);
    QCoreApplication app(argc, argv);
    TestExitWithOpenConnection test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exitwithopenconnection.moc"

// The local farm itself: it survives a client that leaves during a burst of pushes and
// ends cleanly with clients still connected (both once corrupted its heap), an Apache
// left by a farm that crashed does not keep port 443 from the next farm, and a server
// started again comes back on its own port.
#include <QtTest>

#include "roadfarm.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebSocket>

#include <csignal>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A queue client of the farm's account, speaking just enough of the protocol.
class QueueClient
{
public:
    explicit QueueClient(const RoadFarm &farm)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(farm.state() + QStringLiteral("/certs/ca.pem")));
        socket.setSslConfiguration(tls);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            received << message.value(QStringLiteral("action")).toString();
        });
        socket.open(QUrl(QStringLiteral("wss://queue.localhost:%1/queue/socket?username=%2")
                             .arg(farm.port(QStringLiteral("queue")))
                             .arg(farm.user())));
        user = farm.user();
        password = QString::fromUtf8(readAll(farm.state() + QStringLiteral("/password"))).trimmed();
    }

    bool logIn()
    {
        if (!QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000))
            return false;
        send(QStringLiteral("login"), {{QStringLiteral("user"), user}, {QStringLiteral("pass"), password}});
        return QTest::qWaitFor([this] { return received.contains(QStringLiteral("login")); }, 10000);
    }
    void send(const QString &action, const QJsonObject &data)
    {
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("action"), action}, {QStringLiteral("data"), data}})
                .toJson(QJsonDocument::Compact)));
    }

    QWebSocket socket;
    QStringList received;
    QString user;
    QString password;
};

bool quitCleanly(RoadFarm &farm, QString *why)
{
    QProcess *process = farm.process();
    farm.stop();
    const QString errors = QString::fromLocal8Bit(readAll(farm.state() + QStringLiteral("/farm.stderr")));
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0
        || farm.events(QStringLiteral("stopped")).isEmpty()) {
        *why = QStringLiteral("the farm did not end cleanly (status %1, code %2):\n%3")
                   .arg(process->exitStatus())
                   .arg(process->exitCode())
                   .arg(errors.right(4000));
        return false;
    }
    if (errors.contains(QLatin1String("Sanitizer"))) {
        *why = errors.right(4000);
        return false;
    }
    return true;
}

// The Apache of a farm, from the record the farm writes before Apache binds its port.
// Apache's own pid file comes after its TLS set-up, when the port answers already: read
// at once, it may not be there yet.
qint64 apachePid(const RoadFarm &farm)
{
    const QString record = QStringLiteral("/run/pesk-farm/https-%1").arg(farm.process()->processId());
    return readAll(record).split('\n').value(0).trimmed().toLongLong();
}

bool runs(qint64 pid)
{
    return pid > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == QLatin1String("/usr/sbin/apache2");
}

} // namespace

class TestFarm : public QObject
{
    Q_OBJECT
private slots:
    void survivesClientsLeavingDuringPushes();
    void endsCleanlyWithClientsConnected();
    void leftoverApacheIsStopped();
    void restartedServerKeepsItsPort_data();
    void restartedServerKeepsItsPort();
};

void TestFarm::survivesClientsLeavingDuringPushes()
{
    // Every frame at once: each one a push to every logged-in connection.
    RoadFarm farm;
    QVERIFY2(farm.start({QStringLiteral("--servers"), QString(), QStringLiteral("--frames"), QStringLiteral("200"),
                         QStringLiteral("--frame-ms"), QStringLiteral("0"), QStringLiteral("--queued-ms"),
                         QStringLiteral("0"), QStringLiteral("--frame-pixels"), QStringLiteral("8")}),
             qPrintable(farm.errorString()));
    for (int burst = 0; burst < 3; ++burst) {
        std::vector<std::unique_ptr<QueueClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<QueueClient>(farm));
            QVERIFY(clients.back()->logIn());
        }
        clients.front()->send(QStringLiteral("addjob"), {{QStringLiteral("scene"), QStringLiteral("burst%1.max").arg(burst)}});
        QVERIFY(QTest::qWaitFor([&] { return clients.front()->received.contains(QStringLiteral("frameStateChange")); }, 20000));
        // Gone without a word, with pushes still on their way.
        for (auto &client : clients)
            client->socket.abort();
        clients.clear();
        QVERIFY2(farm.waitFor(QStringLiteral("state"),
                              [burst](const QJsonObject &e) {
                                  return e.value(QStringLiteral("scene")) == QStringLiteral("burst%1.max").arg(burst)
                                      && e.value(QStringLiteral("state")) == QLatin1String("RENDERED");
                              },
                              60000)
                     >= 0,
                 qPrintable(farm.output().right(2000)));
    }
    // Still serving.
    QueueClient late(farm);
    QVERIFY(late.logIn());
    QString why;
    QVERIFY2(quitCleanly(farm, &why), qPrintable(why));
}

void TestFarm::endsCleanlyWithClientsConnected()
{
    RoadFarm farm;
    QVERIFY2(farm.start({QStringLiteral("--servers"), QString()}), qPrintable(farm.errorString()));
    QueueClient loggedIn(farm);
    QVERIFY(loggedIn.logIn());
    QueueClient connected(farm);
    QVERIFY(QTest::qWaitFor([&] { return connected.socket.state() == QAbstractSocket::ConnectedState; }, 10000));
    QString why;
    QVERIFY2(quitCleanly(farm, &why), qPrintable(why));
}

void TestFarm::leftoverApacheIsStopped()
{
    if (::geteuid() != 0)
        QSKIP("HTTPS needs root (the farm's account and port 443)");
    RoadFarm crashed;
    QVERIFY2(crashed.start({QStringLiteral("--servers"), QStringLiteral("https")}), qPrintable(crashed.errorString()));
    if (!crashed.missing(QStringLiteral("https")).isEmpty())
        QSKIP(qPrintable(QStringLiteral("another farm holds port 443: ") + crashed.missing(QStringLiteral("https"))));
    const qint64 left = apachePid(crashed);
    QVERIFY(runs(left));
    // A crash: the farm gone at once, its Apache (which changed user, so no parent-death
    // signal reaches it) still holding port 443.
    crashed.process()->kill();
    crashed.process()->waitForFinished(5000);
    QVERIFY(runs(left));

    RoadFarm next;
    QVERIFY2(next.start({QStringLiteral("--servers"), QStringLiteral("https")}), qPrintable(next.errorString()));
    QVERIFY(!runs(left));
    if (!next.missing(QStringLiteral("https")).isEmpty())
        QSKIP(qPrintable(QStringLiteral("another farm took port 443 meanwhile: ") + next.missing(QStringLiteral("https"))));
    const qint64 own = apachePid(next);
    QVERIFY(runs(own));
    // And one that ends stops its own.
    QString why;
    QVERIFY2(quitCleanly(next, &why), qPrintable(why));
    QVERIFY(!runs(own));
}

void TestFarm::restartedServerKeepsItsPort_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("ftp") << "ftp";
    QTest::newRow("sftp") << "sftp";
    QTest::newRow("torva") << "torva";
}

void TestFarm::restartedServerKeepsItsPort()
{
    QFETCH(QString, server);
    RoadFarm farm;
    QVERIFY2(farm.start({QStringLiteral("--servers"), server}), qPrintable(farm.errorString()));
    if (!farm.missing(server).isEmpty())
        QSKIP(qPrintable(farm.missing(server)));
    const int port = farm.port(server);
    QVERIFY(port > 0);
    for (const char *step : {"stop", "start"}) {
        const int from = farm.events().size();
        farm.command(QStringLiteral("%1 %2").arg(QLatin1String(step), server));
        const int at = farm.waitFor(QStringLiteral("server"), {}, 30000, from);
        QVERIFY2(at >= 0, qPrintable(farm.output().right(2000)));
        QCOMPARE(farm.events().at(at).fields.value(QStringLiteral("state")).toString(),
                 QLatin1String(step) == QLatin1String("stop") ? QStringLiteral("stopped") : QStringLiteral("started"));
        if (QLatin1String(step) == QLatin1String("start"))
            QCOMPARE(farm.events().at(at).fields.value(QStringLiteral("port")).toInt(), port);
    }
}

QTEST_MAIN(TestFarm)
#include "tst_farm.moc"

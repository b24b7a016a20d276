// The accelerated-transport client's get against our loopback server: a whole file
// arrives byte-identical in its descriptor with statistics on the way and one end, a
// later delivery to the same server and name resumes the TLS session, the
// server's end codes reach the callback, a size other than the announced one fails, DOC_Abort and DOC_Shutdown stop a running get,
// mode 3 also cutting the connection of a delivery stuck in its callback (the shutdown
// sequence turns to it after 32 rounds of asking),
// a server that goes silent ends it after the client's idle time, a wake reaches
// every thread waiting in MTP_Select, and a waiter sees an end only once its callback
// has returned. Deliveries one after the other share the connection the server keeps:
// sends and gets in turn, one handshake; a kept connection the server closed still
// delivers the next file; a delivery that did not end cleanly, another server or
// another name never gets it, nor one left unused for its time or after a shutdown; a
// server that keeps none gets one connection each.

#include <QtTest>

#include "testbytes.h"
#include "testcertificates.h"
#include "testexpedatserver.h"

#include "transfer/acceleratedclient.h"
#include "transfer/expedat.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

using TestBytes::content;
using TestBytes::readFile;
using TestBytes::writeFile;

namespace {

// What one delivery told its callback.
struct Recorder
{
    std::mutex lock;
    int calls = 0;
    int ends = 0;
    int endCode = -1;
    qint64 endBytes = 0;
    qint64 mostBytesBeforeEnd = 0;
    std::atomic<bool> finished{false};
    std::atomic<qint64> bytes{0};
    // A callback that does not return while `hold` is set, as a stuck worker's would.
    std::atomic<bool> hold{false};
    std::atomic<bool> holding{false};
    bool started = false; // a delivery reports here
    // An end callback that, once it has published the end, lingers until a waiter has
    // seen it (or half a second): a waiter must not see it before the callback returns.
    std::atomic<bool> lingerAtEnd{false};
    std::atomic<bool> seen{false};
    std::atomic<bool> seenBeforeReturn{false};

    Recorder() = default;
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;
    // A check that failed midway leaves its delivery running: it is ended before the
    // recorder it reports to goes.
    ~Recorder()
    {
        hold = false;
        if (started)
            while (!wait(100))
                DOC_Shutdown(3);
    }

    static int callback(ExpDelivery *, const ExpStatistics *statistics, void *context, int finished, int errorCode,
                        int, int64_t)
    {
        auto *self = static_cast<Recorder *>(context);
        if (!finished && self->hold) {
            self->holding = true;
            while (self->hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            self->holding = false;
        }
        std::lock_guard<std::mutex> guard(self->lock);
        ++self->calls;
        self->bytes = statistics->bytes;
        if (finished) {
            ++self->ends;
            self->endCode = errorCode;
            self->endBytes = statistics->bytes;
            self->finished = true;
            MTP_Wake();
            if (self->lingerAtEnd) {
                QElapsedTimer clock;
                clock.start();
                while (!self->seen && clock.elapsed() < 500)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                self->seenBeforeReturn = self->seen.load();
            }
        } else {
            self->mostBytesBeforeEnd = qMax<qint64>(self->mostBytesBeforeEnd, statistics->bytes);
        }
        return 0;
    }

    // Waits as a worker would (AcceleratedClient::waitForEnd), with a limit for the test:
    // the end is looked at with the client blocked, so it is seen only once the callback
    // has returned and no longer touches this recorder.
    bool wait(int limitMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            MTP_Block();
            const bool ended = finished;
            MTP_Unblock();
            if (ended || clock.elapsed() >= limitMs)
                return ended;
            MTP_Select(0, nullptr, 100);
        }
    }
};

// The client's log lines.
std::mutex g_logLock;
QStringList g_log;
void keepLog(const char *text)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log << QString::fromUtf8(text);
}
bool logged(const QString &part)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    return !g_log.filter(part).isEmpty();
}

uint32_t loopback()
{
    return htonl(QHostAddress(QHostAddress::LocalHost).toIPv4Address());
}

} // namespace

class TestExpedat : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void getWholeFile();
    void systemTrustReadWhenFirstNeeded_data();
    void systemTrustReadWhenFirstNeeded();
    void fileShrinkingWhileSentEndsWithReadError();
    void getEndCodes_data();
    void getEndCodes();
    void sessionResumedOnlyForTheSameServerAndName();
    void connectionReadyAfterADeliveryIsNotUsedOnceDropped();
    void unwritableDescriptorEndsTheGet_data();
    void unwritableDescriptorEndsTheGet();
    void abortStopsRunningGet();
    void silentServerTimesOut();
    void shutdownEndsEveryDeliveryAndCloses();
    void shutdownMode3CutsWhatAbortCannotReach();
    void shutdownSequenceCutsAfterAskingLong();
    void wakeReachesEveryWaitingThread();
    void deliveriesInTurnShareOneConnection();
    void keptConnectionClosedByTheServerStillDelivers_data();
    void keptConnectionClosedByTheServerStillDelivers();
    void connectionOfAnUncleanDeliveryIsNotReused_data();
    void connectionOfAnUncleanDeliveryIsNotReused();
    void serverThatKeepsNoConnectionGetsOneEach();
    void keptConnectionOnlyForTheSameServerAndName_data();
    void keptConnectionOnlyForTheSameServerAndName();
    void keptConnectionClosedWhenUnusedOrShutDown_data();
    void keptConnectionClosedWhenUnusedOrShutDown();
    void endIsSeenOnlyAfterItsCallback_data();
    void endIsSeenOnlyAfterItsCallback();

private:
    // Starts a get of `remotePath` into a fresh local file; the handle or the refusal.
    int get(const QString &remotePath, Recorder *recorder, const char *user = "anna",
            const char *peerName = "localhost", int port = 0);
    // Starts a send of `data` (from a local file) to `remotePath`.
    int send(const QByteArray &data, const QString &remotePath, Recorder *recorder);
    // A whole delivery: empty when it ended with 0, else what went wrong.
    QString fetched(const QString &remotePath, const char *peerName = "localhost", int port = 0);
    QString sent(const QByteArray &data, const QString &remotePath);
    // `count` deliveries, sends and gets in turn, each a file of its own a byte longer
    // than the last, checked on arrival: empty when all arrived whole.
    QString inTurn(int count, int firstSize, const QString &folder);
    // The deliveries the server logged since `from`.
    QList<TestExpedatServer::Delivery> loggedSince(int from, const TestExpedatServer &server) const;
    void initialise(int idleTimeoutMs = 20000, int spareIdleMs = 1000, ExpLogCallback log = nullptr);
    // A get from a server gone silent whose callback is then stuck (recorder->hold).
    bool startStuckGet(const QString &remotePath, Recorder *recorder);
    // The server logged the get as left by the client.
    bool leftByClient(const QString &remotePath) const;

    TestCertificates m_certificates;
    TestExpedatServer m_server;
    QTemporaryDir m_local;
    int m_descriptor = -1;
    int m_sendDescriptor = -1;
    QByteArray m_password;
};

void TestExpedat::initTestCase()
{
    QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    QVERIFY2(m_server.start(m_certificates), qPrintable(m_server.errorString()));
    m_password = m_server.password().toUtf8();
}

void TestExpedat::init()
{
    m_server.setFaults({});
    initialise();
}

void TestExpedat::cleanupTestCase()
{
    EXP_Close();
}

void TestExpedat::initialise(int idleTimeoutMs, int spareIdleMs, ExpLogCallback log)
{
    const QByteArray caFile = m_certificates.caFile().toUtf8();
    ExpInitParams params;
    params.caCertificatesFile = caFile.constData();
    params.idleTimeoutMs = idleTimeoutMs;
    params.spareIdleMs = spareIdleMs;
    QVERIFY(EXP_Init(&params, log) >= 0);
}

int TestExpedat::send(const QByteArray &data, const QString &remotePath, Recorder *recorder)
{
    const QString local = m_local.filePath(QStringLiteral("in.bin"));
    if (m_sendDescriptor >= 0)
        ::close(m_sendDescriptor);
    if (!writeFile(local, data))
        return -100;
    m_sendDescriptor = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_CLOEXEC);
    ExpDelivery delivery;
    delivery.type = EXP_DELIVERY_DESCRIPTOR;
    delivery.callback = &Recorder::callback;
    delivery.descriptor = m_sendDescriptor;
    delivery.size = data.size();
    delivery.peerName = "localhost";
    const int handle = EXP_Send(loopback(), m_server.port(), &delivery, remotePath.toUtf8().constData(), "anna",
                                m_password.constData(), nullptr, nullptr, nullptr, recorder);
    recorder->started = handle >= 0;
    return handle;
}

QString TestExpedat::fetched(const QString &remotePath, const char *peerName, int port)
{
    Recorder recorder;
    if (get(remotePath, &recorder, "anna", peerName, port) <= 0)
        return QStringLiteral("refused");
    if (!recorder.wait())
        return QStringLiteral("no end");
    return recorder.endCode == MTP_OK ? QString() : QStringLiteral("end code %1").arg(recorder.endCode);
}

QString TestExpedat::sent(const QByteArray &data, const QString &remotePath)
{
    Recorder recorder;
    if (send(data, remotePath, &recorder) <= 0)
        return QStringLiteral("refused");
    if (!recorder.wait())
        return QStringLiteral("no end");
    return recorder.endCode == MTP_OK ? QString() : QStringLiteral("end code %1").arg(recorder.endCode);
}

QString TestExpedat::inTurn(int count, int firstSize, const QString &folder)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray data = content(firstSize + i);
        const QString path = QStringLiteral("%1/f%2.tga").arg(folder).arg(i);
        QString outcome;
        if (i % 2 == 0) {
            outcome = sent(data, path);
            if (outcome.isEmpty() && readFile(m_server.filePath(path)) != data)
                outcome = QStringLiteral("sent otherwise");
        } else {
            outcome = writeFile(m_server.filePath(path), data) ? fetched(path) : QStringLiteral("not written");
            if (outcome.isEmpty() && readFile(m_local.filePath(QStringLiteral("out.bin"))) != data)
                outcome = QStringLiteral("fetched otherwise");
        }
        if (!outcome.isEmpty())
            return path + QStringLiteral(": ") + outcome;
    }
    return QString();
}

QList<TestExpedatServer::Delivery> TestExpedat::loggedSince(int from, const TestExpedatServer &server) const
{
    return server.deliveries().mid(from);
}

int TestExpedat::get(const QString &remotePath, Recorder *recorder, const char *user, const char *peerName, int port)
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = ::open(QFile::encodeName(m_local.filePath(QStringLiteral("out.bin"))).constData(),
                          O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ExpDelivery delivery;
    delivery.type = EXP_DELIVERY_DESCRIPTOR;
    delivery.callback = &Recorder::callback;
    delivery.descriptor = m_descriptor;
    delivery.peerName = peerName;
    const int handle = EXP_Get(loopback(), port ? port : m_server.port(), &delivery, remotePath.toUtf8().constData(), user,
                               m_password.constData(), nullptr, nullptr, nullptr, recorder);
    recorder->started = handle >= 0;
    if (handle >= 0 && delivery.transferHandle != handle)
        return -100;
    return handle;
}

void TestExpedat::getWholeFile()
{
    const QByteArray data = content(3 * 1024 * 1024 + 11);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/job/deep/a.exr")), data));
    m_server.setFaults({{"frameDelayMs", 10}}); // long enough for reports on the way
    Recorder recorder;
    QVERIFY(get(QStringLiteral("output/job/deep/a.exr"), &recorder) > 0);
    QVERIFY(recorder.wait());
    QCOMPARE(recorder.endCode, int(MTP_OK));
    QCOMPARE(recorder.ends, 1);
    QCOMPARE(recorder.endBytes, qint64(data.size()));
    QVERIFY2(recorder.calls > 1, "progress is reported before the end");
    QCOMPARE(readFile(m_local.filePath(QStringLiteral("out.bin"))), data);
    const TestExpedatServer::Delivery delivery = m_server.deliveries().last();
    QCOMPARE(delivery.direction, QStringLiteral("get"));
    QCOMPARE(delivery.user, QStringLiteral("anna"));
    QCOMPARE(delivery.end, 0);
    QCOMPARE(delivery.received, qint64(data.size()));
}

// Another program truncates the file while it is sent: the send ends with a read error
// (the process lives on), and the next delivery does not take its connection.
void TestExpedat::fileShrinkingWhileSentEndsWithReadError()
{
    initialise(20000, 60000);
    QCOMPARE(sent(content(300000), QStringLiteral("tex/first.tga")), QString());
    const int before = m_server.deliveries().size();
    m_server.setFaults({{"readDelayMs", 20}}); // the file outlasts what the sockets hold
    Recorder recorder;
    QVERIFY(send(content(32 * 1024 * 1024), QStringLiteral("tex/shrinks.tga"), &recorder) > 0);
    QTRY_VERIFY(recorder.bytes > 0);
    QCOMPARE(::truncate(QFile::encodeName(m_local.filePath(QStringLiteral("in.bin"))).constData(), 4096), 0);
    QVERIFY(recorder.wait());
    QCOMPARE(recorder.endCode, int(MTP_ERR_READ));
    QVERIFY(recorder.endBytes < 32 * 1024 * 1024);

    m_server.setFaults({});
    const QByteArray next = content(300001);
    QCOMPARE(sent(next, QStringLiteral("tex/after.tga")), QString());
    QVERIFY(readFile(m_server.filePath(QStringLiteral("tex/after.tga"))) == next);
    QTRY_COMPARE(loggedSince(before, m_server).size(), 2);
    for (const TestExpedatServer::Delivery &delivery : loggedSince(before, m_server)) {
        if (delivery.path.endsWith(QLatin1String("after.tga")))
            QVERIFY2(!delivery.reused, "the connection of the shrunk file's send was used again");
        else
            QVERIFY(delivery.end != 0);
    }
}

void TestExpedat::systemTrustReadWhenFirstNeeded_data()
{
    QTest::addColumn<QString>("systemFile"); // "ours": the server's CA, "other": another CA
    QTest::addColumn<bool>("extraFile");     // the server's CA as the initialisation's CA file
    QTest::addColumn<int>("code");
    QTest::newRow("the server's CA only in the system file") << "ours" << false << int(MTP_OK);
    QTest::newRow("the server's CA in neither") << "other" << false << int(MTP_ERR_TLS);
    QTest::newRow("the server's CA in the extra file, no system file") << "none" << true << int(MTP_OK);
    QTest::newRow("the server's CA in both") << "ours" << true << int(MTP_OK);
}

// The system's CA file ($SSL_CERT_FILE here) is trusted beside the extra file, though it
// is read only once a verification needs it.
void TestExpedat::systemTrustReadWhenFirstNeeded()
{
    QFETCH(QString, systemFile);
    QFETCH(bool, extraFile);
    QFETCH(int, code);
    QTemporaryDir other;
    TestCertificates otherCertificates(other.path());
    QVERIFY(otherCertificates.make());
    const QByteArray file = systemFile == QLatin1String("ours") ? m_certificates.caFile().toUtf8()
        : systemFile == QLatin1String("other")                 ? otherCertificates.caFile().toUtf8()
                                                                : other.filePath(QStringLiteral("none.pem")).toUtf8();
    const QByteArray savedFile = qgetenv("SSL_CERT_FILE");
    const QByteArray savedDir = qgetenv("SSL_CERT_DIR");
    qputenv("SSL_CERT_FILE", file);
    qputenv("SSL_CERT_DIR", other.path().toUtf8()); // no hashed certificates
    const QByteArray caFile = m_certificates.caFile().toUtf8();
    ExpInitParams params;
    params.caCertificatesFile = extraFile ? caFile.constData() : nullptr;
    const int initialised = EXP_Init(&params, nullptr);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/trust.exr")), content(70000)));
    Recorder recorder;
    const bool started = initialised >= 0 && get(QStringLiteral("output/trust.exr"), &recorder) > 0;
    const bool ended = started && recorder.wait();
    savedFile.isNull() ? qunsetenv("SSL_CERT_FILE") : qputenv("SSL_CERT_FILE", savedFile);
    savedDir.isNull() ? qunsetenv("SSL_CERT_DIR") : qputenv("SSL_CERT_DIR", savedDir);
    QVERIFY(ended);
    QCOMPARE(recorder.endCode, code);
    if (code == MTP_OK)
        QCOMPARE(readFile(m_local.filePath(QStringLiteral("out.bin"))), content(70000));
}

void TestExpedat::sessionResumedOnlyForTheSameServerAndName()
{
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/r.exr")), content(70000)));
    // Each delivery on a connection of its own: the sessions are what is shared.
    m_server.setFaults({{"noKeep", true}});
    const auto fetch = [this](const char *peerName) {
        Recorder recorder;
        if (get(QStringLiteral("output/r.exr"), &recorder, "anna", peerName) <= 0 || !recorder.wait())
            return QStringLiteral("no end");
        const TestExpedatServer::Delivery delivery = m_server.deliveries().last();
        if (recorder.endCode != MTP_OK || delivery.end != 0)
            return QStringLiteral("failed");
        return delivery.resumed ? QStringLiteral("resumed") : QStringLiteral("full");
    };
    QCOMPARE(fetch("localhost"), QStringLiteral("full"));
    QCOMPARE(fetch("localhost"), QStringLiteral("resumed"));
    QCOMPARE(fetch("localhost"), QStringLiteral("resumed"));
    // A session stands for the name its certificate was checked against, no other.
    QCOMPARE(fetch("127.0.0.1"), QStringLiteral("full"));
    QCOMPARE(fetch("127.0.0.1"), QStringLiteral("resumed"));
    // A new initialisation (another CA file, say) checks the certificate again.
    initialise();
    QCOMPARE(fetch("localhost"), QStringLiteral("full"));
}

void TestExpedat::connectionReadyAfterADeliveryIsNotUsedOnceDropped()
{
    const QByteArray data = content(300000);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/d.exr")), data));
    m_server.setFaults({{"dropIdleMs", 500}, {"noKeep", true}});
    const auto idleDropped = [this] {
        int dropped = 0;
        for (const TestExpedatServer::Delivery &delivery : m_server.deliveries())
            dropped += delivery.direction == QLatin1String("idle") ? 1 : 0;
        return dropped;
    };
    const int droppedBefore = idleDropped();
    {
        Recorder recorder;
        QVERIFY(get(QStringLiteral("output/d.exr"), &recorder) > 0);
        QVERIFY(recorder.wait());
        QCOMPARE(recorder.endCode, int(MTP_OK));
    }
    // The connection made ready for the next delivery, closed by the server meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(idleDropped(), droppedBefore + 1, 10000);
    const int logged = m_server.deliveries().size();
    Recorder recorder;
    QVERIFY(get(QStringLiteral("output/d.exr"), &recorder) > 0);
    QVERIFY(recorder.wait());
    QCOMPARE(recorder.endCode, int(MTP_OK));
    QCOMPARE(recorder.endBytes, qint64(data.size()));
    QCOMPARE(readFile(m_local.filePath(QStringLiteral("out.bin"))), data);
    // Sent on a connection of its own (the next one made ready may be dropped by now).
    const QList<TestExpedatServer::Delivery> after = m_server.deliveries().mid(logged);
    QVERIFY(!after.isEmpty());
    QCOMPARE(after.first().direction, QStringLiteral("get"));
    QCOMPARE(after.first().end, 0);
    QCOMPARE(after.first().received, qint64(data.size()));
}

void TestExpedat::unwritableDescriptorEndsTheGet_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("within one block") << 1000;
    QTest::newRow("several blocks, written on the side") << 3 * 1024 * 1024 + 5;
}

void TestExpedat::unwritableDescriptorEndsTheGet()
{
    QFETCH(int, size);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/w.exr")), content(size)));
    const QString local = m_local.filePath(QStringLiteral("readonly.bin"));
    QVERIFY(writeFile(local, QByteArray()));
    const int descriptor = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(descriptor >= 0);
    Recorder recorder;
    ExpDelivery delivery;
    delivery.type = EXP_DELIVERY_DESCRIPTOR;
    delivery.callback = &Recorder::callback;
    delivery.descriptor = descriptor;
    delivery.peerName = "localhost";
    recorder.started = EXP_Get(loopback(), m_server.port(), &delivery, "output/w.exr", "anna", m_password.constData(),
                               nullptr, nullptr, nullptr, &recorder)
        > 0;
    QVERIFY(recorder.started);
    QVERIFY(recorder.wait());
    ::close(descriptor);
    QCOMPARE(recorder.endCode, int(MTP_ERR_WRITE));
    QCOMPARE(recorder.ends, 1);
}

void TestExpedat::getEndCodes_data()
{
    QTest::addColumn<QString>("remotePath");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<int>("code");

    QTest::newRow("missing file: refused") << "output/none.exr" << QByteArray("anna") << QJsonObject() << 5;
    QTest::newRow("unknown user: login refused") << "output/e.exr" << QByteArray("bert") << QJsonObject() << 4;
    QTest::newRow("the server aborts midway") << "output/e.exr" << QByteArray("anna")
                                              << QJsonObject{{"endCode", 32}, {"atByte", 300000}} << 32;
    QTest::newRow("the server fails midway") << "output/e.exr" << QByteArray("anna")
                                             << QJsonObject{{"endCode", 7}, {"atByte", 100}} << 7;
    QTest::newRow("more bytes than announced") << "output/e.exr" << QByteArray("anna")
                                               << QJsonObject{{"announceSize", 1000}} << 8;
    QTest::newRow("fewer bytes than announced") << "output/e.exr" << QByteArray("anna")
                                                << QJsonObject{{"announceSize", 2 * 1024 * 1024}} << 8;
    QTest::newRow("a path leaving the root") << "output/../../e.exr" << QByteArray("anna") << QJsonObject() << 5;
}

void TestExpedat::getEndCodes()
{
    QFETCH(QString, remotePath);
    QFETCH(QByteArray, user);
    QFETCH(QJsonObject, faults);
    QFETCH(int, code);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/e.exr")), content(1024 * 1024)));
    m_server.setFaults(faults);
    Recorder recorder;
    QVERIFY(get(remotePath, &recorder, user.constData()) > 0);
    QVERIFY(recorder.wait());
    QCOMPARE(recorder.endCode, code);
    QCOMPARE(recorder.ends, 1);
}

void TestExpedat::abortStopsRunningGet()
{
    const QByteArray data = content(4 * 1024 * 1024);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/slow.exr")), data));
    m_server.setFaults({{"frameDelayMs", 20}});
    Recorder recorder;
    const int handle = get(QStringLiteral("output/slow.exr"), &recorder);
    QVERIFY(handle > 0);
    QTRY_VERIFY(recorder.bytes > 0);
    QCOMPARE(DOC_Abort(handle), 0);
    QVERIFY(recorder.wait(5000));
    QCOMPARE(recorder.endCode, int(MTP_ERR_ABORTED));
    QVERIFY(recorder.endBytes < data.size());
    // The server saw the client leave; the document no longer runs.
    QTRY_COMPARE(m_server.deliveries().last().end, -1);
    QVERIFY(DOC_Abort(handle) < 0);
    QVERIFY(DOC_Abort(handle + 1000) < 0);
}

void TestExpedat::silentServerTimesOut()
{
    initialise(600);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/s.exr")), content(1024 * 1024)));
    m_server.setFaults({{"silentAtByte", 200000}});
    Recorder recorder;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(get(QStringLiteral("output/s.exr"), &recorder) > 0);
    QVERIFY(recorder.wait(10000));
    QCOMPARE(recorder.endCode, int(MTP_ERR_TIMEOUT));
    QCOMPARE(recorder.endBytes, qint64(200000));
    QVERIFY(QString::fromUtf8(MTP_Error(MTP_ERR_TIMEOUT, 0)).contains(QStringLiteral("stopped answering")));
    // The heartbeat went on while the server was silent.
    QVERIFY(recorder.calls >= 2);
}

void TestExpedat::shutdownEndsEveryDeliveryAndCloses()
{
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/slow.exr")), content(4 * 1024 * 1024)));
    m_server.setFaults({{"frameDelayMs", 20}});
    Recorder first;
    Recorder second;
    QVERIFY(get(QStringLiteral("output/slow.exr"), &first) > 0);
    const int descriptor = m_descriptor;
    m_descriptor = -1; // the second get takes a file of its own
    QVERIFY(get(QStringLiteral("output/slow.exr"), &second) > 0);
    QTRY_VERIFY(first.bytes > 0 && second.bytes > 0);

    QCOMPARE(DOC_Shutdown(2), 2);
    QVERIFY(first.wait(5000));
    QVERIFY(second.wait(5000));
    QTRY_COMPARE(DOC_Shutdown(2), 0);
    QCOMPARE(first.endCode, int(MTP_ERR_ABORTED));
    QCOMPARE(second.endCode, int(MTP_ERR_ABORTED));
    QCOMPARE(EXP_Close(), 0);
    ::close(descriptor);

    // Closed: nothing starts until the next initialisation.
    Recorder late;
    QCOMPARE(get(QStringLiteral("output/slow.exr"), &late), int(EXP_ERR_NOT_INITIALISED));
    // Nothing running: at once.
    QCOMPARE(DOC_Shutdown(3), 0);
    QCOMPARE(EXP_Close(), 0);
}

bool TestExpedat::startStuckGet(const QString &remotePath, Recorder *recorder)
{
    if (!writeFile(m_server.filePath(remotePath), content(1024 * 1024)))
        return false;
    m_server.setFaults({{"silentAtByte", 100000}});
    if (get(remotePath, recorder) <= 0 || !QTest::qWaitFor([recorder] { return recorder->bytes > 0; }, 10000))
        return false;
    recorder->hold = true;
    if (QTest::qWaitFor([recorder] { return recorder->holding.load(); }, 10000))
        return true;
    recorder->hold = false;
    return false;
}

bool TestExpedat::leftByClient(const QString &remotePath) const
{
    for (const TestExpedatServer::Delivery &delivery : m_server.deliveries())
        if (delivery.path == remotePath)
            return delivery.end == -1;
    return false;
}

// A delivery whose callback does not return cannot see the abort request of mode 2;
// mode 3 cuts its connection all the same, and the delivery ends once it is free.
void TestExpedat::shutdownMode3CutsWhatAbortCannotReach()
{
    const QString path = QStringLiteral("output/held.exr");
    Recorder recorder;
    QVERIFY(startStuckGet(path, &recorder));
    const int asked = DOC_Shutdown(2);
    const int cutting = DOC_Shutdown(3);
    // The server sees the client go while the callback is still stuck.
    const bool wasCut = QTest::qWaitFor([&] { return leftByClient(path); }, 5000);
    const bool stillStuck = recorder.holding;
    recorder.hold = false;
    QVERIFY(recorder.wait(5000));
    QCOMPARE(asked, 1);
    QCOMPARE(cutting, 1);
    QVERIFY(wasCut);
    QVERIFY(stillStuck);
    QCOMPARE(recorder.ends, 1);
    QCOMPARE(recorder.endCode, int(MTP_ERR_ABORTED));
    QTRY_COMPARE(DOC_Shutdown(2), 0);
}

// The exit's sequence asks 32 rounds, then cuts, and returns only once every delivery
// has ended, closing the client.
void TestExpedat::shutdownSequenceCutsAfterAskingLong()
{
    const QString path = QStringLiteral("output/stuck.exr");
    Recorder recorder;
    QVERIFY(startStuckGet(path, &recorder));
    std::atomic<bool> returned{false};
    std::thread exit([&returned] {
        AcceleratedClient::shutdown(2); // rounds of 2 ms instead of 100
        returned = true;
    });
    const bool wasCut = QTest::qWaitFor([&] { return leftByClient(path); }, 5000);
    const bool returnedEarly = returned;
    recorder.hold = false;
    const bool returnedAtLast = QTest::qWaitFor([&returned] { return returned.load(); }, 10000);
    exit.join();
    QVERIFY(wasCut);
    QVERIFY(!returnedEarly);
    QVERIFY(returnedAtLast);
    QCOMPARE(recorder.endCode, int(MTP_ERR_ABORTED));
    Recorder late;
    QCOMPARE(get(path, &late), int(EXP_ERR_NOT_INITIALISED));
}

void TestExpedat::wakeReachesEveryWaitingThread()
{
    std::atomic<int> woken{0};
    std::atomic<int> waiting{0};
    auto waiter = [&] {
        MTP_Select(0, nullptr, 0); // takes any earlier wake
        ++waiting;
        if (MTP_Select(0, nullptr, 5000) == 1)
            ++woken;
    };
    std::thread a(waiter);
    std::thread b(waiter);
    QTRY_COMPARE(waiting.load(), 2);
    QTest::qWait(50);
    MTP_Wake();
    a.join();
    b.join();
    QCOMPARE(woken.load(), 2);

    // A wake before the select is not lost.
    MTP_Select(0, nullptr, 0);
    MTP_Wake();
    QCOMPARE(MTP_Select(0, nullptr, 2000), 1);
}

void TestExpedat::endIsSeenOnlyAfterItsCallback_data()
{
    QTest::addColumn<bool>("worker");
    QTest::newRow("the workers' wait") << true;
    QTest::newRow("the recorder of these tests") << false;
}

// The end callback runs with the client blocked: a waiter that looks with the client
// blocked sees the end only once the callback has returned, and may then free what the
// callback was given (the worker's progress object, a recorder here).
void TestExpedat::endIsSeenOnlyAfterItsCallback()
{
    QFETCH(bool, worker);
    Recorder recorder;
    recorder.lingerAtEnd = true;
    std::thread waiter([&recorder, worker] {
        if (worker)
            AcceleratedClient::waitForEnd([&recorder] { return recorder.finished.load(); });
        else
            recorder.wait();
        recorder.seen = true;
    });
    const int handle = get(QStringLiteral("output/none.exr"), &recorder); // refused: ends at once
    if (handle <= 0) {
        // No callback follows: lets the waiter go.
        recorder.finished = true;
        MTP_Wake();
    }
    const bool seen = QTest::qWaitFor([&recorder] { return recorder.seen.load(); }, 10000);
    waiter.join();
    QVERIFY(handle > 0);
    QVERIFY(seen);
    QCOMPARE(recorder.endCode, int(MTP_ERR_REFUSED));
    QVERIFY2(!recorder.seenBeforeReturn, "the end was seen while its callback still ran");
}

// Sends and gets in turn, each its own file, all over the connection of the first one.
void TestExpedat::deliveriesInTurnShareOneConnection()
{
    initialise(20000, 60000); // no connection closed for being unused between two files
    const int before = m_server.deliveries().size();
    constexpr int kFiles = 200;
    QCOMPARE(inTurn(kFiles, 20000, QStringLiteral("many")), QString());
    const QList<TestExpedatServer::Delivery> logged = loggedSince(before, m_server);
    QCOMPARE(logged.size(), kFiles);
    int handshakes = 0;
    for (int i = 0; i < kFiles; ++i) {
        QCOMPARE(logged.at(i).direction, i % 2 == 0 ? QStringLiteral("send") : QStringLiteral("get"));
        QCOMPARE(logged.at(i).end, 0);
        QCOMPARE(logged.at(i).received, qint64(20000 + i));
        handshakes += logged.at(i).reused ? 0 : 1;
    }
    QCOMPARE(handshakes, 1);
    QVERIFY(!logged.first().reused);
}

void TestExpedat::keptConnectionClosedByTheServerStillDelivers_data()
{
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<QString>("closedAs");
    QTest::newRow("closed while idle") << QJsonObject{{"dropIdleMs", 300}} << "idle";
    QTest::newRow("closed at the next login, no answer") << QJsonObject{{"dropKeptLogin", true}} << "dropped";
}

// The next delivery starts once more, on a new connection, and ends as if nothing had
// happened.
void TestExpedat::keptConnectionClosedByTheServerStillDelivers()
{
    QFETCH(QJsonObject, faults);
    QFETCH(QString, closedAs);
    initialise(20000, 60000);
    const QByteArray first = content(300000);
    const QByteArray second = content(200001);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/k.exr")), second));
    m_server.setFaults(faults);
    const int before = m_server.deliveries().size();
    QCOMPARE(sent(first, QStringLiteral("scene/k.tga")), QString());
    const auto closed = [&] {
        for (const TestExpedatServer::Delivery &delivery : loggedSince(before, m_server))
            if (delivery.direction == closedAs)
                return true;
        return false;
    };
    if (closedAs == QLatin1String("idle"))
        QTRY_VERIFY_WITH_TIMEOUT(closed(), 10000);
    QCOMPARE(fetched(QStringLiteral("output/k.exr")), QString());
    QCOMPARE(readFile(m_local.filePath(QStringLiteral("out.bin"))), second);
    QVERIFY(closed());
    const QList<TestExpedatServer::Delivery> logged = loggedSince(before, m_server);
    QCOMPARE(logged.size(), 3);
    QCOMPARE(logged.at(0).direction, QStringLiteral("send"));
    QCOMPARE(logged.at(1).direction, closedAs);
    QVERIFY(logged.at(1).reused);
    // Once more, on a connection of its own.
    QCOMPARE(logged.at(2).direction, QStringLiteral("get"));
    QCOMPARE(logged.at(2).end, 0);
    QCOMPARE(logged.at(2).received, qint64(second.size()));
    QVERIFY(!logged.at(2).reused);
}

void TestExpedat::connectionOfAnUncleanDeliveryIsNotReused_data()
{
    QTest::addColumn<QJsonObject>("faults");
    QTest::addColumn<bool>("abort");
    QTest::addColumn<bool>("unwritable");
    QTest::addColumn<int>("code");
    // The server ends its side cleanly and would take another login.
    QTest::newRow("fewer bytes than announced")
        << QJsonObject{{"announceSize", 2 * 1024 * 1024}} << false << false << int(MTP_ERR_PROTOCOL);
    QTest::newRow("the local file cannot be written") << QJsonObject() << false << true << int(MTP_ERR_WRITE);
    // The delivery stops midway.
    QTest::newRow("more bytes than announced")
        << QJsonObject{{"announceSize", 1000}} << false << false << int(MTP_ERR_PROTOCOL);
    QTest::newRow("the server aborts") << QJsonObject{{"endCode", 32}, {"atByte", 300000}} << false << false
                                       << int(MTP_ERR_ABORTED);
    QTest::newRow("the client aborts") << QJsonObject{{"frameDelayMs", 20}} << true << false << int(MTP_ERR_ABORTED);
    QTest::newRow("the server goes silent") << QJsonObject{{"silentAtByte", 200000}} << false << false
                                            << int(MTP_ERR_TIMEOUT);
}

// The failing delivery runs on a kept connection; the next one makes a new one.
void TestExpedat::connectionOfAnUncleanDeliveryIsNotReused()
{
    QFETCH(QJsonObject, faults);
    QFETCH(bool, abort);
    QFETCH(bool, unwritable);
    QFETCH(int, code);
    initialise(800, 60000);
    const QByteArray data = content(1024 * 1024);
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/u.exr")), data));
    const int before = m_server.deliveries().size();
    QCOMPARE(fetched(QStringLiteral("output/u.exr")), QString());
    m_server.setFaults(faults);
    Recorder recorder;
    if (unwritable) {
        const QString local = m_local.filePath(QStringLiteral("readonly.bin"));
        QVERIFY(writeFile(local, QByteArray()));
        const int descriptor = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_CLOEXEC);
        ExpDelivery delivery;
        delivery.type = EXP_DELIVERY_DESCRIPTOR;
        delivery.callback = &Recorder::callback;
        delivery.descriptor = descriptor;
        delivery.peerName = "localhost";
        recorder.started = EXP_Get(loopback(), m_server.port(), &delivery, "output/u.exr", "anna",
                                   m_password.constData(), nullptr, nullptr, nullptr, &recorder)
            > 0;
        QVERIFY(recorder.started);
        QVERIFY(recorder.wait());
        ::close(descriptor);
    } else {
        const int handle = get(QStringLiteral("output/u.exr"), &recorder);
        QVERIFY(handle > 0);
        if (abort) {
            QTRY_VERIFY(recorder.bytes > 0);
            QCOMPARE(DOC_Abort(handle), 0);
        }
        QVERIFY(recorder.wait());
    }
    QCOMPARE(recorder.endCode, code);
    m_server.setFaults({});
    QCOMPARE(fetched(QStringLiteral("output/u.exr")), QString());
    QCOMPARE(readFile(m_local.filePath(QStringLiteral("out.bin"))), data);
    // The server logs an aborted delivery once it sees the client go, maybe last.
    QTRY_COMPARE(loggedSince(before, m_server).size(), 3);
    int reused = 0;
    int clean = 0;
    for (const TestExpedatServer::Delivery &delivery : loggedSince(before, m_server)) {
        reused += delivery.reused ? 1 : 0;
        clean += !delivery.reused && delivery.end == 0 ? 1 : 0;
    }
    // Only the failing one ran on a kept connection.
    QCOMPARE(clean, 2);
    QVERIFY2(reused == 1, "a connection whose delivery did not end cleanly was used again");
}

// A server that does not say it keeps the connection: each delivery has its own, made
// ready (its session resumed) after the last one.
void TestExpedat::serverThatKeepsNoConnectionGetsOneEach()
{
    initialise(20000, 60000);
    m_server.setFaults({{"noKeep", true}});
    const int before = m_server.deliveries().size();
    QCOMPARE(inTurn(6, 70000, QStringLiteral("nokeep")), QString());
    const QList<TestExpedatServer::Delivery> logged = loggedSince(before, m_server);
    QCOMPARE(logged.size(), 6);
    for (int i = 0; i < logged.size(); ++i) {
        QCOMPARE(logged.at(i).end, 0);
        QVERIFY(!logged.at(i).reused);
        QCOMPARE(logged.at(i).resumed, i > 0);
    }
}

void TestExpedat::keptConnectionOnlyForTheSameServerAndName_data()
{
    QTest::addColumn<bool>("otherServer");
    QTest::newRow("another name for the same server") << false;
    QTest::newRow("another server") << true;
}

// The kept connection stands for its server, port and name; asking another closes it.
void TestExpedat::keptConnectionOnlyForTheSameServerAndName()
{
    QFETCH(bool, otherServer);
    initialise(20000, 60000);
    TestExpedatServer other;
    if (otherServer)
        QVERIFY2(other.start(m_certificates), qPrintable(other.errorString()));
    const TestExpedatServer &second = otherServer ? other : m_server;
    const QString path = QStringLiteral("output/n.exr");
    QVERIFY(writeFile(m_server.filePath(path), content(50000)));
    QVERIFY(writeFile(second.filePath(path), content(50000)));
    const QByteArray password = m_password;
    const auto fromFirst = [&] {
        m_password = password;
        return fetched(path);
    };
    const auto fromSecond = [&] {
        m_password = second.password().toUtf8();
        const QString outcome = fetched(path, otherServer ? "localhost" : "127.0.0.1", second.port());
        m_password = password;
        return outcome;
    };
    const int before = m_server.deliveries().size();
    QCOMPARE(fromFirst(), QString());
    QCOMPARE(fromFirst(), QString());
    QCOMPARE(fromSecond(), QString());
    QCOMPARE(fromSecond(), QString());
    QCOMPARE(fromFirst(), QString());

    QList<TestExpedatServer::Delivery> onFirst = loggedSince(before, m_server);
    QList<TestExpedatServer::Delivery> onSecond;
    if (otherServer) {
        onSecond = other.deliveries();
    } else {
        QCOMPARE(onFirst.size(), 5);
        onSecond = onFirst.mid(2, 2);
        onFirst = onFirst.mid(0, 2) + onFirst.mid(4);
    }
    QCOMPARE(onFirst.size(), 3);
    QCOMPARE(onSecond.size(), 2);
    for (const TestExpedatServer::Delivery &delivery : onFirst + onSecond)
        QCOMPARE(delivery.end, 0);
    // Kept for the same server and name ...
    QVERIFY(!onFirst.at(0).reused);
    QVERIFY(onFirst.at(1).reused);
    // ... not taken for the other, which keeps its own ...
    QVERIFY(!onSecond.at(0).reused);
    QVERIFY(onSecond.at(1).reused);
    // ... and closed once the other was asked.
    QVERIFY(!onFirst.at(2).reused);
}

void TestExpedat::keptConnectionClosedWhenUnusedOrShutDown_data()
{
    QTest::addColumn<bool>("shutDown");
    QTest::newRow("no delivery takes it in time") << false;
    QTest::newRow("the deliveries are shut down") << true;
}

void TestExpedat::keptConnectionClosedWhenUnusedOrShutDown()
{
    QFETCH(bool, shutDown);
    {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log.clear();
    }
    initialise(20000, shutDown ? 60000 : 100, &keepLog);
    const QString path = QStringLiteral("output/c.exr");
    QVERIFY(writeFile(m_server.filePath(path), content(80000)));
    const int before = m_server.deliveries().size();
    QCOMPARE(fetched(path), QString());
    if (shutDown)
        QCOMPARE(DOC_Shutdown(2), 0);
    else
        QTRY_VERIFY(logged(QStringLiteral("closed the connection no delivery took")));
    QCOMPARE(fetched(path), QString());
    const QList<TestExpedatServer::Delivery> entries = loggedSince(before, m_server);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(1).end, 0);
    QVERIFY(!entries.at(1).reused);
}

QTEST_MAIN(TestExpedat)
#include "tst_expedat.moc"

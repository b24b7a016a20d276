// The accelerated-transport client's get against our loopback server: a whole file
// arrives byte-identical in its descriptor with statistics on the way and one end, a
// later delivery to the same server and name resumes the TLS session, the
// server's end codes reach the callback, a size other than the announced one fails, DOC_Abort and DOC_Shutdown stop a running get,
// mode 3 also cutting the connection of a delivery stuck in its callback (the shutdown
// sequence turns to it after 32 rounds of asking),
// a server that goes silent ends it after the client's idle time, a wake reaches
// every thread waiting in MTP_Select, and a waiter sees an end only once its callback
// has returned.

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
    void endIsSeenOnlyAfterItsCallback_data();
    void endIsSeenOnlyAfterItsCallback();

private:
    // Starts a get of `remotePath` into a fresh local file; the handle or the refusal.
    int get(const QString &remotePath, Recorder *recorder, const char *user = "anna",
            const char *peerName = "localhost");
    void initialise(int idleTimeoutMs = 20000);
    // A get from a server gone silent whose callback is then stuck (recorder->hold).
    bool startStuckGet(const QString &remotePath, Recorder *recorder);
    // The server logged the get as left by the client.
    bool leftByClient(const QString &remotePath) const;

    TestCertificates m_certificates;
    TestExpedatServer m_server;
    QTemporaryDir m_local;
    int m_descriptor = -1;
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

void TestExpedat::initialise(int idleTimeoutMs)
{
    const QByteArray caFile = m_certificates.caFile().toUtf8();
    ExpInitParams params;
    params.caCertificatesFile = caFile.constData();
    params.idleTimeoutMs = idleTimeoutMs;
    QVERIFY(EXP_Init(&params, nullptr) >= 0);
}

int TestExpedat::get(const QString &remotePath, Recorder *recorder, const char *user, const char *peerName)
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
    const int handle = EXP_Get(loopback(), m_server.port(), &delivery, remotePath.toUtf8().constData(), user,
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

void TestExpedat::sessionResumedOnlyForTheSameServerAndName()
{
    QVERIFY(writeFile(m_server.filePath(QStringLiteral("output/r.exr")), content(70000)));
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
    m_server.setFaults({{"dropIdleMs", 500}});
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

QTEST_MAIN(TestExpedat)
#include "tst_expedat.moc"

/*
 * Runs httpsstub.py through ScriptedPeer and turns its JSON log into Request records. The log and
 * the faults pass through folder(), while root() and basePath() tell the script what to serve and
 * under which path. start() ends an earlier run first.
 */
#include "testhttpsstub.h"

#include <QJsonArray>

#include "scriptedpeer.h"

TestHttpsStub::TestHttpsStub() = default;

TestHttpsStub::~TestHttpsStub()
{
    stop();
}

bool TestHttpsStub::start(const TestCertificates &certificates)
{
    stop();
    m_process = std::make_unique<FixtureProcess>(folder() + QStringLiteral("/stderr.log"));
    m_port = ScriptedPeer::start(*m_process, QStringLiteral("httpsstub.py"), folder(), root(), certificates, user(),
                                 QStringLiteral("PESK_STUB_PASSWORD"), password(),
                                 {QStringLiteral("--base"), basePath()}, &m_error);
    return m_port > 0;
}

void TestHttpsStub::stop()
{
    if (m_process)
        m_process->stop();
    m_process.reset();
}

// Keeps the order of the log. Missing keys leave empty strings and zeros, and a missing "headers"
// gives an empty list.
QList<TestHttpsStub::Request> TestHttpsStub::requests() const
{
    QList<Request> found;
    for (const QJsonObject &json : ScriptedPeer::log(folder())) {
        Request request;
        request.method = json.value(QStringLiteral("method")).toString();
        request.path = json.value(QStringLiteral("path")).toString();
        // The log's key is "range", but the field holds the Content-Range.
        request.contentRange = json.value(QStringLiteral("range")).toString();
        request.depth = json.value(QStringLiteral("depth")).toString();
        // Read as double, since toInt() would turn a length beyond int into 0.
        request.length = qint64(json.value(QStringLiteral("length")).toDouble());
        request.status = json.value(QStringLiteral("status")).toInt();
        for (const QJsonValue &name : json.value(QStringLiteral("headers")).toArray())
            request.headers << name.toString();
        found << request;
    }
    return found;
}

void TestHttpsStub::clearRequests()
{
    ScriptedPeer::clearLog(folder());
}

void TestHttpsStub::setFaults(const QJsonObject &faults)
{
    ScriptedPeer::setFaults(folder(), faults);
}

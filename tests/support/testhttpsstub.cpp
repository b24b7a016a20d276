#include "testhttpsstub.h"

#include "testcertificates.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

TestHttpsStub::TestHttpsStub() = default;

TestHttpsStub::~TestHttpsStub()
{
    stop();
}

bool TestHttpsStub::start(const TestCertificates &certificates)
{
    stop();
    setFaults({});
    m_process = std::make_unique<FixtureProcess>(folder() + QStringLiteral("/stderr.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PESK_STUB_PASSWORD"), password());
    m_port = m_process->startPythonServer(
        QStringLiteral("httpsstub.py"),
        {QStringLiteral("--root"), root(), QStringLiteral("--log"), folder() + QStringLiteral("/requests.log"),
         QStringLiteral("--faults"), folder() + QStringLiteral("/faults.json"), QStringLiteral("--cert"),
         certificates.certificateFile(), QStringLiteral("--key"), certificates.keyFile(), QStringLiteral("--user"),
         user(), QStringLiteral("--base"), basePath()},
        environment, &m_error);
    return m_port > 0;
}

void TestHttpsStub::stop()
{
    if (m_process)
        m_process->stop();
    m_process.reset();
}

QList<TestHttpsStub::Request> TestHttpsStub::requests() const
{
    QList<Request> found;
    QFile file(folder() + QStringLiteral("/requests.log"));
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        if (json.isEmpty())
            continue;
        Request request;
        request.method = json.value(QStringLiteral("method")).toString();
        request.path = json.value(QStringLiteral("path")).toString();
        request.contentRange = json.value(QStringLiteral("range")).toString();
        request.depth = json.value(QStringLiteral("depth")).toString();
        request.length = qint64(json.value(QStringLiteral("length")).toDouble());
        request.status = json.value(QStringLiteral("status")).toInt();
        found << request;
    }
    return found;
}

void TestHttpsStub::clearRequests()
{
    QFile file(folder() + QStringLiteral("/requests.log"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void TestHttpsStub::setFaults(const QJsonObject &faults)
{
    QFile file(folder() + QStringLiteral("/faults.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(faults).toJson(QJsonDocument::Compact));
}

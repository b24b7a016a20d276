#include "testexpedatserver.h"

#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QUuid>

TestExpedatServer::TestExpedatServer()
    : m_password(QUuid::createUuid().toString(QUuid::Id128).left(20))
{
    QDir().mkpath(m_folder.path() + QStringLiteral("/root"));
}

TestExpedatServer::~TestExpedatServer()
{
    stop();
}

QString TestExpedatServer::filePath(const QString &remotePath) const
{
    return m_folder.path() + QStringLiteral("/root/") + remotePath;
}

bool TestExpedatServer::start(const TestCertificates &certificates)
{
    stop();
    setFaults({});
    m_process = std::make_unique<FixtureProcess>(m_folder.path() + QStringLiteral("/stderr.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PESK_EXPEDAT_PASSWORD"), m_password);
    m_port = m_process->startPythonServer(
        QStringLiteral("expedatserver.py"),
        {QStringLiteral("--root"), m_folder.path() + QStringLiteral("/root"), QStringLiteral("--log"),
         m_folder.path() + QStringLiteral("/deliveries.log"), QStringLiteral("--faults"),
         m_folder.path() + QStringLiteral("/faults.json"), QStringLiteral("--cert"), certificates.certificateFile(),
         QStringLiteral("--key"), certificates.keyFile(), QStringLiteral("--user"), m_user},
        environment, &m_error);
    return m_port > 0;
}

void TestExpedatServer::stop()
{
    if (m_process)
        m_process->stop();
    m_process.reset();
}

QList<TestExpedatServer::Delivery> TestExpedatServer::deliveries() const
{
    QList<Delivery> found;
    QFile file(m_folder.path() + QStringLiteral("/deliveries.log"));
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        if (json.isEmpty())
            continue;
        Delivery delivery;
        delivery.path = json.value(QStringLiteral("path")).toString();
        delivery.user = json.value(QStringLiteral("user")).toString();
        delivery.size = qint64(json.value(QStringLiteral("size")).toDouble());
        delivery.features = json.value(QStringLiteral("features")).toString();
        delivery.end = json.value(QStringLiteral("end")).toInt();
        delivery.received = qint64(json.value(QStringLiteral("received")).toDouble());
        found << delivery;
    }
    return found;
}

void TestExpedatServer::setFaults(const QJsonObject &faults)
{
    QFile file(m_folder.path() + QStringLiteral("/faults.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(faults).toJson(QJsonDocument::Compact));
}

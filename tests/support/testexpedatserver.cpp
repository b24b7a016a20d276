/*
 * Runs expedatserver.py through ScriptedPeer and turns its JSON log into Delivery records.
 * Everything goes through one temporary folder: the served files in "root", the log that
 * deliveries() reads and the faults that setFaults() hands over.
 */
#include "testexpedatserver.h"

#include "scriptedpeer.h"

#include <QDir>

TestExpedatServer::TestExpedatServer()
    : TestLogin(QStringLiteral("anna"))
{
    // The folder exists from construction on, so a test can put files at filePath() before
    // start().
    QDir().mkpath(m_folder.path() + QStringLiteral("/root"));
}

TestExpedatServer::~TestExpedatServer()
{
    stop();
}

// "in/a.bin" becomes "<folder>/root/in/a.bin". Folders in between are not created.
QString TestExpedatServer::filePath(const QString &remotePath) const
{
    return m_folder.path() + QStringLiteral("/root/") + remotePath;
}

bool TestExpedatServer::start(const TestCertificates &certificates)
{
    stop();
    m_process = std::make_unique<FixtureProcess>(m_folder.path() + QStringLiteral("/stderr.log"));
    m_port = ScriptedPeer::start(*m_process, QStringLiteral("expedatserver.py"), m_folder.path(),
                                 m_folder.path() + QStringLiteral("/root"), certificates, user(),
                                 QStringLiteral("PESK_EXPEDAT_PASSWORD"), password(), {}, &m_error);
    // A port of 0 or below counts as a failed start; m_error was passed along for the reason.
    return m_port > 0;
}

void TestExpedatServer::stop()
{
    if (m_process)
        m_process->stop();
    m_process.reset();
}

// A key missing from a log line gives an empty string, 0 or false, not an error.
QList<TestExpedatServer::Delivery> TestExpedatServer::deliveries() const
{
    QList<Delivery> found;
    for (const QJsonObject &json : ScriptedPeer::log(m_folder.path())) {
        Delivery delivery;
        delivery.direction = json.value(QStringLiteral("direction")).toString();
        delivery.path = json.value(QStringLiteral("path")).toString();
        delivery.user = json.value(QStringLiteral("user")).toString();
        // Sizes are read as double because toInt() gives 0 for a number beyond int, such as
        // 3000000000. A double holds whole numbers exactly up to 2^53.
        delivery.size = qint64(json.value(QStringLiteral("size")).toDouble());
        delivery.features = json.value(QStringLiteral("features")).toString();
        delivery.end = json.value(QStringLiteral("end")).toInt();
        delivery.received = qint64(json.value(QStringLiteral("received")).toDouble());
        delivery.resumed = json.value(QStringLiteral("resumed")).toBool();
        delivery.reused = json.value(QStringLiteral("reused")).toBool();
        found << delivery;
    }
    return found;
}

void TestExpedatServer::setFaults(const QJsonObject &faults)
{
    ScriptedPeer::setFaults(m_folder.path(), faults);
}

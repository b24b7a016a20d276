/*
 * Runs connectproxy.py as a child process and reads back what it logged. start() passes the
 * password through the environment and the log's path as an argument; requests() later reads that
 * same file in the temporary folder.
 */
#include "testconnectproxy.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QUuid>

// A new UUID written as 32 hex digits, cut to the first 16.
TestConnectProxy::TestConnectProxy()
    : m_password(QUuid::createUuid().toString(QUuid::Id128).left(16))
{
}

TestConnectProxy::~TestConnectProxy() = default;

bool TestConnectProxy::start(const QString &user)
{
    m_process = std::make_unique<FixtureProcess>(m_folder.path() + QStringLiteral("/stderr.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PESK_PROXY_PASSWORD"), m_password);
    QStringList arguments{QStringLiteral("--log"), m_folder.path() + QStringLiteral("/requests.log")};
    if (!user.isEmpty())
        arguments << QStringLiteral("--user") << user;
    m_port = m_process->startPythonServer(QStringLiteral("connectproxy.py"), arguments,
                                          environment, &m_error);
    return m_port > 0;
}

QStringList TestConnectProxy::requests() const
{
    QFile file(m_folder.path() + QStringLiteral("/requests.log"));
    // Before the proxy has made its log, this reads as no requests.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

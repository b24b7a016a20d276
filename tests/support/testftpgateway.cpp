/*
 * Runs ftpgateway.py as a child process and reads the login lines it logs to a file in the
 * temporary folder.
 */
#include "testftpgateway.h"

#include <QFile>
#include <QProcessEnvironment>

TestFtpGateway::~TestFtpGateway()
{
    stop();
}

bool TestFtpGateway::start(const QString &account)
{
    stop();
    m_process = std::make_unique<FixtureProcess>(m_folder.path() + QStringLiteral("/stderr.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList arguments{QStringLiteral("--log"), m_folder.path() + QStringLiteral("/login.log")};
    // The account itself goes through the environment and stays off the command line; the bare
    // --account flag goes with it.
    if (!account.isEmpty()) {
        environment.insert(QStringLiteral("PESK_GATEWAY_ACCOUNT"), account);
        arguments << QStringLiteral("--account");
    }
    m_port = m_process->startPythonServer(QStringLiteral("ftpgateway.py"), arguments, environment, &m_error);
    return m_port > 0;
}

// Also resets the port, so port() is 0 until the next successful start.
void TestFtpGateway::stop()
{
    if (m_process)
        m_process->stop();
    m_process.reset();
    m_port = 0;
}

QStringList TestFtpGateway::loginLines() const
{
    QFile file(m_folder.path() + QStringLiteral("/login.log"));
    // No log file yet means no login lines.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

#include "testftpserver.h"

#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QUuid>

#include <csignal>

TestFtpServer::TestFtpServer()
    : m_password(QUuid::createUuid().toString(QUuid::Id128).left(20))
{
    QDir().mkpath(root());
}

TestFtpServer::~TestFtpServer() = default;

QString TestFtpServer::root() const
{
    return m_folder.path() + QStringLiteral("/root");
}

QString TestFtpServer::filePath(const QString &remotePath) const
{
    return root() + QLatin1Char('/') + remotePath;
}

QString TestFtpServer::logFile() const
{
    return m_folder.path() + QStringLiteral("/commands.log");
}

QString TestFtpServer::storeLimitFile() const
{
    return m_folder.path() + QStringLiteral("/store-limit");
}

QString TestFtpServer::freezeFile() const
{
    return m_folder.path() + QStringLiteral("/freeze-after");
}

void TestFtpServer::freezeAfter(qint64 bytes)
{
    QFile file(freezeFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(bytes));
}

bool TestFtpServer::isFrozen() const
{
    if (!m_process)
        return false;
    // The state is the field after the name in parentheses: "T" when stopped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process->processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
}

void TestFtpServer::thaw()
{
    if (m_process && m_process->processId() > 0)
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

void TestFtpServer::setStoreLimit(qint64 bytes)
{
    if (bytes < 0) {
        QFile::remove(storeLimitFile());
        return;
    }
    QFile file(storeLimitFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::number(bytes));
}

bool TestFtpServer::start(const TestCertificates *certificates)
{
    stop();
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    m_process = std::make_unique<FixtureProcess>(m_folder.path() + QStringLiteral("/stderr.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PESK_FTP_PASSWORD"), m_password);
    QStringList arguments{QStringLiteral("--root"), root(), QStringLiteral("--user"), m_user,
                          QStringLiteral("--log"), logFile(), QStringLiteral("--host"), host(),
                          QStringLiteral("--store-limit-file"), storeLimitFile(),
                          QStringLiteral("--freeze-file"), freezeFile()};
    if (certificates)
        arguments << QStringLiteral("--cert") << certificates->certificateFile()
                  << QStringLiteral("--key") << certificates->keyFile();
    m_port = m_process->startPythonServer(QStringLiteral("ftpserver.py"), arguments, environment,
                                          &m_error);
    return m_port > 0;
}

void TestFtpServer::stop()
{
    thaw(); // a stopped process would not take its kill at once
    if (m_process)
        m_process->stop();
    m_process.reset();
    m_port = 0;
}

QStringList TestFtpServer::commands() const
{
    QFile file(logFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList TestFtpServer::commands(const QString &word) const
{
    QStringList found;
    for (const QString &line : commands())
        if (line.section(QLatin1Char(' '), 0, 0).compare(word, Qt::CaseInsensitive) == 0)
            found << line;
    return found;
}

void TestFtpServer::clearCommands()
{
    QFile file(logFile());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

TransferServer TestFtpServer::transferServer(bool explicitTls, const QString &caFile) const
{
    return transferServer(host(), m_port, m_user, m_password, explicitTls, caFile);
}

TransferServer TestFtpServer::transferServer(const QString &host, int port, const QString &user,
                                             const QString &password, bool explicitTls, const QString &caFile)
{
    TransferServer server;
    server.protocol = TransferProtocol::Ftp;
    server.host = host;
    server.port = port;
    server.user = user;
    server.password = password;
    server.explicitTls = explicitTls;
    server.caCertificatesFile = caFile;
    server.connectTimeoutMs = 10000;
    return server;
}

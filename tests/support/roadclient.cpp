/*
 * Sets up a private copy of the client in a temporary folder and runs it from there. The
 * constructor makes the folders and copies the binaries, leaving the outcome in m_ok. start()
 * launches the client that the other methods act on, while exitUninstall() launches a second
 * process from the same folder and then waits for both. Both processes write to the same output
 * files, which debugOutput() reads back.
 */
#include "roadclient.h"

#include "base/platform.h"

#include <QDir>
#include <QFile>

RoadClient::RoadClient()
{
    // PESK_ROAD_KEEP=1 keeps the folders for a look after the test.
    m_dir.setAutoRemove(!qEnvironmentVariableIsSet("PESK_ROAD_KEEP"));
    const QString bin = qEnvironmentVariable("PESK_BIN_DIR");
    const QString plugins = qEnvironmentVariable("PESK_PLUGIN_DIR");
    const QString app = appFolder();
    // The order matters: QFile::copy does not create folders, so they must exist first, and the
    // first failure skips the remaining steps.
    m_ok = m_dir.isValid() && QDir().mkpath(app + QStringLiteral("/plugins")) && QDir().mkpath(projects())
        && QDir().mkpath(m_dir.filePath(QStringLiteral("tmp"))) && QDir().mkpath(m_dir.filePath(QStringLiteral("home")))
        && QFile::copy(bin + QLatin1Char('/') + Platform::launcherExecutableName(),
                       app + QLatin1Char('/') + Platform::launcherExecutableName());
    for (const char *name : {"VaneBoot", "VanePrefs", "VaneLink", "VaneStatus", "VaneSend", "VaneFetch", "VaneIntake"}) {
        const QString file = Platform::pluginFileName(QLatin1String(name));
        m_ok = m_ok && QFile::copy(plugins + QLatin1Char('/') + file, app + QStringLiteral("/plugins/") + file);
    }
}

QProcess *RoadClient::run(const QStringList &arguments)
{
    QProcessEnvironment environment = TestProcesses::clientEnvironment(m_dir.filePath(QStringLiteral("tmp")));
    // These variables take precedence over HOME for settings and cache, so leaving them set would
    // lead the client out of the temporary folder.
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_CACHE_HOME"));
    environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    QProcess *process = m_processes.create(environment, appFolder());
    // Into files: a pipe nobody reads while the test waits would stall the client.
    process->setStandardErrorFile(m_dir.filePath(QStringLiteral("client.err")), QIODevice::Append);
    // Appending keeps the running client's output when exitUninstall() opens the same files for
    // its second process.
    process->setStandardOutputFile(m_dir.filePath(QStringLiteral("client.out")), QIODevice::Append);
    process->start(appFolder() + QLatin1Char('/') + Platform::launcherExecutableName(), arguments);
    process->waitForStarted(15000);
    return process;
}

bool RoadClient::start(const QStringList &arguments)
{
    m_client = run(arguments);
    return m_client->state() == QProcess::Running;
}

bool RoadClient::exitUninstall(int timeoutMs)
{
    if (!isRunning())
        return false;
    QProcess *uninstall = run({QStringLiteral("exitUninstall")});
    const bool told = uninstall->waitForFinished(15000) && uninstall->exitStatus() == QProcess::NormalExit
        && uninstall->exitCode() == 0;
    // Evaluated apart from the first result, so the client gets its time to end even if the second
    // process failed.
    const bool ended = m_client->waitForFinished(timeoutMs) && m_client->exitStatus() == QProcess::NormalExit
        && m_client->exitCode() == 0;
    return told && ended;
}

void RoadClient::kill()
{
    if (!isRunning())
        return;
    m_client->kill();
    m_client->waitForFinished(10000);
}

QString RoadClient::log() const
{
    return QString::fromUtf8(file(appFolder() + QStringLiteral("/logFile.log")));
}

QByteArray RoadClient::file(const QString &path) const
{
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString RoadClient::debugOutput() const
{
    return QString::fromLocal8Bit(file(m_dir.filePath(QStringLiteral("client.err"))));
}

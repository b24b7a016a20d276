/*
 * Implements a boot object that does no plug-in work: calls and signals reaching it are logged
 * through record(), and an exit signal is answered with a ready-for-exit signal carrying the
 * restart choice taken from the environment.
 */
#include "fakeboot.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTimer>

#include "base/appfolder.h"

namespace {
QMutex logMutex;

void debugToLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    FakeBoot::record(QStringLiteral("debug: ") + message);
}
}

FakeBoot::FakeBoot()
{
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--debug")))
        qInstallMessageHandler(debugToLog);
    // The first argument is the program itself, so a start with only --debug logs "loaded
    // --debug".
    record(QStringLiteral("loaded ") + arguments.mid(1).join(QLatin1Char(' ')));
    connect(this, &FakeBoot::appRefreshSignal, this, &FakeBoot::onAppRefresh);
    connect(this, &FakeBoot::exitSignal, this, &FakeBoot::onExit);
}

void FakeBoot::record(const QString &line)
{
    QMutexLocker lock(&logMutex);
    // The process id gives each process its own log. Opening and closing the file for every line,
    // under the lock, keeps lines from different threads whole.
    QFile log(AppFolder::filePath(QStringLiteral("fakeboot.%1.log").arg(QCoreApplication::applicationPid())));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(line.toUtf8() + '\n');
}

void FakeBoot::loadAndConnectPlugins(bool reinstallFound)
{
    ++m_loadCalls;
    m_lastReinstallFound = reinstallFound;
    record(QStringLiteral("loadAndConnectPlugins"));
}

void FakeBoot::unloadPlugins()
{
    ++m_unloadCalls;
    record(QStringLiteral("unloadPlugins"));
}

void FakeBoot::readyForExitSlot(QString senderName)
{
    record(QStringLiteral("readyForExit ") + senderName);
}

void FakeBoot::onAppRefresh()
{
    record(QStringLiteral("appRefresh"));
}

void FakeBoot::onExit()
{
    record(QStringLiteral("exitSignal"));
    const bool restart = qEnvironmentVariable("FAKEBOOT_RESTART") == QLatin1String("1");
    // The zero timer lets the current exitSignal handling return before the answer is emitted.
    QTimer::singleShot(0, this, [this, restart] { emit readyForExitSignalToLoader(restart); });
}

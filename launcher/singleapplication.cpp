/*
 * Settles at construction whether this process is the primary instance or only a messenger to one.
 * The constructor probes the command socket; an ordinary start that gets no answer calls
 * becomePrimary, which starts the LocalServer, and its signals reach slotShowUp and slotExit to be
 * passed on as this object's own. With an answer it writes one command and leaves m_primary false.
 * shouldContinue reports that result, so it can be asked as soon as the constructor returns.
 */
#include "singleapplication.h"

#include <QDebug>
#include <QLocalSocket>
#include <QThread>

#include "launchercommand.h"
#include "localserver.h"

namespace {
constexpr int ProbeWaitMs = 100;
}

SingleApplication::SingleApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    const QString first = arguments().value(1);
    const bool updateRestart = first == QLatin1String("updaterestart");
    const bool exitUninstall = first == QLatin1String("exitUninstall");
    if (updateRestart)
        qDebug() << "updaterestart...";
    if (exitUninstall)
        qDebug() << "exitUninstall...";

    m_probe = new QLocalSocket;
    m_probe->connectToServer(LocalServer::serverName(), QIODevice::ReadWrite);

    if (updateRestart) {
        // Started by a quitting instance that may still hold the socket.
        becomePrimary();
        return;
    }

    const bool connected = m_probe->waitForConnected(ProbeWaitMs);
    // An uninstall call that finds nobody does not become primary: it writes nothing, runs on to
    // the end and leaves m_primary false.
    if (!connected && !exitUninstall) {
        becomePrimary();
        return;
    }
    if (connected)
        m_probe->write(exitUninstall ? LauncherCommand::exitBytes() : LauncherCommand::showUpBytes());
    m_probe->flush();
    QThread::msleep(ProbeWaitMs);
    m_probe->close();
    emit showUp();
    qDebug() << "could connect";
}

SingleApplication::~SingleApplication()
{
    stopCommandServer();
    delete m_probe;
}

bool SingleApplication::shouldContinue() const
{
    qDebug() << "shouldContinue(): " << (m_primary ? "true" : "false");
    return m_primary;
}

void SingleApplication::stopCommandServer()
{
    // Makes a second call harmless: after an early stop ahead of a restart the pointer is null,
    // and the destructor's call returns here.
    if (!m_server)
        return;
    m_server->stop();
    delete m_server;
    m_server = nullptr;
}

void SingleApplication::becomePrimary()
{
    qDebug() << "could not connect";
    m_primary = true;
    // A probe that reached a quitting instance has nothing to say to it.
    m_probe->abort();
    m_server = new LocalServer;
    m_server->start(QThread::InheritPriority);
    connect(m_server, &LocalServer::showUp, this, &SingleApplication::slotShowUp);
    connect(m_server, &LocalServer::exitApplication, this, &SingleApplication::slotExit);
}

void SingleApplication::slotShowUp()
{
    qDebug() << "ShowUp()";
    // The application's own notifications carry "show up" and "exit" to the main
    // window; name and version are never changed.
    emit applicationVersionChanged();
    emit showUp();
}

void SingleApplication::slotExit()
{
    qDebug() << "ExitSlot()";
    emit applicationNameChanged();
    emit exitApplicationSignal();
}

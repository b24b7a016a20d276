#include "localserver.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

#include "launchercommand.h"

namespace {
constexpr int StepMs = 100;
}

LocalServer::LocalServer(QObject *parent)
    : QThread(parent)
{
    connect(this, &LocalServer::privateDataReceived, this, &LocalServer::slotOnData,
            Qt::QueuedConnection);
}

LocalServer::~LocalServer()
{
    stop();
}

QString LocalServer::serverName()
{
    return QStringLiteral("localhost");
}

void LocalServer::stop()
{
    requestInterruption();
    wait();
}

void LocalServer::run()
{
    QLocalServer server;
    // Only processes of the same user may send commands.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    // A crashed instance leaves its socket file, a quitting one may still hold it.
    QLocalServer::removeServer(serverName());
    while (!server.listen(serverName())) {
        if (isInterruptionRequested())
            return;
        msleep(StepMs);
    }

    QList<QLocalSocket *> connections;
    while (server.isListening() && !isInterruptionRequested()) {
        msleep(StepMs);
        server.waitForNewConnection(StepMs);
        takePendingConnections(server, connections);
        for (QLocalSocket *connection : qAsConst(connections)) {
            // A closed peer makes the wait return at once; what it sent before
            // closing is still buffered, so the buffer decides, not the result.
            connection->waitForReadyRead(StepMs);
            if (connection->bytesAvailable() > 0)
                emit privateDataReceived(LauncherCommand::textFromBytes(connection->readAll()));
        }
    }
    qDeleteAll(connections);
    server.close();
}

void LocalServer::takePendingConnections(QLocalServer &server, QList<QLocalSocket *> &connections)
{
    while (server.hasPendingConnections()) {
        QLocalSocket *connection = server.nextPendingConnection();
        if (connection)
            connections.prepend(connection);
    }
}

void LocalServer::slotOnData(QString data)
{
    const LauncherCommand::Kind kind = LauncherCommand::parse(data);
    if (kind == LauncherCommand::NoCommand) {
        emit dataReceived(data);
        return;
    }
    qDebug().noquote() << QStringLiteral("command: ") + data;
    if (kind == LauncherCommand::ShowUp)
        emit showUp();
    else if (kind == LauncherCommand::Exit)
        emit exitApplication();
}

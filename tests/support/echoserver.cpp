/*
 * Takes all pending connections at each signal, since one signal may stand for several, and lets
 * each socket delete itself once disconnected.
 */
#include "echoserver.h"

#include <QTcpSocket>

EchoServer::EchoServer(QObject *parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

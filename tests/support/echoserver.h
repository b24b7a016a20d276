#pragma once

#include <QTcpServer>

// A TCP server that sends every byte back on the connection it came in on: a licence
// server, or any peer a forwarded port should reach. Runs in the test's event loop.
class EchoServer : public QTcpServer
{
public:
    explicit EchoServer(QObject *parent = nullptr);
};

#pragma once

#include <QHostAddress>
#include <QString>

#include <memory>
#include <vector>

// Listens with two servers made by `make` on ::1 and 127.0.0.1, one port for both
// ("<label>.localhost" resolves to ::1 first, so a client tries that one before the
// IPv4 address). port 0: one that is free on both. The servers listening are added
// to `servers`; the port is returned, 0 on failure with `error` set. Server is
// QTcpServer or QWebSocketServer.
template <typename Server, typename Make>
quint16 listenOnLoopback(Make make, quint16 port, std::vector<std::unique_ptr<Server>> &servers, QString &error)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::unique_ptr<Server> v6 = make();
        std::unique_ptr<Server> v4 = make();
        const bool haveV6 = v6->listen(QHostAddress::LocalHostIPv6, port);
        const quint16 chosen = haveV6 ? v6->serverPort() : port;
        if (!v4->listen(QHostAddress::LocalHost, chosen)) {
            error = v4->errorString();
            if (port != 0 || !haveV6)
                return 0;
            continue; // the IPv6 port is taken on IPv4: try another
        }
        const quint16 chosenPort = v4->serverPort();
        if (haveV6)
            servers.push_back(std::move(v6));
        servers.push_back(std::move(v4));
        error.clear();
        return chosenPort;
    }
    return 0;
}

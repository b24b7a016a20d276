#pragma once

#include <QList>
#include <QString>
#include <QThread>

class QLocalServer;
class QLocalSocket;

// The primary instance's command server. The server and its connections live in
// this thread only; a received text reaches the GUI thread through a queued signal.
class LocalServer : public QThread
{
    Q_OBJECT
public:
    explicit LocalServer(QObject *parent = nullptr);
    // Stops and joins the thread: a running QThread must never be destroyed.
    ~LocalServer() override;

    // "localhost": a local socket of the operating system, not a network address.
    static QString serverName();

    // Ends the polling loop, closes the server and waits for the thread.
    void stop();

signals:
    // Text that is no command; nobody listens.
    void dataReceived(QString data);
    // Server thread to GUI thread.
    void privateDataReceived(QString data);
    void showUp();
    void exitApplication();

protected:
    void run() override;

private slots:
    void slotOnData(QString data);

private:
    void takePendingConnections(QLocalServer &server, QList<QLocalSocket *> &connections);
};

#pragma once

#include <QApplication>

class QLocalSocket;
class LocalServer;

// The application object of the launcher and its single-instance guard: a later
// start hands its command to the running instance over the local socket and ends.
class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    SingleApplication(int &argc, char **argv);
    // Joins the server thread while the application object still exists.
    ~SingleApplication() override;

    // True for the primary instance, which goes on to load the starter.
    bool shouldContinue() const;

    // Closes the command socket ahead of a restart, so that the new instance's
    // socket is not removed when this one's server closes later.
    void stopCommandServer();

signals:
    void showUp();
    void refreshApp();
    void exitApplicationSignal();

private slots:
    void slotShowUp();
    void slotExit();

private:
    void becomePrimary();

    bool m_primary = false;
    QLocalSocket *m_probe = nullptr;
    LocalServer *m_server = nullptr;
};

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>

class PeskSettings;
class QProcess;

// Runs and watches the licence tunnel's SSH client: starts it with the three remote
// forwards, answers its password prompt, pings through its shell every minute, starts
// it again with a growing delay when it ends, and publishes the state as a signal, as
// PeskSettings::licenseTunnelConnected and as tunnelstate.txt in the user folder.
//
// One client at a time, and only our own: a start is refused while our client runs, a
// client that is let go (killed after a missed pong, or stopped) is never touched again,
// and only the current client's output and end count. A stop the user orders (feature
// off, logout, teardown) ends the client and every timer; nothing starts again until
// the next connectTunnel().
class ReverseTunnelProcess : public QObject
{
    Q_OBJECT
public:
    // Whom the supervisor starts and what it waits for. The defaults are the product's;
    // tests shorten them.
    struct Options
    {
        QString program;            // empty: the SSH client beside the executable
        int sshPort = 54222;        // the tunnel server's SSH port
        int pingIntervalMs = 60000;
        int pongTimeoutMs = 3000;
        int startWaitMs = 10000;
        int exitWaitMs = 2000;      // after "exit", before the client is killed
        // Delay before the next start after the client's n-th end, for n = 1-5, 6-10,
        // 11-20, 21-30 and 31 on.
        std::array<int, 5> reconnectMs{{10, 10000, 30000, 60000, 120000}};
    };

    explicit ReverseTunnelProcess(PeskSettings *settings);
    ReverseTunnelProcess(PeskSettings *settings, const Options &options);
    ~ReverseTunnelProcess() override;

    // A start was made with the feature on and no stop was ordered since.
    bool isConnected() const;
    void setConnectedState(bool connected);
    void writeStatusFile(bool connected);

    // The client's thirteen arguments for these settings.
    static QStringList clientArguments(const PeskSettings &settings, const Options &options);
    // The delay before the start that follows the client's count-th end.
    static int reconnectTimeoutFor(int count, const Options &options);
    // {"connected": true,"licenseCount": 4,"licenseLimit": 2}
    static QByteArray statusLine(bool connected, int count, int limit);

    QString program() const;
    // Where the states go: the user folder of the account the client was last started for.
    QString statusFilePath() const;
    bool clientRunning() const;
    int endCount() const { return reconnectCount; }
    int nextStartDelay() const { return reconnectTimeout; }
    bool pinging() const { return tunnelPingTimer.isActive(); }
    bool restartPending() const { return reconnectTimer.isActive(); }

public slots:
    void processOutput();
    void connectTunnel();
    // Teardown: the client is asked to end, then killed.
    void disconnectTunnel();
    void sendPing();
    void processFinished(int exitCode);
    // The feature switched off, or the user logged out.
    void disconnectLicenseTunnelSlot();
    void pingTimeoutCheck();

signals:
    void tunnelConnectedSignal(bool connected);

private:
    void log(const QString &text, int level);
    // Lets the current client go: its output and end are not ours any more; killed
    // when it still runs.
    void releaseProcess();
    void stopOrdered();

    int tunnelPingInterval;
    QProcess *tunnelProcess = nullptr;
    PeskSettings *settings;
    bool tunnelActive = false;
    QTimer tunnelPingTimer;
    QTimer pongTimer;
    int reconnectTimeout;
    int reconnectCount = 0;
    bool pongReceived = false;

    Options options;
    QTimer reconnectTimer;
    QString statusPath;
    // The current client printed "Last login:": prompts after it are the remote
    // side's text, never answered with the password.
    bool loginSeen = false;
};

/*
 * Runs an external SSH client that carries three remote port forwards, and starts a new one when
 * it ends or stops responding. connectTunnel() launches the client; processOutput() then answers
 * its password prompt and reports the connection once login text appears. A repeating timer sends
 * a ping, a second one checks that its text came back, and a third delays the restart after the
 * client ended. tunnelProcess marks the current client: the slots for output and end ignore other
 * senders, and releaseProcess() clears it first. Starting and stopping a client block the calling
 * thread for a limited time.
 */
#include "reversetunnelprocess.h"

#include "base/appfolder.h"
#include "base/platform.h"
#include "base/statusfile.h"
#include "pesksettings.h"

#include <QDebug>
#include <QProcess>

namespace {

// A client stream as text, up to its first NUL byte.
QString textOf(const QByteArray &bytes)
{
    // The bytes 'ab', NUL, 'cd' give "ab"; without a NUL, indexOf() returns -1 and the whole array
    // is converted.
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

ReverseTunnelProcess::ReverseTunnelProcess(PeskSettings *settings)
    : ReverseTunnelProcess(settings, Options())
{
}

ReverseTunnelProcess::ReverseTunnelProcess(PeskSettings *settings, const Options &options)
    : QObject(nullptr)
    , tunnelPingInterval(options.pingIntervalMs)
    , settings(settings)
    , reconnectTimeout(options.reconnectMs[0])
    , options(options)
{
    // No clean-up of clients by program name: a client of an earlier run ends by itself
    // when its standard input closes, and another program of that name is not ours.
    tunnelPingTimer.setInterval(tunnelPingInterval);
    connect(&tunnelPingTimer, &QTimer::timeout, this, &ReverseTunnelProcess::sendPing);
    pongTimer.setSingleShot(true);
    connect(&pongTimer, &QTimer::timeout, this, &ReverseTunnelProcess::pingTimeoutCheck);
    reconnectTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, &ReverseTunnelProcess::connectTunnel);
}

ReverseTunnelProcess::~ReverseTunnelProcess()
{
    qDebug("ReverseTunnelProcess destructor");
    // Kills a client that still runs. No signal is emitted and the status file is not rewritten
    // here.
    releaseProcess();
}

void ReverseTunnelProcess::log(const QString &text, int level)
{
    if (settings)
        settings->writeToLog(text, level);
}

QString ReverseTunnelProcess::program() const
{
    return options.program.isEmpty() ? AppFolder::filePath(Platform::sshClientFileName()) : options.program;
}

QStringList ReverseTunnelProcess::clientArguments(const PeskSettings &s, const Options &options)
{
    // Builds "port:host:localPort": port 5000, host "lic" and local port 6000 give
    // "5000:lic:6000". With -R the SSH server listens on the first port and the client's side
    // connects to the host and the last port.
    const auto forward = [&](int port, int localPort) {
        return QStringLiteral("%1:%2:%3").arg(port).arg(s.licenseServerArnold).arg(localPort);
    };
    return {QStringLiteral("-hostkey"), s.sshTunnelHostKey,
            QStringLiteral("-R"), forward(s.licensePort1, s.licensePort1local),
            QStringLiteral("-R"), forward(s.licensePort2, s.licensePort2local),
            QStringLiteral("-R"), forward(s.licensePort3, s.licensePort3local),
            QStringLiteral("-C"),
            QStringLiteral("-P"), QString::number(options.sshPort),
            QStringLiteral("-ssh"), s.username + QLatin1Char('@') + s.serverSshTunnel};
}

int ReverseTunnelProcess::reconnectTimeoutFor(int count, const Options &options)
{
    // The upper bounds are inclusive: a count of 5 still takes the first wait, 6 the second, 21
    // the fourth, and 31 or more the last.
    if (count <= 5)
        return options.reconnectMs[0];
    if (count <= 10)
        return options.reconnectMs[1];
    if (count <= 20)
        return options.reconnectMs[2];
    if (count <= 30)
        return options.reconnectMs[3];
    return options.reconnectMs[4];
}

QByteArray ReverseTunnelProcess::statusLine(bool connected, int count, int limit)
{
    return QStringLiteral("{\"connected\": %1,\"licenseCount\": %2,\"licenseLimit\": %3}")
        .arg(connected ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(count)
        .arg(limit)
        .toUtf8();
}

QString ReverseTunnelProcess::statusFilePath() const
{
    if (!statusPath.isEmpty() || !settings)
        return statusPath;
    const QString folder = settings->userFolder();
    // An unknown user folder gives an empty path, not "/tunnelstate.txt" in the root;
    // writeStatusFile() then logs and writes nothing.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/tunnelstate.txt");
}

bool ReverseTunnelProcess::clientRunning() const
{
    return tunnelProcess && tunnelProcess->state() != QProcess::NotRunning;
}

bool ReverseTunnelProcess::isConnected() const
{
    // Set when connectTunnel() goes ahead and cleared by stopOrdered(), so it stays true while a
    // lost client waits for its restart. The login itself is reported through setConnectedState().
    return tunnelActive;
}

void ReverseTunnelProcess::setConnectedState(bool connected)
{
    // Emitted before the setting and the file change: a directly connected slot still finds the
    // old value in both.
    emit tunnelConnectedSignal(connected);
    if (settings)
        settings->licenseTunnelConnected = connected;
    writeStatusFile(connected);
}

void ReverseTunnelProcess::writeStatusFile(bool connected)
{
    if (!settings)
        return;
    const QString path = statusFilePath();
    // Written whole: the host plug-ins read it at any moment.
    if (path.isEmpty()
        || !StatusFile::write(path, statusLine(connected, settings->licenseCountArnold, settings->licenseLimitArnold),
                              StatusFile::Sync::Skipped))
        log(QStringLiteral("Could not open file ") + path, 0);
}

void ReverseTunnelProcess::connectTunnel()
{
    if (!settings)
        return;
    if (!settings->connectLicenseServer) {
        log(QStringLiteral("do not connect tunnel"), 0);
        return;
    }
    // Has to come before releaseProcess() below, which would kill a client that is still working.
    if (clientRunning()) {
        qDebug("tunnel client runs already, no second one");
        return;
    }
    tunnelActive = true;
    // A restart still pending is covered by this start.
    reconnectTimer.stop();
    qDebug().noquote() << "19 serverSshTunnel: " << settings->serverSshTunnel;
    // The states of this client belong to this account, also after its logout.
    statusPath.clear();
    // Cleared first because statusFilePath() hands back a path it already holds; otherwise the
    // previous account's file would stay in use.
    statusPath = statusFilePath();

    const QStringList arguments = clientArguments(*settings, options);
    qDebug() << "connect license server: " << arguments;

    releaseProcess();
    // A child: a client released with deleteLater() still goes with the supervisor.
    tunnelProcess = new QProcess(this);
    // Belongs to one client: left true from the last one, it would keep the password from the new
    // client's prompt.
    loginSeen = false;
    connect(tunnelProcess, &QProcess::readyReadStandardOutput, this, &ReverseTunnelProcess::processOutput);
    connect(tunnelProcess, &QProcess::readyReadStandardError, this, &ReverseTunnelProcess::processOutput);
    connect(tunnelProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ReverseTunnelProcess::processFinished);
    tunnelProcess->start(program(), arguments, QIODevice::ReadWrite);
    // Success means only that the program runs. The connected state is reported later, when
    // processOutput() sees the login text.
    if (tunnelProcess->waitForStarted(options.startWaitMs)) {
        qDebug("90 tunnel connected");
        tunnelActive = true;
    } else {
        qDebug("63 license link could not be started");
        setConnectedState(false);
    }
    // Started after a failed launch too: QProcess emits no finished() for a program that never
    // started, so processFinished() arms no restart and the next ping has to do it.
    tunnelPingTimer.start(tunnelPingInterval);
}

void ReverseTunnelProcess::processOutput()
{
    if (!tunnelProcess || sender() != tunnelProcess)
        return;
    const QString output = textOf(tunnelProcess->readAllStandardOutput());
    const QString error = textOf(tunnelProcess->readAllStandardError());
    qDebug().noquote() << "13 output: " << output;
    qDebug().noquote() << "13 error: " << error;

    if (error.contains(QLatin1String("ERROR")))
        log(QStringLiteral("license error: ") + error, 0);
    // The password goes only to this client's own prompt: once the remote shell speaks,
    // a prompt text comes from the far side and would get the password echoed back.
    const int prompt = output.indexOf(QLatin1String("'s password:"));
    const int login = output.indexOf(QLatin1String("Last login:"));
    // With the prompt at position 10 and the login text at 60 of one read, the password is sent;
    // with the prompt at 60 and the login at 10 it is not.
    if (prompt >= 0 && !loginSeen && (login < 0 || prompt < login)) {
        qDebug("26 send password");
        tunnelProcess->write((settings->passwordFiles + QLatin1Char('\n')).toUtf8());
    }
    if (login >= 0) {
        loginSeen = true;
        setConnectedState(true);
    }
    if (output.contains(QLatin1String("pingpong")))
        pongReceived = true;
}

void ReverseTunnelProcess::sendPing()
{
    if (!clientRunning()) {
        // The start failed: the ping is the retry.
        qDebug("no tunnel client to ping, start one");
        connectTunnel();
        return;
    }
    qDebug("107 send tunnel ping");
    tunnelProcess->write("pingpong\n");
    // Set again by processOutput() when the text comes back, which pingTimeoutCheck() looks for
    // after the pong time-out.
    pongReceived = false;
    pongTimer.start(options.pongTimeoutMs);
}

void ReverseTunnelProcess::pingTimeoutCheck()
{
    if (pongReceived)
        return;
    qDebug("200 tunnel not responding, reconnect");
    if (clientRunning()) {
        // Kept in a local because processFinished() may run inside the wait and clear
        // tunnelProcess. The object itself outlives that, being deleted only later.
        QProcess *process = tunnelProcess;
        process->write("exit\n");
        // An end within the wait is the current client's and counts (processFinished).
        process->waitForFinished(options.exitWaitMs);
        if (process == tunnelProcess)
            releaseProcess();
    }
    // Starts at once: if processFinished() has just armed the reconnect timer, connectTunnel()
    // stops it.
    connectTunnel();
}

void ReverseTunnelProcess::processFinished(int exitCode)
{
    if (!tunnelProcess || sender() != tunnelProcess)
        return;
    qDebug() << "97 process finished " << exitCode;
    releaseProcess();
    setConnectedState(false);
    // Both timers lead to connectTunnel() when no client runs, which would cut the reconnect wait
    // short.
    tunnelPingTimer.stop();
    pongTimer.stop();
    ++reconnectCount;
    qDebug() << "106 reconnectCount: " << reconnectCount;
    reconnectTimeout = reconnectTimeoutFor(reconnectCount, options);
    qDebug() << "106 reconnectTimeout: " << reconnectTimeout;
    reconnectTimer.start(reconnectTimeout);
}

void ReverseTunnelProcess::stopOrdered()
{
    // Nothing starts again by itself for an account that logged out or a feature that
    // was switched off; the next connectTunnel() does.
    tunnelActive = false;
    reconnectTimer.stop();
    tunnelPingTimer.stop();
    pongTimer.stop();
}

void ReverseTunnelProcess::disconnectLicenseTunnelSlot()
{
    stopOrdered();
    setConnectedState(false);
    // Unhooks the client before killing it, so its end does not reach processFinished(), which
    // would arm the reconnect timer again.
    releaseProcess();
}

void ReverseTunnelProcess::disconnectTunnel()
{
    stopOrdered();
    if (tunnelProcess)
        tunnelProcess->terminate();
    releaseProcess();
    // Reported after the release, so a slot called from here finds clientRunning() false.
    setConnectedState(false);
}

void ReverseTunnelProcess::releaseProcess()
{
    if (!tunnelProcess)
        return;
    QProcess *process = tunnelProcess;
    // Cleared and disconnected before the kill, because waitForFinished() can emit finished() and
    // an ordered end would then count as a lost client.
    tunnelProcess = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    // Not deleted directly: processFinished() gets here from within the process's own finished()
    // signal.
    process->deleteLater();
}

/*
 * Runs the farm program as a child process and turns its standard output into a list of events.
 * start() launches it and waits for the "ready" event, which carries the ports and the servers
 * that are missing. Commands go to its standard input one line at a time. poll() does the reading
 * and appends to m_events, and waitFor() repeats it until a matching event turns up, so the event
 * getters show what the latest poll collected.
 */
#include "roadfarm.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <sys/stat.h>


RoadFarm::RoadFarm()
    : m_user(QStringLiteral("road%1").arg(QCoreApplication::applicationPid()))
{
    m_state.setAutoRemove(!qEnvironmentVariableIsSet("PESK_ROAD_KEEP"));
    // Dies with the test process (and its children with it).
    m_process = std::make_unique<FixtureProcess>(m_state.path() + QStringLiteral("/farm.stderr"));
    // mktemp-style folders are 0700: the farm's account must come in.
    ::chmod(QFile::encodeName(m_state.path()).constData(), 0755);
}

RoadFarm::~RoadFarm()
{
    stop();
}

QString RoadFarm::program()
{
    return qEnvironmentVariable("PESK_BIN_DIR") + QStringLiteral("/pesk-farm");
}

bool RoadFarm::start(const QStringList &options)
{
    m_process->start(program(), QStringList{QStringLiteral("serve"), QStringLiteral("--state"), m_state.path(),
                                           QStringLiteral("--user"), m_user} + options);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("pesk-farm does not start: ") + m_process->errorString();
        return false;
    }
    const int ready = waitFor(QStringLiteral("ready"), {}, 60000);
    if (ready < 0) {
        QFile error(m_state.path() + QStringLiteral("/farm.stderr"));
        error.open(QIODevice::ReadOnly);
        // The end of standard output and the whole of standard error go into the message, since
        // the farm may have given its reason on either.
        m_error = QStringLiteral("pesk-farm is not ready: ") + m_output.right(2000) + QString::fromLocal8Bit(error.readAll());
        return false;
    }
    m_ports = m_events.at(ready).fields.value(QStringLiteral("ports")).toObject();
    m_missing = m_events.at(ready).fields.value(QStringLiteral("missing")).toObject();
    return true;
}

void RoadFarm::stop()
{
    // The destructor calls this again after an explicit stop(); the second call ends here.
    if (m_process->state() == QProcess::NotRunning)
        return;
    command(QStringLiteral("quit"));
    // The account goes at the farm's end: give it the time.
    if (!m_process->waitForFinished(20000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    // Collects the events the farm wrote while quitting, so they can still be read after the stop.
    poll();
}

QString RoadFarm::logFile(const QString &server) const
{
    // The accelerated server logs one JSON object per delivery.
    if (server == QLatin1String("torva"))
        return m_state.path() + QStringLiteral("/logs/torva/requests.log");
    return m_state.path() + QStringLiteral("/logs/") + server + QStringLiteral(".log");
}

QStringList RoadFarm::logLines(const QString &server) const
{
    QFile file(logFile(server));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void RoadFarm::command(const QString &line)
{
    // A command to a farm that is not running is dropped without an error.
    if (m_process->state() != QProcess::Running)
        return;
    m_process->write(line.toUtf8() + '\n');
    // QProcess buffers writes; waiting here sends the line now and not when the event loop next
    // runs.
    m_process->waitForBytesWritten(5000);
}

void RoadFarm::poll()
{
    // Also what is still in the pipe: QProcess fetches it only when events are processed,
    // and a caller that polls between its own reads (the road's watch) must see every
    // event the farm had written by then.
    while (m_process->state() == QProcess::Running && m_process->waitForReadyRead(0)) {
    }
    m_pending += m_process->readAllStandardOutput();
    int end;
    // An incomplete last line stays in m_pending for the next poll. Cutting at the newline before
    // decoding also keeps a multi-byte character that arrives in two reads whole.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        m_output += line + QLatin1Char('\n');
        if (!line.startsWith(QLatin1String("event ")))
            continue;
        // For example, the line event server {"state":"stopped","farmAtMs":5} gives the name
        // "server", the field "state" and atMs 5. The stamp is taken out of the fields; without
        // one, the time of reading is used. Text that is not a JSON object leaves the fields
        // empty.
        const QString rest = line.mid(6);
        Event event;
        event.name = rest.section(QLatin1Char(' '), 0, 0);
        event.fields = QJsonDocument::fromJson(rest.section(QLatin1Char(' '), 1).toUtf8()).object();
        const QJsonValue stamp = event.fields.take(QStringLiteral("farmAtMs"));
        event.atMs = stamp.isDouble() ? qint64(stamp.toDouble()) : QDateTime::currentMSecsSinceEpoch();
        m_events << event;
    }
}

QList<RoadFarm::Event> RoadFarm::events(const QString &name) const
{
    QList<Event> found;
    for (const Event &event : m_events) {
        if (event.name == name)
            found << event;
    }
    return found;
}

QStringList RoadFarm::actions() const
{
    QStringList found;
    for (const Event &event : events(QStringLiteral("request")))
        found << event.fields.value(QStringLiteral("action")).toString();
    return found;
}

int RoadFarm::waitFor(const QString &name, const std::function<bool(const QJsonObject &)> &test, int timeoutMs,
                      int from)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        poll();
        // The event at `from` is tested too: to wait for the next one after index 3, pass 4.
        // Events that arrived before the call also count.
        for (int i = from; i < m_events.size(); ++i) {
            if (m_events.at(i).name == name && (!test || test(m_events.at(i).fields)))
                return i;
        }
        // Tested after the scan, so even a time-out of 0 looks once at what has arrived. A farm
        // that has ended stops the wait early.
        if (deadline.hasExpired() || m_process->state() != QProcess::Running)
            return -1;
        // Runs the event loop, so timers and sockets of the test itself keep working during the
        // wait.
        QTest::qWait(20);
    }
}

bool RoadFarm::runCommand(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program(), arguments);
    // The first condition also covers a program that could not be started. This blocks for up to
    // 60 seconds without running the test's event loop.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = arguments.value(0) + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool RoadFarm::writeClientSettings(const QString &appFolder, const QString &projects, const QString &transport)
{
    return runCommand({QStringLiteral("client-settings"), QStringLiteral("--state"), state(), QStringLiteral("--app"),
                       appFolder, QStringLiteral("--projects"), projects, QStringLiteral("--transport"), transport});
}

bool RoadFarm::dropJob(const QString &projects, const QStringList &options)
{
    return runCommand(QStringList{QStringLiteral("drop-job"), QStringLiteral("--projects"), projects,
                                  QStringLiteral("--user"), m_user} + options);
}

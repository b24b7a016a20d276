#pragma once

// What the benchmarks share: their output, the turns and median of their rounds, the
// random payload, and for those measured against curl(1) its netrc and the table.

#include <QByteArray>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchstats {

inline QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The machine is shared: single rounds are noisy, the median round counts.
inline qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Who goes first alternates by round: the disk still writes back the last copy.
template <typename Ours, typename Theirs>
void inTurn(int round, Ours &&ours, Theirs &&theirs)
{
    if (round % 2 == 0) {
        ours();
        theirs();
    } else {
        theirs();
        ours();
    }
}

// A virtual machine that hands free memory back to its host (free page reporting) does
// so about 2 s after the pages are freed; until then they are cheap to take again,
// after that each one comes back from the host first. Measured here: a GiB uploaded to
// Apache just after a GiB was deleted took 3.1-4.3 s, 6 s later 3.7-5.1 s. The client
// starts with settled memory, so each side does: this waits once something was freed.
inline void settleFreedMemory()
{
    if (QFileInfo::exists(QStringLiteral("/sys/module/page_reporting")))
        QThread::sleep(5);
}

inline double mibPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ms) / 1000.0) : 0.0;
}

// The options of a benchmark timing one file: "size-mib", "rounds", "folder".
inline void addFileOptions(QCommandLineParser *parser, const QString &sizeMib, const QString &rounds,
                           const QString &folderText)
{
    parser->addHelpOption();
    parser->addOption({QStringLiteral("size-mib"), QStringLiteral("File size in MiB."), QStringLiteral("n"), sizeMib});
    parser->addOption({QStringLiteral("rounds"), QStringLiteral("Rounds."), QStringLiteral("n"), rounds});
    parser->addOption({QStringLiteral("folder"), folderText, QStringLiteral("path"), QDir::tempPath()});
}

// A file of random bytes, its folders made, written a MiB at a time; false when it
// cannot be written.
inline bool makeRandomFile(const QString &path, qint64 size)
{
    const qint64 mib = 1024 * 1024;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(int(mib), Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += mib) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), qMin(mib, size - written)) < 0)
            return false;
    }
    return file.flush();
}

inline qint64 peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// curl(1)'s login, readable by the owner only.
inline bool writeNetrc(const QString &path, const QString &host, const QString &user, const QString &password)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QStringLiteral("machine %1 login %2 password %3\n").arg(host, user, password).toUtf8());
    return true;
}

// One run of curl(1): milliseconds, or -1 with its output printed.
inline qint64 timeCurl(const QStringList &arguments)
{
    QProcess curl;
    curl.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(-1) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        out() << "  curl failed: " << curl.readAll() << Qt::endl;
        return -1;
    }
    return clock.elapsed();
}

// The rounds of ours against curl(1) on one transport, taking turns, each round printed
// and its milliseconds kept; false at the first failed round.
template <typename Ours, typename Curl>
bool timeRounds(const QString &transport, const QString &oursLabel, qint64 size, int rounds, Ours &&ours,
                Curl &&curl, QList<qint64> *oursTimes, QList<qint64> *curlTimes)
{
    for (int round = 0; round < rounds; ++round) {
        qint64 oursMs = -1;
        qint64 curlMs = -1;
        inTurn(
            round, [&] { oursMs = ours(); }, [&] { curlMs = curl(); });
        if (oursMs < 0 || curlMs < 0)
            return false;
        out() << QStringLiteral("  %1 round %2: %3 %4 MiB/s, curl %5 MiB/s\n")
                     .arg(transport)
                     .arg(round + 1)
                     .arg(oursLabel)
                     .arg(mibPerSecond(size, oursMs), 0, 'f', 1)
                     .arg(mibPerSecond(size, curlMs), 0, 'f', 1);
        out().flush();
        *oursTimes << oursMs;
        *curlTimes << curlMs;
    }
    return true;
}

// The table of the curl(1) comparisons: its head, and one row per transport.
inline void printTableHead(const QString &ours)
{
    out() << QStringLiteral("%1 %2 %3 %4\n")
                 .arg(QStringLiteral("transport"), -10)
                 .arg(ours + QStringLiteral(" MiB/s"), 12)
                 .arg(QStringLiteral("curl MiB/s"), 12)
                 .arg(QStringLiteral("ratio"), 7);
}

inline void printTableRow(const QString &transport, double ours, double curl)
{
    out() << QStringLiteral("%1 %2 %3 %4\n")
                 .arg(transport, -10)
                 .arg(ours, 12, 'f', 1)
                 .arg(curl, 12, 'f', 1)
                 .arg(curl > 0 ? ours / curl : 0.0, 7, 'f', 2);
    out().flush();
}

// What one program run cost: its time, its CPU seconds (user and system) and its peak
// resident memory.
struct Cost
{
    qint64 ms = -1; // -1: it failed
    double cpuSeconds = 0;
    qint64 peakKiB = 0;
    bool ok() const { return ms >= 0; }
    // One after the other: times and CPU add up, the peak is the larger.
    Cost &operator+=(const Cost &other)
    {
        ms = ok() && other.ok() ? ms + other.ms : -1;
        cpuSeconds += other.cpuSeconds;
        peakKiB = std::max(peakKiB, other.peakKiB);
        return *this;
    }
};

// The median round of a cost: time and CPU each their median, the peak the largest.
// Failed rounds do not count; all failed, it failed.
inline Cost medianCost(const QList<Cost> &rounds)
{
    QList<qint64> ms;
    QList<qint64> cpuMs;
    Cost cost;
    for (const Cost &round : rounds) {
        if (!round.ok())
            continue;
        ms << round.ms;
        cpuMs << qint64(round.cpuSeconds * 1000.0 + 0.5);
        cost.peakKiB = std::max(cost.peakKiB, round.peakKiB);
    }
    if (ms.isEmpty())
        return Cost{};
    cost.ms = median(ms);
    cost.cpuSeconds = double(median(cpuMs)) / 1000.0;
    return cost;
}

// Runs a program (no shell), its output to /dev/null, and measures it by its own
// rusage; its error output goes to *errors. A run that fails has ms -1.
inline Cost runMeasured(const QStringList &command, QString *errors = nullptr)
{
    Cost cost;
    QList<QByteArray> arguments;
    for (const QString &argument : command)
        arguments << QFile::encodeName(argument);
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    char errorPath[] = "/tmp/bench-errors-XXXXXX";
    const int errorFd = mkstemp(errorPath);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (errorFd >= 0)
            dup2(errorFd, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited = -1;
    do {
        waited = pid > 0 ? wait4(pid, &status, 0, &usage) : -1;
    } while (waited < 0 && errno == EINTR);
    const qint64 elapsed = clock.elapsed();
    if (errorFd >= 0) {
        QFile file(QString::fromLocal8Bit(errorPath));
        if (errors && file.open(QIODevice::ReadOnly))
            *errors = QString::fromLocal8Bit(file.readAll().right(2000));
        ::close(errorFd);
        ::unlink(errorPath);
    }
    cost.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.peakKiB = usage.ru_maxrss;
    if (waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        cost.ms = elapsed;
    return cost;
}

// CPU seconds (user and system) a running process has used so far; -1 when it is gone.
inline double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which may hold spaces: state is field 3.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// The high-water mark of a running process's resident memory, in KiB.
inline qint64 peakKiBOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace benchstats

// The transfer optimizer's upload test file (TestFileWriter, 262,500,000 bytes of
// seven-digit numbers) against dd(1) writing as many bytes from /dev/zero to the same
// folder. The optimizer window waits while the file is written: the aim is at most
// twice dd's time.
//
//   optimizer_bench [--rounds 5] [--folder /tmp] [--fsync]
//
// With --fsync both end with the data on the disk (dd conv=fsync). The two take turns
// going first; the median round of each counts.

#include "../benchstats.h"

#include "optimizerlimits.h"
#include "testfilewriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using benchstats::median;
using benchstats::mibPerSecond;
using benchstats::out;

namespace {

// Flushes the file at path to the disk through a descriptor of its own: fsync works on the file,
// not on the descriptor that wrote it, so a read-only one opened after the write will do. False if
// the open or the flush fails.
bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Milliseconds TestFileWriter takes for size bytes, or -1 if the write, the wanted flush or the
// size check fails. The old file is removed before the clock starts, so each round creates a new
// file and the removal is not timed.
qint64 writer(const QString &path, qint64 size, bool fsync)
{
    QFile::remove(path);
    QElapsedTimer clock;
    clock.start();
    if (!TestFileWriter::write(path, size) || (fsync && !syncFile(path)))
        return -1;
    const qint64 ms = clock.elapsed();
    // The size is read after the clock has been stopped, so the check costs the writer no time; a
    // short file voids the round.
    return QFileInfo(path).size() == size ? ms : -1;
}

// The same measurement for dd, with the same -1 on failure. The time includes starting the process
// and waiting for its end; with conv=fsync dd itself flushes before it exits.
qint64 dd(const QString &path, qint64 size, bool fsync)
{
    QFile::remove(path);
    // 500,000-byte blocks: 525 of them make the test file's size exactly.
    const qint64 block = 500000;
    // The count is a whole division: 262,500,000 / 500,000 = 525. A size that is no multiple of
    // the block would leave a shorter file, which the size check below turns into -1.
    QStringList arguments{QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + path,
                          QStringLiteral("bs=%1").arg(block), QStringLiteral("count=%1").arg(size / block),
                          QStringLiteral("status=none")};
    if (fsync)
        arguments << QStringLiteral("conv=fsync");
    QProcess tool;
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral("dd"), arguments);
    // The wait has no time limit, as a slow disk may need longer than Qt's default of 30 seconds.
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
        return -1;
    const qint64 ms = clock.elapsed();
    return QFileInfo(path).size() == size ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds."), QStringLiteral("n"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Folder for the files."), QStringLiteral("path"),
                      QDir::tempPath()});
    parser.addOption({QStringLiteral("fsync"), QStringLiteral("Both wait for the disk.")});
    parser.process(app);
    // Text that is no number reads as 0 and is raised to one round, so the medians have at least
    // one value.
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());
    const bool fsync = parser.isSet(QStringLiteral("fsync"));
    const qint64 size = OptimizerLimits().uploadSize;
    QTemporaryDir work(parser.value(QStringLiteral("folder")) + QStringLiteral("/optimizerbench-XXXXXX"));
    if (!work.isValid()) {
        out() << "cannot make the folder" << Qt::endl;
        return 1;
    }
    const QString ours = work.path() + QStringLiteral("/quilmUploadTest250.dat");
    const QString theirs = work.path() + QStringLiteral("/dd.dat");

    QList<qint64> writerTimes;
    QList<qint64> ddTimes;
    for (int round = 0; round < rounds; ++round) {
        qint64 a = -1;
        qint64 b = -1;
        benchstats::inTurn(
            round, [&] { a = writer(ours, size, fsync); }, [&] { b = dd(theirs, size, fsync); });
        // One failed side ends the whole run with exit code 1; the side that shows -1 is the one
        // that failed.
        if (a < 0 || b < 0) {
            out() << "a write failed: writer " << a << " ms, dd " << b << " ms" << Qt::endl;
            return 1;
        }
        out() << QStringLiteral("  round %1: writer %2 ms, dd %3 ms\n").arg(round + 1).arg(a).arg(b);
        out().flush();
        writerTimes << a;
        ddTimes << b;
    }
    const qint64 writerMs = median(writerTimes);
    const qint64 ddMs = median(ddTimes);
    // The ratio is the writer's time over dd's, so lower is better: 300 ms against 200 ms prints
    // 1.50. A dd time of 0 ms prints 0.00 instead of dividing by zero.
    out() << QStringLiteral("Test file of %1 bytes%2, median of %3 rounds: writer %4 ms (%5 MiB/s), dd %6 ms "
                            "(%7 MiB/s), ratio %8 (aim: at most 2)\n")
                 .arg(size)
                 .arg(fsync ? QStringLiteral(" on disk") : QString())
                 .arg(rounds)
                 .arg(writerMs)
                 .arg(mibPerSecond(size, writerMs), 0, 'f', 1)
                 .arg(ddMs)
                 .arg(mibPerSecond(size, ddMs), 0, 'f', 1)
                 .arg(ddMs > 0 ? double(writerMs) / double(ddMs) : 0.0, 0, 'f', 2);
    return 0;
}

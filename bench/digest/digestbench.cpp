// The texture cache's digest routine (FileChecksum::md5, 1 MiB blocks, run in the
// cache's hashing threads) against md5sum(1) on the same file. The routine is called
// directly: a file of this size lies outside the sizes the cache looks up.
//
//   digest_bench [--size-mib 512] [--rounds 5] [--folder /tmp]
//
// The two take turns going first; the median round of each counts.

#include "../benchstats.h"

#include "filechecksum.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using benchstats::median;
using benchstats::mibPerSecond;
using benchstats::out;

namespace {

const qint64 MiB = 1024 * 1024;


// Has no failure value: the time comes back whatever the digest is, so main has to check the
// digest itself.
qint64 routine(const QString &file, QString *digest)
{
    QElapsedTimer clock;
    clock.start();
    *digest = FileChecksum::md5(file);
    return clock.elapsed();
}

// The clock starts before the process does, so the time includes starting md5sum and waiting for
// its exit. On failure it returns -1 and leaves *digest untouched.
qint64 md5sum(const QString &file, QString *digest)
{
    QProcess tool;
    QElapsedTimer clock;
    clock.start();
    tool.start(QStringLiteral("md5sum"), {file});
    // -1 waits without a time limit, since a large file may take long; the wait also fails when
    // md5sum cannot be started.
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0)
        return -1;
    // Taken before the output is parsed, so that parsing is not timed. The digest is the text
    // before the first space, in upper case because main's comparison is case-sensitive.
    const qint64 ms = clock.elapsed();
    *digest = QString::fromLatin1(tool.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0).toUpper();
    return ms;
}


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    benchstats::addFileOptions(&parser, QStringLiteral("512"), QStringLiteral("5"), QStringLiteral("Folder for the file."));
    parser.process(app);
    const qint64 size = parser.value(QStringLiteral("size-mib")).toLongLong() * MiB;
    // Text that is no number gives 0, raised to 1 here: median() needs at least one value.
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());
    // Deleted with the payload when main returns, on the error paths too.
    QTemporaryDir work(parser.value(QStringLiteral("folder")) + QStringLiteral("/digestbench-XXXXXX"));
    const QString file = work.path() + QStringLiteral("/payload.bin");
    if (!work.isValid() || !benchstats::makeRandomFile(file, size)) {
        out() << "cannot write the file" << Qt::endl;
        return 1;
    }

    QList<qint64> ours;
    QList<qint64> theirs;
    for (int round = 0; round < rounds; ++round) {
        // Fresh in each round, so a digest from an earlier round cannot pass the check below.
        QString a;
        QString b;
        qint64 routineMs = -1;
        qint64 toolMs = -1;
        benchstats::inTurn(
            round, [&] { routineMs = routine(file, &a); }, [&] { toolMs = md5sum(file, &b); });
        // The empty test matters because two empty digests would compare equal.
        if (toolMs < 0 || a.isEmpty() || a != b) {
            out() << "digests differ or md5sum failed: " << a << " " << b << Qt::endl;
            return 1;
        }
        out() << QStringLiteral("  round %1: routine %2 MiB/s, md5sum %3 MiB/s\n")
                     .arg(round + 1)
                     .arg(mibPerSecond(size, routineMs), 0, 'f', 1)
                     .arg(mibPerSecond(size, toolMs), 0, 'f', 1);
        out().flush();
        ours << routineMs;
        theirs << toolMs;
    }
    // The rate comes from the median time: 512 MiB in 1000 ms gives 512 MiB/s. With an even number
    // of rounds, median() takes the upper middle one.
    const double routineRate = mibPerSecond(size, median(ours));
    const double toolRate = mibPerSecond(size, median(theirs));
    // A ratio above 1 means the routine is faster; it prints 0 when md5sum's rate is 0.
    out() << QStringLiteral("MD5 of %1 MiB, median of %2 rounds: routine %3 MiB/s, md5sum %4 MiB/s, ratio %5\n")
                 .arg(size / MiB)
                 .arg(rounds)
                 .arg(routineRate, 0, 'f', 1)
                 .arg(toolRate, 0, 'f', 1)
                 .arg(toolRate > 0 ? routineRate / toolRate : 0.0, 0, 'f', 2);
    return 0;
}

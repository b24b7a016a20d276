// ZipStream::pack, the archive a file is sent as with zip on, against cp(1) of the same
// file on the same disk: the bound of zipped uploads is curl plus one copy.
//
//   zip_bench [--size-mib 1024] [--rounds 3] [--folder $TMPDIR] [--compressible]
//
// Random bytes by default (stored entries); --compressible packs text-like bytes
// (deflated). The two take turns going first; the median round of each counts.

#include "../benchstats.h"

#include "transfer/zipstream.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>

using benchstats::median;
using benchstats::mibPerSecond;
using benchstats::out;

namespace {

const qint64 MiB = 1024 * 1024;

double cpuSecondsOfSelf()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool makeCompressibleFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (int i = 0; block.size() < MiB; ++i)
        block += QByteArray::number(i * 7919) + (i % 3 ? " vertex " : " normal\n");
    block.truncate(int(MiB));
    for (qint64 written = 0; written < size; written += block.size())
        if (file.write(block) != block.size())
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    benchstats::addFileOptions(&parser, QStringLiteral("1024"), QStringLiteral("3"), QStringLiteral("Folder for the file."));
    parser.addOption({QStringLiteral("compressible"), QStringLiteral("Text-like bytes instead of random ones.")});
    parser.process(app);
    const qint64 size = parser.value(QStringLiteral("size-mib")).toLongLong() * MiB;
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());
    QTemporaryDir work(parser.value(QStringLiteral("folder")) + QStringLiteral("/zipbench-XXXXXX"));
    const QString file = work.path() + QStringLiteral("/payload.bin");
    const bool made = parser.isSet(QStringLiteral("compressible")) ? makeCompressibleFile(file, size)
                                                                    : benchstats::makeRandomFile(file, size);
    if (!work.isValid() || !made) {
        out() << "cannot write the file" << Qt::endl;
        return 1;
    }

    QList<qint64> packMs;
    QList<qint64> copyMs;
    QList<qint64> packCpuMs;
    QList<qint64> copyCpuMs;
    qint64 archiveSize = 0;
    for (int round = 0; round < rounds; ++round) {
        qint64 ours = -1;
        qint64 oursCpu = 0;
        benchstats::Cost copy;
        benchstats::inTurn(
            round,
            [&] {
                QElapsedTimer clock;
                const double cpu = cpuSecondsOfSelf();
                clock.start();
                const TransferResult packed = ZipStream::pack(file);
                ours = packed.succeeded() ? clock.elapsed() : -1;
                if (!packed.succeeded())
                    out() << packed.error.toText() << Qt::endl;
                oursCpu = qint64((cpuSecondsOfSelf() - cpu) * 1000);
                archiveSize = packed.size;
            },
            [&] {
                copy = benchstats::runMeasured({QStringLiteral("cp"), file, file + QStringLiteral(".copy")});
                QFile::remove(file + QStringLiteral(".copy"));
            });
        QFile::remove(ZipStream::archivePath(file));
        if (ours < 0 || !copy.ok()) {
            out() << "pack or cp failed" << Qt::endl;
            return 1;
        }
        out() << QStringLiteral("  round %1: pack %2 s, %3 CPU-s; cp %4 s, %5 CPU-s\n")
                     .arg(round + 1)
                     .arg(ours / 1000.0, 0, 'f', 2)
                     .arg(oursCpu / 1000.0, 0, 'f', 2)
                     .arg(copy.ms / 1000.0, 0, 'f', 2)
                     .arg(copy.cpuSeconds, 0, 'f', 2);
        out().flush();
        packMs << ours;
        packCpuMs << oursCpu;
        copyMs << copy.ms;
        copyCpuMs << qint64(copy.cpuSeconds * 1000);
    }
    out() << QStringLiteral("Pack of %1 MiB (archive/file %2), median of %3 rounds: pack %4 s (%5 MiB/s), %6 CPU-s; "
                            "cp %7 s (%8 MiB/s), %9 CPU-s; ratio %10\n")
                 .arg(size / MiB)
                 .arg(double(archiveSize) / double(size), 0, 'f', 3)
                 .arg(rounds)
                 .arg(median(packMs) / 1000.0, 0, 'f', 2)
                 .arg(mibPerSecond(size, median(packMs)), 0, 'f', 0)
                 .arg(median(packCpuMs) / 1000.0, 0, 'f', 2)
                 .arg(median(copyMs) / 1000.0, 0, 'f', 2)
                 .arg(mibPerSecond(size, median(copyMs)), 0, 'f', 0)
                 .arg(median(copyCpuMs) / 1000.0, 0, 'f', 2)
                 .arg(median(packMs) > 0 ? double(median(copyMs)) / double(median(packMs)) : 0.0, 0, 'f', 2);
    return 0;
}

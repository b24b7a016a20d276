// ZipStream::pack, the archive a file is sent as with zip on, against cp(1) of the same
// file on the same disk: the bound of zipped uploads is curl plus one copy.
//
//   zip_bench [--size-mib 1024] [--files 1] [--rounds 3] [--folder $TMPDIR] [--compressible]
//             [--sent | --spares]
//
// Random bytes by default (stored entries); --compressible packs text-like bytes
// (deflated). --files packs that many files of --size-mib each, one after the other, as
// a job of many textures is; cp copies them all in one run. The two take turns going
// first; the median round of each counts. --sent deletes each archive once packed, as
// an upload does once it is sent, and counts that; --spares keeps it as a spare for the
// next pack instead, as the upload plug-in does.

#include "../benchstats.h"

#include "transfer/archivespares.h"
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
    parser.addOption({QStringLiteral("files"), QStringLiteral("Files of --size-mib each."), QStringLiteral("n"),
                      QStringLiteral("1")});
    parser.addOption({QStringLiteral("sent"), QStringLiteral("Each archive deleted once packed, the cost counted.")});
    parser.addOption({QStringLiteral("spares"), QStringLiteral("Each archive kept as a spare once packed.")});
    parser.process(app);
    const qint64 fileSize = parser.value(QStringLiteral("size-mib")).toLongLong() * MiB;
    const int fileCount = qMax(1, parser.value(QStringLiteral("files")).toInt());
    const qint64 size = fileSize * fileCount;
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());
    QTemporaryDir work(parser.value(QStringLiteral("folder")) + QStringLiteral("/zipbench-XXXXXX"));
    QStringList files;
    bool made = work.isValid();
    for (int i = 0; made && i < fileCount; ++i) {
        files << work.path() + QStringLiteral("/payload-%1.bin").arg(i);
        made = parser.isSet(QStringLiteral("compressible")) ? makeCompressibleFile(files.last(), fileSize)
                                                            : benchstats::makeRandomFile(files.last(), fileSize);
    }
    const QString copies = work.path() + QStringLiteral("/copies");
    const bool useSpares = parser.isSet(QStringLiteral("spares"));
    const bool sent = useSpares || parser.isSet(QStringLiteral("sent"));
    ArchiveSpares spares(work.path() + QStringLiteral("/spares"));
    if (!made || !QDir().mkpath(copies)) {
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
                archiveSize = 0;
                for (const QString &file : files) {
                    const TransferResult packed = ZipStream::pack(file, nullptr, 250, useSpares ? &spares : nullptr);
                    if (!packed.succeeded()) {
                        out() << packed.error.toText() << Qt::endl;
                        return;
                    }
                    archiveSize += packed.size;
                    if (sent && !(useSpares && spares.keep(ZipStream::archivePath(file))))
                        QFile::remove(ZipStream::archivePath(file));
                }
                spares.clear();
                ours = clock.elapsed();
                oursCpu = qint64((cpuSecondsOfSelf() - cpu) * 1000);
            },
            [&] {
                copy = benchstats::runMeasured(QStringList{QStringLiteral("cp")} + files + QStringList{copies});
                QDir(copies).removeRecursively();
                QDir().mkpath(copies);
            });
        for (const QString &file : files)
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
    out() << QStringLiteral("Pack of %1 x %2 MiB (archive/file %3), median of %4 rounds: pack %5 s (%6 MiB/s), "
                            "%7 CPU-s; cp %8 s (%9 MiB/s), %10 CPU-s; ratio %11\n")
                 .arg(fileCount)
                 .arg(fileSize / MiB)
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

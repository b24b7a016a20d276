// Download throughput of one ExpeDat (TORVA) slot: its thread, progress callback, marker
// and worker on our accelerated-transport client against our loopback server. There is
// no reference tool for this transport: the throughput is printed only.
//
//   expedat_download_bench [--size-mib 512] [--rounds 3] [--folder /tmp]

#include "expedatworker.h"
#include "pesksettings.h"
#include "slotdownload.h"
#include "testcertificates.h"
#include "testexpedatserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../benchstats.h"

using benchstats::out;

namespace {

// Times slotDownload() over transport type 3 against a loopback server, with a new slot for each
// round. The payload is written once, after the server has started, and the same settings object
// hands address, login and CA file to each slot. A failed round is reported and left out of the
// median while the others still run, but the exit code is then 1.
const qint64 MiB = 1024 * 1024;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("size-mib"), QStringLiteral("File size in MiB."), QStringLiteral("n"),
                      QStringLiteral("512")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds."), QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Folder for the local copies."), QStringLiteral("path"),
                      QDir::tempPath()});
    parser.process(app);
    // Multiplied in 64 bits, so sizes of 2048 MiB and more fit.
    const qint64 size = parser.value(QStringLiteral("size-mib")).toLongLong() * MiB;
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    QTemporaryDir work(parser.value(QStringLiteral("folder")) + QStringLiteral("/expedatbench-XXXXXX"));
    if (!work.isValid()) {
        out() << "no work folder" << Qt::endl;
        return 1;
    }
    qputenv("QUILMPESK_APP_DIR", QFile::encodeName(work.path()));
    registerTransferTypes();

    TestCertificates certificates;
    TestExpedatServer server;
    if (!certificates.make() || !server.start(certificates)) {
        out() << "accelerated-transport server: " << server.errorString() << certificates.errorString() << Qt::endl;
        return 1;
    }
    // slotDownload() asks for the fixed remote path "output/bench/payload.bin"; the file must lie
    // where the server maps that path, so the server is asked for the place on disk.
    const QString payload = server.filePath(QStringLiteral("output/bench/payload.bin"));
    QDir().mkpath(QFileInfo(payload).absolutePath());
    if (!benchstats::makeRandomFile(payload, size)) {
        out() << "cannot write " << payload << Qt::endl;
        return 1;
    }
    PeskSettings settings;
    settings.syncActive = true;
    settings.serverUdp = QStringLiteral("localhost");
    settings.serverUdpPort = server.port();
    settings.username = server.user();
    settings.password = server.password();
    settings.caCertificatesFile = certificates.caFile();

    out() << QStringLiteral("ExpeDat download of %1 MiB, median of %2 rounds\n").arg(size / MiB).arg(rounds);
    const qint64 residentBefore = benchstats::peakResidentKiB() / 1024;
    const QString local = work.path() + QStringLiteral("/copy.bin");
    QList<qint64> times;
    for (int round = 0; round < rounds; ++round) {
        // The local path can be reused because slotDownload() deletes the old copy first. It
        // returns -1 on a failure or a wrong size, so 0 ms would still count as a success.
        const qint64 ms = slotDownload(&settings, 3, local, size);
        if (ms < 0) {
            out() << "  round " << round + 1 << " failed" << Qt::endl;
            continue;
        }
        out() << QStringLiteral("  round %1: %2 MiB/s\n").arg(round + 1).arg(benchstats::mibPerSecond(size, ms), 0, 'f', 1);
        times << ms;
    }
    QFile::remove(local);
    // Comes after the last round: each slot lives only inside slotDownload(), so none is left by
    // now, while the server, a local of main(), is still there.
    fetch::ExpedatWorker::shutdown();
    // If every round failed there is no median to take.
    if (!times.isEmpty())
        out() << QStringLiteral("ExpeDat: %1 MiB/s (median)\n")
                     .arg(benchstats::mibPerSecond(size, benchstats::median(times)), 0, 'f', 1);
    out() << QStringLiteral("peak memory: %1 MiB before the downloads, %2 MiB after (file %3 MiB)\n")
                 .arg(residentBefore)
                 .arg(benchstats::peakResidentKiB() / 1024)
                 .arg(size / MiB);
    // Only successful rounds added a time, so two times out of three rounds give 1.
    return times.size() == rounds ? 0 : 1;
}

// Upload throughput and CPU of the transfer layer against curl(1), per transport, to the
// same local servers the tests use (pyftpdlib for FTP and FTPS, sshd for SFTP, compressed
// on both sides as the client sends, Apache with mod_dav for HTTPS, our
// accelerated-transport server, for which curl over FTPS stands in).
//
//   transfer_bench [--rows 1x1024,200x5] [--rounds 1] [--folder /tmp]
//                  [--transports FTP,FTPS,SFTP,HTTPS,ACCELERATED] [--zip]
//
// A row is a number of files of a size in MiB, of random bytes. The layer sends them one
// after the other on one client (connection kept, as an upload slot does); curl sends
// them in one process and in one process per file, and its faster mode counts. Each
// round sends through both, the first of the two taking turns; the median round counts.
// CPU seconds are the layer's process and curl's processes. With --zip the layer packs
// each file into its ".zipstream" first and sends that (curl sends the files): the
// bound printed beside it is curl's time plus one copy of the files on the same disk.

#include "../farmcurl.h"
#include "testcertificates.h"
#include "testdavserver.h"
#include "testexpedatserver.h"
#include "testftpserver.h"
#include "testsftpserver.h"

#include "transfer/acceleratedclient.h"
#include "transfer/expedat.h"
#include "transfer/transferclient.h"
#include "transfer/zipstream.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using benchstats::Cost;
using benchstats::CurlBest;
using benchstats::CurlSide;
using benchstats::CurlTransfer;
using benchstats::median;
using benchstats::mibPerSecond;
using benchstats::out;

namespace {

const qint64 MiB = 1024 * 1024;

// One server to measure, with what both sides need to reach it. main fills it by position in
// braces, so the order of the fields must stay; entries with five values leave accelerated at
// false.
struct Transport
{
    QString name;
    TransferServer server;
    QString landingFolder;     // where the server stores "bench/..."
    QStringList curlArguments; // scheme-specific options
    QString curlUrl;           // up to the folder, "bench/..." appended
    // Set, the layer sends through EXP_Send instead of the transfer client, and the two curl
    // fields above describe the FTPS server.
    bool accelerated = false;
};

// One line of the --rows option: count files of size bytes each, their local paths added by
// makeRow. The default 200x5 gives 200 * 5,242,880 = 1,048,576,000 bytes; the product is 64-bit
// because size is.
struct Row
{
    int count = 1;
    qint64 size = 0;
    QStringList files;
    qint64 bytes() const { return count * size; }
    QString label() const { return QStringLiteral("%1 x %2 MiB").arg(count).arg(size / MiB); }
};

// User plus system time used so far by who, in seconds. 1 s 600,000 us of user and 0 s 500,000 us
// of system time give 1 + 1.1 = 2.1. The counter only grows, so a run's cost is the difference of
// two readings.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Upload name below the server's folder: prefix "layer" and 7 give bench/layer-007.bin. The prefix
// keeps the two sides apart, since both may store into the same folder, and the upload, the check
// and the removal must all build the name here.
QString remoteName(const QString &prefix, int i)
{
    return QStringLiteral("bench/%1-%2.bin").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
}

// One accelerated delivery of `file`, waited for as the upload worker waits.
std::atomic<bool> g_deliveryFinished{false};
// The error code the last finished delivery reported, 0 for success. It is shared with the
// callback through a global, so only one delivery may run at a time.
std::atomic<int> g_deliveryEnd{0};

// Ignores the progress calls and acts on the final one alone. The error code is stored before the
// flag is raised: a waiter that sees the flag set then also sees this delivery's code, not the
// previous one's.
int deliveryCallback(ExpDelivery *, const ExpStatistics *, void *, int finished, int errorCode, int, int64_t)
{
    if (finished) {
        g_deliveryEnd = errorCode;
        g_deliveryFinished = true;
        MTP_Wake();
    }
    return 0;
}

bool acceleratedUpload(const Transport &transport, const QString &file, const QString &remote)
{
    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    ExpDelivery delivery;
    delivery.type = EXP_DELIVERY_SEND_DESCRIPTOR;
    delivery.callback = &deliveryCallback;
    delivery.descriptor = descriptor;
    delivery.size = QFileInfo(file).size();
    // The delivery holds only a pointer into these bytes, so they need a variable that outlives
    // the send and the wait; a temporary would be gone after the assignment.
    const QByteArray peer = transport.server.host.toUtf8();
    delivery.peerName = peer.constData();
    ExpFeatures features;
    EXP_AddFeature(&features, nullptr);
    EXP_AddFeature(&features, "r");
    // Must be lowered before the send: the callback may raise it at any time afterwards, and a
    // value left from the previous file would end the wait at once.
    g_deliveryFinished = false;
    const int sent = EXP_Send(AcceleratedClient::resolve(transport.server.host), transport.server.port, &delivery,
                              remote.toUtf8().constData(), transport.server.user.toUtf8().constData(),
                              transport.server.password.toUtf8().constData(), nullptr, &features, nullptr, nullptr);
    // A negative result means the send was not accepted, so there is no delivery to wait for. The
    // descriptor is closed only after the wait, because the delivery reads the file from it.
    if (sent >= 0)
        AcceleratedClient::waitForEnd([] { return g_deliveryFinished.load(); });
    ::close(descriptor);
    // Two kinds of failure with two tables of texts: a refused send is explained by DOC_Error, a
    // delivery that started and ended badly by MTP_Error.
    if (sent < 0 || g_deliveryEnd != 0) {
        out() << "  accelerated delivery failed: " << (sent < 0 ? DOC_Error(sent) : MTP_Error(g_deliveryEnd, 0))
              << Qt::endl;
        return false;
    }
    return true;
}

// The row's files through the layer, one client for all.
Cost layerUpload(const Transport &transport, const Row &row, bool zip)
{
    auto client = createTransferClient();
    client->setServer(transport.server);
    // RUSAGE_SELF covers all threads of this process but not its children, so curl's processes do
    // not count here.
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < row.count; ++i) {
        QString local = row.files.at(i);
        QString remote = remoteName(QStringLiteral("layer"), i);
        // Packing happens inside the timed span, as its time is part of what --zip measures. From
        // here on local and remote both name the archive.
        if (zip) {
            const TransferResult packed = ZipStream::pack(local);
            if (!packed.succeeded()) {
                out() << "  zip failed: " << packed.error.toText() << Qt::endl;
                return {};
            }
            local = ZipStream::archivePath(local);
            remote += ZipStream::suffix();
        }
        if (transport.accelerated) {
            if (!acceleratedUpload(transport, local, remote))
                return {};
        } else {
            TransferRequest request;
            request.localPath = local;
            request.remotePath = remote;
            const TransferResult result = client->upload(request, nullptr);
            // Success alone is not enough: the bytes reported must equal the size of the file
            // sent, which with --zip is the archive and not the original.
            if (!result.succeeded() || result.bytesTransferred != QFileInfo(local).size()) {
                out() << "  layer failed: " << result.error.toText() << Qt::endl;
                return {};
            }
        }
        if (zip)
            QFile::remove(local); // as the scheduler does after a sent archive
    }
    Cost run;
    run.ms = clock.elapsed();
    run.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    return run;
}

// curl(1) in one process for all files (its connection kept) and one process per file,
// as the mode asks ("one", "each" or "both"; a single file once for "both").
CurlBest curlUpload(const Transport &transport, const Row &row, const QString &netrc, const QString &mode)
{
    const CurlSide side{benchstats::curlCommand(netrc) + transport.curlArguments, transport.curlUrl};
    QList<CurlTransfer> transfers;
    for (int i = 0; i < row.count; ++i)
        transfers << CurlTransfer{QStringLiteral("-T"), row.files.at(i), remoteName(QStringLiteral("curl"), i)};
    CurlBest best;
    QString errors;
    // Any mode but "one" and "each" acts as "both". With 200 files "both" runs the two ways; with
    // one file it runs only this one, as a process per file would repeat the same upload.
    if (mode != QLatin1String("each"))
        best.inOne = benchstats::curlInOne(side, transfers, &errors);
    if (mode != QLatin1String("one") && (row.count > 1 || mode == QLatin1String("each")))
        best.perFile = benchstats::curlPerFile(side, transfers, &errors);
    // The errors of the two ways are gathered in one text and shown only if the better result is
    // no success either.
    if (!best.best().ok())
        out() << "  curl failed: " << errors << Qt::endl;
    return best;
}

// Clears a round's uploads so that the next check cannot be met by an old file. It tries the plain
// and the archive name for each file, as it is not told whether --zip is on; removing a file that
// is not there does nothing.
void removeLanded(const Transport &transport, const QString &prefix, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString name = transport.landingFolder + QLatin1Char('/') + remoteName(prefix, i);
        QFile::remove(name);
        QFile::remove(name + ZipStream::suffix());
    }
}

// Looks at the server's folder directly and compares sizes, not contents. A file that never
// arrived has size 0 and so fails against a row's size.
bool checkLanded(const Transport &transport, const Row &row, bool zip)
{
    for (int i = 0; i < row.count; ++i) {
        QString name = transport.landingFolder + QLatin1Char('/') + remoteName(QStringLiteral("layer"), i);
        // An archive's exact size is not known beforehand, so -1 stands for "at least the original
        // size": random bytes do not shrink when packed.
        const qint64 want = zip ? -1 : row.size;
        if (zip)
            name += ZipStream::suffix();
        const qint64 got = QFileInfo(name).size();
        if ((want >= 0 && got != want) || (want < 0 && got < row.size)) {
            out() << "  the layer's copy " << name << " has " << got << " bytes" << Qt::endl;
            return false;
        }
    }
    return true;
}

// Writes the row's local files and records their paths, for example 200x5/f007.bin below folder.
// On false the list holds only the files written before the failure.
bool makeRow(const QString &folder, Row *row)
{
    for (int i = 0; i < row->count; ++i) {
        const QString file = QStringLiteral("%1/%2x%3/f%4.bin")
                                 .arg(folder)
                                 .arg(row->count)
                                 .arg(row->size / MiB)
                                 .arg(i, 3, 10, QLatin1Char('0'));
        if (!benchstats::makeRandomFile(file, row->size))
            return false;
        row->files << file;
    }
    return true;
}

// One copy of the row's files on the same disk: the zip bound's allowance.
qint64 copyMs(const Row &row, const QString &folder)
{
    // Times one cp of all files into a folder that is removed again afterwards, so the copies do
    // not take up disk space during the uploads. The removal is not in the time returned.
    const QString target = folder + QStringLiteral("/copy");
    QDir().mkpath(target);
    const Cost run = benchstats::runMeasured(QStringList{QStringLiteral("cp")} + row.files
                                             + QStringList{target + QLatin1Char('/')});
    QDir(target).removeRecursively();
    return run.ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Rows: files x MiB, comma-separated."),
                      QStringLiteral("list"), QStringLiteral("1x1024,200x5")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds per transport and row."),
                      QStringLiteral("n"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("transports"), QStringLiteral("Transports to measure."),
                      QStringLiteral("list"), QStringLiteral("FTP,FTPS,SFTP,HTTPS,ACCELERATED")});
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Folder for the local files."),
                      QStringLiteral("path"), QDir::tempPath()});
    parser.addOption({QStringLiteral("zip"), QStringLiteral("The layer sends each file zipped.")});
    parser.addOption({QStringLiteral("curl"), QStringLiteral("curl modes: one (process for all), each, or both."),
                      QStringLiteral("mode"), QStringLiteral("both")});
    parser.process(app);
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());
    const bool zip = parser.isSet(QStringLiteral("zip"));
    const QString curlMode = parser.value(QStringLiteral("curl"));

    // Holds the local files, the netrc files and the known hosts, and is deleted with its content
    // when main returns, on the error paths too.
    QTemporaryDir work(parser.value(QStringLiteral("folder")) + QStringLiteral("/transferbench-XXXXXX"));
    if (!work.isValid()) {
        out() << "no work folder" << Qt::endl;
        return 1;
    }
    QList<Row> rows;
    for (const QString &text : parser.value(QStringLiteral("rows")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = text.split(QLatin1Char('x'));
        Row row;
        row.count = qMax(1, parts.value(0).toInt());
        row.size = parts.value(1).toLongLong() * MiB;
        if (!makeRow(work.path(), &row)) {
            out() << "cannot write the local files" << Qt::endl;
            return 1;
        }
        rows << row;
    }

    // The certificates come first because the servers started below take them. Failing here ends
    // the run, while the other servers are merely skipped: the FTPS entry must exist, as curl uses
    // it for the accelerated transport too.
    TestCertificates certificates;
    TestFtpServer ftp;
    if (!certificates.make() || !ftp.start(&certificates)) {
        out() << "FTP server: " << ftp.errorString() << certificates.errorString() << Qt::endl;
        return 1;
    }
    const QStringList ftpsCurl{QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"), certificates.caFile()};
    const QString ftpUrl = QStringLiteral("ftp://%1:%2/").arg(ftp.host()).arg(ftp.port());
    // FTPS must stay second: the measuring loop takes curl's server and folder for the accelerated
    // transport from transports.at(1).
    QList<Transport> transports;
    transports << Transport{QStringLiteral("FTP"), ftp.transferServer(false), ftp.root(), {}, ftpUrl};
    transports << Transport{QStringLiteral("FTPS"), ftp.transferServer(true, certificates.caFile()), ftp.root(),
                            ftpsCurl, ftpUrl};
    TestSftpServer sftp;
    QString why;
    if (TestSftpServer::canRun(&why) && sftp.start()) {
        // curl's --hostpubsha256 takes the SHA-256 of the host key in Base64. The hash's 32 bytes
        // make 43 characters once the trailing equals sign is left out.
        const QByteArray sha = QCryptographicHash::hash(sftp.hostKeyBlob(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::OmitTrailingEquals);
        TransferServer sftpServer = sftp.transferServer(work.path() + QStringLiteral("/known_hosts"));
        // As the client sends: compressed, with its default socket send buffer.
        sftpServer.compression = true;
        sftpServer.sendBufferBytes = 65535;
        // The ~/ in curl's address is the login's home folder, so curl's bench/ files land below
        // the same sftp.home() where the layer's are looked for.
        transports << Transport{QStringLiteral("SFTP"),
                                sftpServer,
                                sftp.home(),
                                {QStringLiteral("--compressed-ssh"), QStringLiteral("--hostpubsha256"), QString::fromLatin1(sha)},
                                QStringLiteral("sftp://%1:%2/~/").arg(sftp.host()).arg(sftp.port())};
    } else {
        // Text in why comes from canRun and says what the machine lacks; if it is empty, the
        // server itself did not start and has its own message.
        out() << "SFTP skipped: " << (why.isEmpty() ? sftp.errorString() : why) << Qt::endl;
    }
    TestDavServer dav;
    // A WebDAV server refuses a PUT into a folder that does not exist, so an empty file is put
    // into bench/ before the first upload.
    if (TestDavServer::canRun(&why) && dav.start(certificates) && dav.putFile(QStringLiteral("bench/.keep"), {})) {
        transports << Transport{QStringLiteral("HTTPS"), dav.transferServer(certificates.caFile()), dav.root(),
                                {QStringLiteral("--cacert"), certificates.caFile()},
                                QStringLiteral("https://%1:%2%3").arg(dav.host()).arg(dav.port()).arg(dav.basePath())};
    } else {
        out() << "HTTPS skipped: " << (why.isEmpty() ? dav.errorString() : why) << Qt::endl;
    }
    TestExpedatServer accelerated;
    if (accelerated.start(certificates)) {
        QDir().mkpath(accelerated.filePath(QStringLiteral("bench")));
        AcceleratedClient::initialiseOnce(certificates.caFile(), nullptr, 0);
        // Starts from the FTPS server's settings and replaces host, port, user and password below;
        // whatever else they hold stays as for FTPS. curl's options and address remain those of
        // the FTP server.
        Transport transport{QStringLiteral("ACCELERATED"), ftp.transferServer(true, certificates.caFile()),
                            accelerated.filePath(QString()), ftpsCurl, ftpUrl, true};
        transport.server.host = QStringLiteral("localhost");
        transport.server.port = accelerated.port();
        transport.server.user = accelerated.user();
        transport.server.password = accelerated.password();
        transports << transport;
    } else {
        out() << "accelerated transport skipped: " << accelerated.errorString() << Qt::endl;
    }

    // Upper case, so that --transports sftp matches the names given above. Leaving a transport out
    // skips its measurement, not the start of its server.
    const QStringList wanted = parser.value(QStringLiteral("transports")).toUpper().split(QLatin1Char(','));
    out() << QStringLiteral("uploads%1, median of %2 rounds; curl: %3\n")
                 .arg(zip ? QStringLiteral(" zipped by the layer") : QString())
                 .arg(rounds)
                 .arg(curlMode);
    QStringList table;
    // A peak never falls, so it has to be read before the first upload; the value at the end then
    // covers all rows and transports together.
    const qint64 residentBefore = benchstats::peakResidentKiB();
    bool allOk = true;
    for (const Row &row : qAsConst(rows)) {
        // Measured once per row and used for each transport, as the copy involves the local disk
        // alone.
        const qint64 copy = zip ? copyMs(row, work.path()) : 0;
        for (const Transport &transport : qAsConst(transports)) {
            if (!wanted.contains(transport.name))
                continue;
            const QString netrc = work.path() + QStringLiteral("/netrc-") + transport.name;
            // curl stands in over FTPS for the accelerated transport.
            const TransferServer &curlServer = transport.accelerated ? transports.at(1).server : transport.server;
            // curl reads the login from this file, one per transport. For the accelerated
            // transport it must hold the FTP server's login, since that is where curl connects.
            benchstats::writeNetrc(netrc, curlServer.host, curlServer.user, curlServer.password);
            QList<qint64> layerTimes, curlTimes;
            QList<qint64> layerCpu, curlCpu; // in ms, for the median
            const QString curlLanding = transport.accelerated ? transports.at(1).landingFolder : transport.landingFolder;
            for (int round = 0; round < rounds; ++round) {
                Cost layer, curl;
                benchstats::inTurn(
                    round, [&] { layer = layerUpload(transport, row, zip); },
                    [&] {
                        curl = curlUpload(transport, row, netrc, curlMode).best();
                        // curl's files are removed once its cost has been taken, so the removal is
                        // in neither side's time. They go in every round, whichever side went
                        // first.
                        for (int i = 0; i < row.count; ++i)
                            QFile::remove(curlLanding + QLatin1Char('/') + remoteName(QStringLiteral("curl"), i));
                    });
                // A failed round ends this row for this transport only: the other measurements go
                // on, and allOk makes the exit code 1 at the end.
                if (layer.ms < 0 || curl.ms < 0 || !checkLanded(transport, row, zip)) {
                    allOk = false;
                    break;
                }
                removeLanded(transport, QStringLiteral("layer"), row.count);
                // The speed is based on the original files' bytes even with --zip, so both sides
                // are rated on the same data: 1024 MiB in 4000 ms is 256.0 MiB/s.
                out() << QStringLiteral("  %1 %2 round %3: layer %4 MiB/s %5 CPU-s, curl %6 MiB/s %7 CPU-s\n")
                             .arg(transport.name, row.label())
                             .arg(round + 1)
                             .arg(mibPerSecond(row.bytes(), layer.ms), 0, 'f', 1)
                             .arg(layer.cpuSeconds, 0, 'f', 2)
                             .arg(mibPerSecond(row.bytes(), curl.ms), 0, 'f', 1)
                             .arg(curl.cpuSeconds, 0, 'f', 2);
                out().flush();
                layerTimes << layer.ms;
                curlTimes << curl.ms;
                // Kept as whole milliseconds because median works on integers here: 1.2345 s
                // becomes 1234 and prints as 1.23 in the table.
                layerCpu << qint64(layer.cpuSeconds * 1000);
                curlCpu << qint64(curl.cpuSeconds * 1000);
            }
            // Fewer times than rounds means a round failed; such a row gets no line in the table
            // rather than a median of what was left.
            if (layerTimes.size() < rounds)
                continue;
            const qint64 ours = median(layerTimes);
            const qint64 theirs = median(curlTimes);
            // The ratio is curl's time over the layer's, so above 1 the layer is faster: 6000 ms
            // against 4000 ms prints 1.50. Negative widths align to the left and must match those
            // of the heading below.
            QString line = QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                               .arg(transport.name, -12)
                               .arg(row.label(), -12)
                               .arg(mibPerSecond(row.bytes(), ours), 10, 'f', 1)
                               .arg(mibPerSecond(row.bytes(), theirs), 10, 'f', 1)
                               .arg(ours > 0 ? double(theirs) / double(ours) : 0.0, 6, 'f', 2)
                               .arg(double(median(layerCpu)) / 1000, 9, 'f', 2)
                               .arg(double(median(curlCpu)) / 1000, 9, 'f', 2);
            // The bound adds the copy to curl's median: 6000 ms and a copy of 500 ms give 6.50 s,
            // to be compared with the layer's time for packing and sending.
            if (zip)
                line += QStringLiteral("   bound %1 s, layer %2 s").arg(double(theirs + copy) / 1000, 0, 'f', 2)
                            .arg(double(ours) / 1000, 0, 'f', 2);
            table << line;
        }
    }
    // Heading and lines are printed together after the last upload, so the table is not broken up
    // by the lines of the single rounds.
    out() << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                 .arg(QStringLiteral("transport"), -12)
                 .arg(QStringLiteral("files"), -12)
                 .arg(QStringLiteral("layer MiB/s"), 10)
                 .arg(QStringLiteral("curl MiB/s"), 10)
                 .arg(QStringLiteral("ratio"), 6)
                 .arg(QStringLiteral("layer CPU"), 9)
                 .arg(QStringLiteral("curl CPU"), 9);
    for (const QString &line : qAsConst(table))
        out() << line << '\n';
    out() << QStringLiteral("peak memory of the layer's process: %1 MiB before the uploads, %2 MiB after\n")
                 .arg(residentBefore / 1024)
                 .arg(benchstats::peakResidentKiB() / 1024);
    // The earlier returns need no shutdown, as they all come before initialiseOnce.
    AcceleratedClient::shutdown();
    return allOk ? 0 : 1;
}

// The whole client moving files, per transport and direction, against curl(1) on the
// same local farm in the same run: a copy of the built client with its plug-ins,
// logged in to pesk-farm, uploads a dropped job (from the drop to its "checkFiles") or
// downloads the frames the farm wrote at once (from "RENDERED" to the farm hearing
// "setDownloadComplete"); curl moves the same files, once in one process and once a
// process per file, and the faster counts. Files are random (nothing compresses):
// one of 1 GiB, or 200 of 5 MiB. With zip on, the archive's size over the file's and
// the bound "curl's time plus one copy of the data on the same disk" are printed beside
// the figures. ratio = curl's time / the client's (above 1 the client is faster). With
// --rounds n each row runs n times and the table takes each cost's median.
// Uploads: each side starts with nothing unwritten on the machine (the job's files and
// whatever else is written out before the job's .cfg appears, as before each curl run):
// a writeback of the files just made would otherwise fall on the client's run alone.
//
//   build/bench/clienttransfer_bench [--transports ftp,ftps,sftp,https,torva]
//        [--directions up,down] [--shapes big,many] [--zip off,on] [--texture-cache]
//        [--rounds n]
//
// Needs root for SFTP and HTTPS (the farm's account and port 443), like the farm. The
// accelerated transport has no curl: curl over FTPS stands in. FTP is never zipped, so
// it has no zip-on rows. Big files go below $TMPDIR. PESK_BENCH_DEBUG=1 runs the client
// with "--debug" (its debug output in client.err; PESK_ROAD_KEEP=1 keeps the folders),
// PESK_BENCH_LOG_LEVEL=n with that log level.
#include "benchstats.h"
#include "farmcurl.h"
#include "roadfixture.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>

using namespace benchstats;
using namespace road;

namespace {

struct Shape
{
    QString name;
    int files;
    qint64 bytes; // each
};

struct Row
{
    QString transport;
    QString direction;
    QString shape;
    bool zip = false;
    Cost client;
    CurlBest curl;
    qint64 bytes = 0;
    double archiveRatio = 0; // zip on: the archives' bytes over the files'
    Cost copy;               // zip on: one copy of the data on the same disk
    Cost copyThenCurl;       // zip on: that copy, then curl of the copies at once
    QString failure;
};

Shape shapeOf(const QString &name)
{
    if (name == QLatin1String("big"))
        return {QStringLiteral("1 x 1 GiB"), 1, qint64(1) << 30};
    return {QStringLiteral("200 x 5 MiB"), 200, qint64(5) << 20};
}

QString fmtCost(const Cost &cost)
{
    if (!cost.ok())
        return QStringLiteral("failed");
    return QStringLiteral("%1 s, %2 CPU-s, %3 MiB")
        .arg(cost.ms / 1000.0, 0, 'f', 2)
        .arg(cost.cpuSeconds, 0, 'f', 2)
        .arg(cost.peakKiB / 1024.0, 0, 'f', 0);
}

// The client's time, CPU and peak memory from a mark to now.
struct ClientMark
{
    qint64 pid = 0;
    double cpu = 0;
    qint64 startedAtMs = 0; // ms since the epoch, as the farm stamps its events
    QElapsedTimer clock;
    void start(qint64 process)
    {
        // With the client's debug log: the mark's wall time, to lay beside its stamps.
        if (qEnvironmentVariableIsSet("PESK_BENCH_DEBUG"))
            out() << "mark " << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")) << "\n";
        pid = process;
        cpu = cpuSecondsOf(pid);
        startedAtMs = QDateTime::currentMSecsSinceEpoch();
        clock.start();
    }
    Cost since() const
    {
        Cost cost;
        cost.ms = clock.elapsed();
        cost.cpuSeconds = cpuSecondsOf(pid) - cpu;
        cost.peakKiB = peakKiBOf(pid);
        return cost;
    }
};

// The product's default, unless PESK_BENCH_LOG_LEVEL says otherwise.
int logLevel()
{
    return qEnvironmentVariableIsSet("PESK_BENCH_LOG_LEVEL") ? qEnvironmentVariableIntValue("PESK_BENCH_LOG_LEVEL") : 2;
}

void runUpload(Row *row, const Shape &shape, bool textureCache)
{
    settleFreedMemory(); // the last row's files
    Road road(row->transport);
    if (!qEnvironmentVariableIsSet("PESK_BENCH_DEBUG"))
        road.clientArguments.clear();
    QStringList farm = farmOptions(row->transport, {QStringLiteral("--frames"), QStringLiteral("1"),
                                                    QStringLiteral("--frame-pixels"), QStringLiteral("8")});
    if (!textureCache)
        farm << QStringLiteral("--no-texture-cache");
    const bool zip = row->zip;
    const QString began = road.begin(farm,
                                     {QStringLiteral("--textures"), QString::number(shape.files), QStringLiteral("--texture-bytes"),
                                      QString::number(shape.bytes), QStringLiteral("--random"), QStringLiteral("--sync")},
                                     [zip](QSettings &ini) {
                                         ini.setValue(QStringLiteral("Settings/zipUpEnabled"), zip);
                                         ini.setValue(QStringLiteral("Settings/logLevel"), logLevel());
                                         if (qEnvironmentVariableIsSet("PESK_BENCH_SEND_BUFFER"))
                                             ini.setValue(QStringLiteral("Network/sftpSendBuffer"),
                                                          qEnvironmentVariableIntValue("PESK_BENCH_SEND_BUFFER"));
                                     });
    if (!began.isEmpty()) {
        row->failure = began.left(300);
        return;
    }
    ClientMark mark;
    mark.start(road.client.process()->processId());
    const int sent = road.farm.waitFor(QStringLiteral("request"), [](const QJsonObject &e) {
        return e.value(QStringLiteral("action")) == QLatin1String("checkFiles");
    }, 3600 * 1000);
    row->client = mark.since();
    // Up to the farm's stamp: this benchmark reads the farm's events some milliseconds late.
    if (sent >= 0)
        row->client.ms = road.farm.events().at(sent).atMs - mark.startedAtMs;
    if (sent < 0) {
        row->client.ms = -1;
        row->failure = QStringLiteral("no checkFiles\n") + road.story().right(1500);
        return;
    }
    QStringList textures;
    for (const QString &file : road.jobFiles()) {
        if (file.startsWith(QLatin1String("tex/")))
            textures << file;
    }
    for (const QString &file : textures)
        row->bytes += QFileInfo(road.localFile(file)).size();
    // The archives the farm unpacked (before the check, at the latest).
    road.farm.waitFor(QStringLiteral("checked"), {}, 600000);
    if (zip) {
        qint64 archives = 0;
        for (const RoadFarm::Event &event : road.farm.events(QStringLiteral("unpacked")))
            archives += qint64(event.fields.value(QStringLiteral("archive")).toDouble());
        row->archiveRatio = row->bytes > 0 ? double(archives) / double(row->bytes) : 0;
    }
    road.client.exitUninstall();
    // The client's files on the farm go first, so curl starts with the memory the
    // client had (their pages cached on the farm's side would hold a GiB of it).
    for (const QString &file : textures)
        QFile::remove(road.farm.filePath(file));

    QList<CurlTransfer> transfers;
    for (const QString &file : textures)
        transfers << CurlTransfer{QStringLiteral("-T"), road.localFile(file), QStringLiteral("curl/") + file};
    QString errors;
    row->curl = curlOnFarm(road.farm, row->transport, {QStringLiteral("curl"), QStringLiteral("curl/tex")}, transfers, [&] {
        for (const CurlTransfer &transfer : transfers)
            QFile::remove(road.farm.filePath(transfer.remote));
    }, &errors);
    if (!row->curl.best().ok())
        row->failure = QStringLiteral("curl failed: ") + errors;
    if (zip) {
        // The bound's copy: the same files once more on the same disk.
        const QString copies = road.client.userFolder(road.farm.user()) + QStringLiteral("/copies");
        QDir().mkpath(copies);
        QStringList command{QStringLiteral("cp")};
        for (const QString &file : textures)
            command << road.localFile(file);
        command << copies;
        for (const CurlTransfer &transfer : transfers)
            QFile::remove(road.farm.filePath(transfer.remote));
        ::sync();
        settleFreedMemory();
        row->copy = runMeasured(command);
        // What an archive made before its upload meets: the upload right after the copy.
        QTemporaryDir work;
        const QString netrc = work.filePath(QStringLiteral("netrc"));
        QList<CurlTransfer> copied;
        for (const CurlTransfer &transfer : transfers)
            copied << CurlTransfer{transfer.option, copies + QLatin1Char('/') + QFileInfo(transfer.local).fileName(), transfer.remote};
        if (prepareCurl(road.farm, netrc, {}))
            row->copyThenCurl = row->copy;
        if (row->copyThenCurl.ok())
            row->copyThenCurl += curlInOne(curlSide(road.farm, row->transport, netrc), copied, &errors);
        QDir(copies).removeRecursively();
    }
}

void runDownload(Row *row, const Shape &shape)
{
    settleFreedMemory(); // the last row's files
    Road road(row->transport);
    if (!qEnvironmentVariableIsSet("PESK_BENCH_DEBUG"))
        road.clientArguments.clear();
    const QStringList farm = farmOptions(row->transport, {QStringLiteral("--frames"), QString::number(shape.files),
                                                          QStringLiteral("--frame-bytes"), QString::number(shape.bytes),
                                                          QStringLiteral("--frames-at-once"), QStringLiteral("--no-texture-cache")});
    const QString began = road.begin(farm, {QStringLiteral("--textures"), QStringLiteral("0")}, [](QSettings &ini) {
        ini.setValue(QStringLiteral("Settings/logLevel"), logLevel());
    });
    if (!began.isEmpty()) {
        row->failure = began.left(300);
        return;
    }
    const int rendered = road.farm.waitFor(QStringLiteral("state"), [](const QJsonObject &e) {
        return e.value(QStringLiteral("state")) == QLatin1String("RENDERED");
    }, 3600 * 1000);
    ClientMark mark;
    mark.start(road.client.process()->processId());
    const int complete = rendered < 0 ? -1 : road.farm.waitFor(QStringLiteral("downloadComplete"), {}, 3600 * 1000, rendered);
    row->client = mark.since();
    if (complete < 0) {
        row->client.ms = -1;
        row->failure = QStringLiteral("the download did not complete\n") + road.story().right(1500);
        return;
    }
    // From the frames' end on the farm: the mark came when this benchmark read it.
    row->client.ms = road.farm.events().at(complete).atMs - road.farm.events().at(rendered).atMs;
    const QStringList frames = road.frames();
    for (const QString &frame : frames)
        row->bytes += QFileInfo(road.farm.filePath(road.remoteFrame(frame))).size();
    road.client.exitUninstall();
    // curl starts with the free memory the client had: the client's frames, left in the
    // page cache, take a GiB from it, and where little is free curl's pages then come
    // from reclaim (15-25 % slower, measured).
    QDir(road.downloadFolder()).removeRecursively();

    QTemporaryDir work;
    QList<CurlTransfer> transfers;
    for (const QString &frame : frames)
        transfers << CurlTransfer{QStringLiteral("-o"), work.filePath(QFileInfo(frame).fileName()), road.remoteFrame(frame)};
    QString errors;
    row->curl = curlOnFarm(road.farm, row->transport, {}, transfers, [&] {
        for (const CurlTransfer &transfer : transfers)
            QFile::remove(transfer.local);
    }, &errors);
    if (!row->curl.best().ok())
        row->failure = QStringLiteral("curl failed: ") + errors;
}

double ratio(const Row &row)
{
    return row.client.ok() && row.curl.best().ok() && row.client.ms > 0 ? double(row.curl.best().ms) / double(row.client.ms) : 0;
}

// The median of a row's rounds: each cost its own median (the client's, curl's in both
// modes, the copy's), so a round the machine slowed counts for little.
Row medianRow(const QList<Row> &rounds)
{
    Row row = rounds.last();
    QList<Cost> client, inOne, perFile, copy, copyThenCurl;
    QStringList failures;
    for (const Row &round : rounds) {
        client << round.client;
        inOne << round.curl.inOne;
        perFile << round.curl.perFile;
        copy << round.copy;
        copyThenCurl << round.copyThenCurl;
        if (!round.failure.isEmpty())
            failures << round.failure;
    }
    row.client = medianCost(client);
    row.curl.inOne = medianCost(inOne);
    row.curl.perFile = medianCost(perFile);
    row.copy = medianCost(copy);
    row.copyThenCurl = medianCost(copyThenCurl);
    row.failure = failures.join(QStringLiteral("; "));
    return row;
}

void printRow(const Row &row, const QString &label = {})
{
    out() << label << QStringLiteral("%1 %2 %3 zip %4: ").arg(row.transport, -5).arg(row.direction, -4).arg(row.shape, -11).arg(row.zip ? "on " : "off");
    if (!row.failure.isEmpty() && !row.client.ok()) {
        out() << "failed: " << row.failure << "\n";
        out().flush();
        return;
    }
    out() << QStringLiteral("client %1 (%2 MiB/s); curl one process %3, per file %4; ratio %5")
                 .arg(fmtCost(row.client))
                 .arg(mibPerSecond(row.bytes, row.client.ms), 0, 'f', 0)
                 .arg(fmtCost(row.curl.inOne))
                 .arg(fmtCost(row.curl.perFile))
                 .arg(ratio(row), 0, 'f', 2);
    if (row.zip && row.copy.ok()) {
        const Cost &curl = row.curl.best();
        out() << QStringLiteral("; archive/file %1; bound curl + one copy %2 s, %3 CPU-s")
                     .arg(row.archiveRatio, 0, 'f', 3)
                     .arg((curl.ms + row.copy.ms) / 1000.0, 0, 'f', 2)
                     .arg(curl.cpuSeconds + row.copy.cpuSeconds, 0, 'f', 2);
        if (row.copyThenCurl.ok())
            out() << QStringLiteral("; copy, then curl of the copies %1 s, %2 CPU-s")
                         .arg(row.copyThenCurl.ms / 1000.0, 0, 'f', 2)
                         .arg(row.copyThenCurl.cpuSeconds, 0, 'f', 2);
    }
    if (!row.failure.isEmpty())
        out() << " (" << row.failure.left(300) << ")";
    out() << "\n";
    out().flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    useTheBuild();
    QCommandLineParser parser;
    const QCommandLineOption transportsOption(QStringLiteral("transports"), QStringLiteral("Transports."), QStringLiteral("list"),
                                              QStringLiteral("ftp,ftps,sftp,https,torva"));
    const QCommandLineOption directionsOption(QStringLiteral("directions"), QStringLiteral("up, down."), QStringLiteral("list"),
                                              QStringLiteral("up,down"));
    const QCommandLineOption shapesOption(QStringLiteral("shapes"), QStringLiteral("big (1 x 1 GiB), many (200 x 5 MiB)."),
                                          QStringLiteral("list"), QStringLiteral("big,many"));
    const QCommandLineOption zipOption(QStringLiteral("zip"), QStringLiteral("off, on (uploads)."), QStringLiteral("list"),
                                       QStringLiteral("off,on"));
    const QCommandLineOption cacheOption(QStringLiteral("texture-cache"), QStringLiteral("The farm's texture cache on."));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds of each row; the median counts."),
                                          QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({transportsOption, directionsOption, shapesOption, zipOption, cacheOption, roundsOption});
    parser.addHelpOption();
    parser.process(app);

    const int roundCount = qMax(1, parser.value(roundsOption).toInt());
    QList<Row> rows;
    for (const QString &transport : parser.value(transportsOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        for (const QString &direction : parser.value(directionsOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            for (const QString &shapeName : parser.value(shapesOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const QStringList zips = direction == QLatin1String("up") ? parser.value(zipOption).split(QLatin1Char(','))
                                                                          : QStringList{QStringLiteral("off")};
                for (const QString &zip : zips) {
                    if (zip == QLatin1String("on") && transport.startsWith(QLatin1String("ftp")))
                        continue; // FTP is never zipped
                    QList<Row> rounds;
                    for (int round = 1; round <= roundCount; ++round) {
                        Row row;
                        row.transport = transport;
                        row.direction = direction;
                        row.zip = zip == QLatin1String("on");
                        const Shape shape = shapeOf(shapeName);
                        row.shape = shape.name;
                        if (direction == QLatin1String("up"))
                            runUpload(&row, shape, parser.isSet(cacheOption));
                        else
                            runDownload(&row, shape);
                        printRow(row, roundCount > 1 ? QStringLiteral("round %1/%2  ").arg(round).arg(roundCount) : QString());
                        rounds << row;
                    }
                    if (roundCount == 1) {
                        rows << rounds.first();
                        continue;
                    }
                    const Row row = medianRow(rounds);
                    printRow(row, QStringLiteral("median       "));
                    rows << row;
                }
            }
        }
    }

    out() << "\nratio = curl's time / the client's; CPU-s client / curl (curl's faster mode)\n";
    out() << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                 .arg(QStringLiteral("transport"), -10)
                 .arg(QStringLiteral("direction"), -10)
                 .arg(QStringLiteral("zip"), -4)
                 .arg(QStringLiteral("1 x 1 GiB"), -22)
                 .arg(QStringLiteral("200 x 5 MiB"), -22)
                 .arg(QStringLiteral("peak MiB client / curl"));
    QList<Row> printed;
    for (const Row &row : rows) {
        bool done = false;
        for (const Row &other : printed)
            done = done || (other.transport == row.transport && other.direction == row.direction && other.zip == row.zip);
        if (done)
            continue;
        printed << row;
        QString cells[2];
        qint64 peaks[2] = {0, 0};
        qint64 curlPeaks[2] = {0, 0};
        for (const Row &cell : rows) {
            if (cell.transport != row.transport || cell.direction != row.direction || cell.zip != row.zip)
                continue;
            const int at = cell.shape.startsWith(QLatin1String("1 x")) ? 0 : 1;
            cells[at] = cell.client.ok() && cell.curl.best().ok()
                ? QStringLiteral("%1 (%2/%3)").arg(ratio(cell), 0, 'f', 2).arg(cell.client.cpuSeconds, 0, 'f', 1).arg(cell.curl.best().cpuSeconds, 0, 'f', 1)
                : QStringLiteral("-");
            peaks[at] = cell.client.peakKiB / 1024;
            curlPeaks[at] = cell.curl.best().peakKiB / 1024;
        }
        out() << QStringLiteral("%1 %2 %3 %4 %5 %6/%7\n")
                     .arg(row.transport, -10)
                     .arg(row.direction, -10)
                     .arg(row.zip ? "on" : "off", -4)
                     .arg(cells[0].isEmpty() ? QStringLiteral("-") : cells[0], -22)
                     .arg(cells[1].isEmpty() ? QStringLiteral("-") : cells[1], -22)
                     .arg(qMax(peaks[0], peaks[1]))
                     .arg(qMax(curlPeaks[0], curlPeaks[1]));
    }
    out().flush();
    return 0;
}

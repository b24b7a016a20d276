// The road of one large job, per transport: 200 textures of 1 GiB in all dropped as a
// host plug-in drops them (the farm's texture cache on), a render that writes 100
// frames of 256 MiB in all at once, and the time from the drop to the farm hearing that
// the last frame is on disk, with its phases, the client's CPU seconds and peak memory;
// against curl(1) uploading the same 200 files and downloading the same 100 frames on
// the same farm in the same run, in its faster mode (one process for all files or one
// per file, each direction: one process for the frames meets curl 7.88's random 1 s
// stall before a data connection on a reused FTP connection), with the farm's render
// wait added to its time, as the client's time holds it too. The accelerated
// transport, which curl cannot speak, is measured against curl over FTPS.
//
//   build/bench/road_bench [ftp ftps sftp https torva]
// Needs root for SFTP and HTTPS (the farm's account and port 443), like the farm.
#include "benchstats.h"
#include "farmcurl.h"
#include "roadfixture.h"

#include <QCoreApplication>
#include <QDateTime>

using namespace benchstats;
using namespace road;

namespace {

constexpr int kTextures = 200;
constexpr qint64 kTextureBytes = (qint64(1) << 30) / kTextures;
constexpr int kFrames = 100;
// Frames of some 2.6 MB each: the renderer's pictures take about 3 bytes a pixel.
const QString kFramePixels = QStringLiteral("930");

bool runOne(const QString &transport)
{
    Road road(transport);
    road.clientArguments.clear();
    const QStringList farm = farmOptions(transport, {QStringLiteral("--frames"), QString::number(kFrames),
                                                     QStringLiteral("--frame-pixels"), kFramePixels});
    const QString began = road.begin(farm,
                                     {QStringLiteral("--textures"), QString::number(kTextures),
                                      QStringLiteral("--texture-bytes"), QString::number(kTextureBytes),
                                      QStringLiteral("--sync")});
    if (!began.isEmpty()) {
        out() << transport << ": " << began.left(400) << Qt::endl;
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 dropped = QDateTime::currentMSecsSinceEpoch();
    const qint64 clientPid = road.client.process()->processId();
    const double cpuBefore = cpuSecondsOf(clientPid);
    Watch watch;
    const QString ended = road.end(&watch, 3600 * 1000);
    const qint64 clientMs = clock.elapsed();
    const double clientCpu = cpuSecondsOf(clientPid) - cpuBefore;
    // Where the time went: up to the file check, rendering, down to the last frame.
    const auto at = [&road](const QString &name) {
        const QList<RoadFarm::Event> events = road.farm.events(name);
        return events.isEmpty() ? qint64(0) : events.first().atMs;
    };
    const qint64 checked = at(QStringLiteral("checked"));
    qint64 rendered = 0;
    for (const RoadFarm::Event &event : road.farm.events(QStringLiteral("state"))) {
        if (event.fields.value(QStringLiteral("state")) == QLatin1String("RENDERED"))
            rendered = event.atMs;
    }
    const qint64 complete = at(QStringLiteral("downloadComplete"));
    const qint64 peak = peakKiBOf(clientPid);
    out() << QStringLiteral("%1 the client: upload %2 s, render %3 s, download after the render %4 s; %5 CPU-s, peak memory %6 MiB\n")
                 .arg(transport, -6)
                 .arg((checked - dropped) / 1000.0, 0, 'f', 1)
                 .arg((rendered - checked) / 1000.0, 0, 'f', 1)
                 .arg((complete - rendered) / 1000.0, 0, 'f', 1)
                 .arg(clientCpu, 0, 'f', 1)
                 .arg(peak / 1024.0, 0, 'f', 0);
    if (!ended.isEmpty() || !road.firstDifferentFile().isEmpty() || !road.firstDifferentFrame().isEmpty()) {
        out() << transport << ": the road failed " << ended.left(400) << Qt::endl;
        return false;
    }
    road.client.exitUninstall();
    const qint64 bytes = qint64(kTextures) * kTextureBytes;
    qint64 frameBytes = 0;
    for (const QString &frame : road.frames())
        frameBytes += QFileInfo(road.farm.filePath(road.remoteFrame(frame))).size();

    // curl: the same files to a folder of its own on the farm, the same frames back.
    QTemporaryDir work;
    QList<CurlTransfer> up;
    for (const QString &file : road.jobFiles()) {
        if (file.startsWith(QLatin1String("tex/")))
            up << CurlTransfer{QStringLiteral("-T"), road.localFile(file), QStringLiteral("curl/") + file};
    }
    QList<CurlTransfer> down;
    for (const QString &frame : road.frames())
        down << CurlTransfer{QStringLiteral("-o"), work.filePath(QFileInfo(frame).fileName()), road.remoteFrame(frame)};
    QString errors;
    const CurlBest curlUp = curlOnFarm(road.farm, transport, {QStringLiteral("curl"), QStringLiteral("curl/tex")}, up, [&] {
        for (const CurlTransfer &transfer : up)
            QFile::remove(road.farm.filePath(transfer.remote));
    }, &errors);
    const CurlBest curlDown = curlOnFarm(road.farm, transport, {}, down, [&] {
        for (const CurlTransfer &transfer : down)
            QFile::remove(transfer.local);
    }, &errors);
    if (!curlUp.best().ok() || !curlDown.best().ok()) {
        out() << transport << ": curl failed: " << errors << Qt::endl;
        return false;
    }
    // The farm's render wait is in the client's time: curl waits for it too.
    const qint64 renderMs = rendered > checked && checked > 0 ? rendered - checked : 0;
    const qint64 curlMs = curlUp.best().ms + renderMs + curlDown.best().ms;
    out() << QStringLiteral("%1 curl: upload %2 s (%3), render %4 s, download %5 s (%6); %7 CPU-s, peak memory %8 MiB\n")
                 .arg(transport, -6)
                 .arg(curlUp.best().ms / 1000.0, 0, 'f', 1)
                 .arg(curlUp.bestName())
                 .arg(renderMs / 1000.0, 0, 'f', 1)
                 .arg(curlDown.best().ms / 1000.0, 0, 'f', 1)
                 .arg(curlDown.bestName())
                 .arg(curlUp.best().cpuSeconds + curlDown.best().cpuSeconds, 0, 'f', 1)
                 .arg(qMax(curlUp.best().peakKiB, curlDown.best().peakKiB) / 1024.0, 0, 'f', 0);
    out() << QStringLiteral("%1 client %2 s, curl %3 s over %4 MiB: ratio %5 (upload %6, download after the render %7)%8\n")
                 .arg(transport, -6)
                 .arg(clientMs / 1000.0, 0, 'f', 1)
                 .arg(curlMs / 1000.0, 0, 'f', 1)
                 .arg((bytes + frameBytes) >> 20)
                 .arg(clientMs > 0 ? double(curlMs) / double(clientMs) : 0.0, 0, 'f', 2)
                 .arg(checked > dropped ? double(curlUp.best().ms) / double(checked - dropped) : 0.0, 0, 'f', 2)
                 .arg(complete > rendered && rendered > 0 ? double(curlDown.best().ms) / double(complete - rendered) : 0.0, 0, 'f', 2)
                 .arg(transport == QLatin1String("torva") ? QStringLiteral(" (curl over FTPS)") : QString());
    out().flush();
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    useTheBuild();
    QStringList transports = app.arguments().mid(1);
    if (transports.isEmpty())
        transports = QStringList{QStringLiteral("ftp"), QStringLiteral("ftps"), QStringLiteral("sftp"), QStringLiteral("https"),
                      QStringLiteral("torva")};
    out() << "The road of a job of " << kTextures << " textures (1 GiB) and " << kFrames
          << " frames, from the drop to the last frame; ratio = curl's time / the client's\n";
    bool all = true;
    for (const QString &transport : transports)
        all = runOne(transport) && all;
    return all ? 0 : 1;
}

// The road of one large job, per transport: 200 textures of 1 GiB in all dropped as a
// host plug-in drops them, a render that writes 100 frames of 256 MiB in all at once,
// and the time from the drop to the farm hearing that the last frame is on disk, with
// the client's peak memory; against curl(1) uploading the same 200 files and
// downloading the same 100 frames on the same farm in the same run (one process per
// direction, its connection reused). The accelerated transport, which curl cannot
// speak, prints its time only.
//
//   build/bench/road_bench [ftp ftps sftp https torva]
// Needs root for SFTP and HTTPS (the farm's account and port 443), like the farm.
#include "benchstats.h"
#include "roadfixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>

#include <pwd.h>
#include <unistd.h>

using namespace benchstats;
using namespace road;

namespace {

constexpr int kTextures = 200;
constexpr qint64 kTextureBytes = (qint64(1) << 30) / kTextures;
constexpr int kFrames = 100;
// Frames of some 2.6 MB each: the renderer's pictures take about 3 bytes a pixel.
const QString kFramePixels = QStringLiteral("930");

struct CurlSide
{
    QStringList common; // login, TLS, host key
    QString base;       // the URL of the farm's root, ending in "/"
};

CurlSide curlSide(const Road &road, const QString &netrc)
{
    CurlSide side;
    side.common = QStringList{QStringLiteral("-sS"), QStringLiteral("--netrc-file"), netrc, QStringLiteral("--ftp-create-dirs")};
    const QString ca = road.farm.state() + QStringLiteral("/certs/ca.pem");
    const int port = road.farm.port(serverOf(road.transport));
    if (road.transport == QLatin1String("ftp")) {
        side.base = QStringLiteral("ftp://127.0.0.1:%1/").arg(port);
    } else if (road.transport == QLatin1String("ftps")) {
        side.base = QStringLiteral("ftp://127.0.0.1:%1/").arg(port);
        side.common << QStringLiteral("--ssl-reqd") << QStringLiteral("--cacert") << ca;
    } else if (road.transport == QLatin1String("sftp")) {
        side.base = QStringLiteral("sftp://127.0.0.1:%1/~/").arg(port);
        // The host key checked, as the client checks it.
        QFile key(road.farm.state() + QStringLiteral("/sshd/ssh_host_ed25519_key.pub"));
        key.open(QIODevice::ReadOnly);
        const QByteArray blob = QByteArray::fromBase64(key.readAll().split(' ').value(1));
        side.common << QStringLiteral("--hostpubsha256")
                    << QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64(
                           QByteArray::OmitTrailingEquals));
    } else {
        side.base = QStringLiteral("https://127.0.0.1/filetransfers/");
        side.common << QStringLiteral("--cacert") << ca;
    }
    return side;
}

// The client's high-water mark of resident memory, in KiB.
qint64 peakKiB(qint64 pid)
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

bool runOne(const QString &transport)
{
    Road road(transport);
    const QString began = road.begin({QStringLiteral("--frames"), QString::number(kFrames), QStringLiteral("--frame-ms"),
                                      QStringLiteral("0"), QStringLiteral("--queued-ms"), QStringLiteral("0"),
                                      QStringLiteral("--frame-pixels"), kFramePixels},
                                     {QStringLiteral("--textures"), QString::number(kTextures),
                                      QStringLiteral("--texture-bytes"), QString::number(kTextureBytes)});
    if (!began.isEmpty()) {
        out() << transport << ": " << began.left(400) << Qt::endl;
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 dropped = QDateTime::currentMSecsSinceEpoch();
    Watch watch;
    const QString ended = road.end(&watch, 3600 * 1000);
    const qint64 clientMs = clock.elapsed();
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
    out() << QStringLiteral("%1 the client: upload %2 s, render %3 s, download %4 s\n")
                 .arg(transport, -6)
                 .arg((checked - dropped) / 1000.0, 0, 'f', 1)
                 .arg((rendered - checked) / 1000.0, 0, 'f', 1)
                 .arg((complete - rendered) / 1000.0, 0, 'f', 1);
    const qint64 peak = peakKiB(road.client.process()->processId());
    if (!ended.isEmpty() || !road.firstDifferentFile().isEmpty() || !road.firstDifferentFrame().isEmpty()) {
        out() << transport << ": the road failed " << ended.left(400) << Qt::endl;
        return false;
    }
    road.client.exitUninstall();
    const qint64 bytes = qint64(kTextures) * kTextureBytes;
    qint64 frameBytes = 0;
    for (const QString &frame : road.frames())
        frameBytes += QFileInfo(road.farm.filePath(road.remoteFrame(frame))).size();

    if (transport == QLatin1String("torva")) {
        out() << QStringLiteral("%1 client %2 s (%3 MiB/s over %4 MiB), peak memory %5 MiB, curl: -\n")
                     .arg(transport, -6)
                     .arg(clientMs / 1000.0, 0, 'f', 1)
                     .arg(mibPerSecond(bytes + frameBytes, clientMs), 0, 'f', 1)
                     .arg((bytes + frameBytes) >> 20)
                     .arg(peak / 1024.0, 0, 'f', 0);
        return true;
    }

    // curl: the same files to a folder of its own on the farm, the same frames back.
    QTemporaryDir work;
    const QString netrc = work.filePath(QStringLiteral("netrc"));
    writeNetrc(netrc, QStringLiteral("127.0.0.1"), road.farm.user(), QString::fromUtf8(readFile(road.farm.state() + QStringLiteral("/password"))).trimmed());
    if (const passwd *account = ::getpwnam(road.farm.user().toLocal8Bit().constData())) {
        // Apache takes no PUT into a folder that is not there.
        for (const QString &folder : {QStringLiteral("curl"), QStringLiteral("curl/tex")}) {
            QDir().mkpath(road.farm.filePath(folder));
            [[maybe_unused]] const int ignored = ::chown(QFile::encodeName(road.farm.filePath(folder)).constData(),
                                                         account->pw_uid, account->pw_gid);
        }
    }
    const CurlSide side = curlSide(road, netrc);
    QStringList up = side.common;
    for (const QString &file : road.jobFiles()) {
        if (file.startsWith(QLatin1String("tex/")))
            up << QStringLiteral("-T") << road.localFile(file) << side.base + QStringLiteral("curl/") + file;
    }
    QStringList down = side.common;
    for (const QString &frame : road.frames())
        down << QStringLiteral("-o") << work.filePath(QFileInfo(frame).fileName()) << side.base + road.remoteFrame(frame);
    const qint64 upMs = timeCurl(up);
    const qint64 downMs = upMs < 0 ? -1 : timeCurl(down);
    if (upMs < 0 || downMs < 0)
        return false;
    const qint64 curlMs = upMs + downMs;
    // The farm's render is in the client's time, not in curl's: the second ratio leaves it out.
    const qint64 renderMs = rendered > checked && checked > 0 ? rendered - checked : 0;
    out() << QStringLiteral("%1 without the render: ratio %2\n")
                 .arg(transport, -6)
                 .arg(clientMs > renderMs ? double(upMs + downMs) / double(clientMs - renderMs) : 0.0, 0, 'f', 2);
    out() << QStringLiteral("%1 client %2 s, curl %3 s (up %4 s, down %5 s), ratio %6, client peak memory %7 MiB\n")
                 .arg(transport, -6)
                 .arg(clientMs / 1000.0, 0, 'f', 1)
                 .arg(curlMs / 1000.0, 0, 'f', 1)
                 .arg(upMs / 1000.0, 0, 'f', 1)
                 .arg(downMs / 1000.0, 0, 'f', 1)
                 .arg(clientMs > 0 ? double(curlMs) / double(clientMs) : 0.0, 0, 'f', 2)
                 .arg(peak / 1024.0, 0, 'f', 0);
    out().flush();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("PESK_BIN_DIR"))
        qputenv("PESK_BIN_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")));
    if (qEnvironmentVariableIsEmpty("PESK_PLUGIN_DIR"))
        qputenv("PESK_PLUGIN_DIR", qgetenv("PESK_BIN_DIR") + "/plugins");
    QStringList transports = app.arguments().mid(1);
    if (transports.isEmpty())
        transports = QStringList{QStringLiteral("ftp"), QStringLiteral("ftps"), QStringLiteral("sftp"), QStringLiteral("https"),
                      QStringLiteral("torva")};
    out() << "The road of a job of " << kTextures << " textures (1 GiB) and " << kFrames
          << " frames, from the drop to the last frame; ratio = curl's time / the client's (aim: 0.8 or more)\n";
    bool all = true;
    for (const QString &transport : transports)
        all = runOne(transport) && all;
    return all ? 0 : 1;
}

#pragma once

// What the road tests share: the local farm and a copy of the built client for one
// transport, the job's paths on both sides, and a watch on what they leave behind while
// the job travels.
#include <QtTest>

#include "pesksettings.h"
#include "roadclient.h"
#include "roadfarm.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <functional>

// QVERIFY2 with a long explanation: Qt Test cuts a failure's message at about 1 KiB, so
// the whole text goes to stderr first and the message keeps its start.
#define ROAD_VERIFY2(condition, explanation)                                                                           \
    do {                                                                                                               \
        const bool holds = (condition);                                                                                \
        if (!holds) {                                                                                                  \
            const QString told = (explanation);                                                                        \
            std::fprintf(stderr, "%s\n", qPrintable(told));                                                            \
            QTest::qVerify(false, #condition, qPrintable(told.left(300) + QStringLiteral(" (all above)")), __FILE__,  \
                           __LINE__);                                                                                  \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

// In a test function: skips when Road::begin says a server cannot run here, fails on
// any other complaint.
#define ROAD_REQUIRE_BEGUN(began)                                                                                      \
    do {                                                                                                               \
        const QString why = (began);                                                                                   \
        if (why.startsWith(QLatin1String("skip: ")))                                                                   \
            QSKIP(qPrintable(why));                                                                                    \
        ROAD_VERIFY2(why.isEmpty(), why);                                                                              \
    } while (false)

namespace road {

inline const QString kJob = QStringLiteral("road.max");
// A transfer this far along is in the middle of its file.
constexpr qint64 kStarted = 50000;

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files below folder with their modification times.
inline QMap<QString, QDateTime> stamps(const QString &folder, const QStringList &names)
{
    QMap<QString, QDateTime> found;
    for (const QString &name : names)
        found.insert(name, QFileInfo(folder + QLatin1Char('/') + name).lastModified());
    return found;
}

// The farm's server for a transport.
inline QString serverOf(const QString &transport)
{
    return transport == QLatin1String("ftps") ? QStringLiteral("ftp") : transport;
}

// What the client and the farm leave behind while the job travels, sampled as the
// test waits.
struct Watch
{
    QStringList statusFiles;             // each new content of the status file
    bool downloadedBeforeLastFrame = false;
    int framesLocalWhenRendered = -1;    // frames in the download folder at RENDERED
};

// Farm options and client settings that slow the side under test, so a fault lands in
// the middle of a file: the client's own bandwidth limit, whole (unzipped) uploads, and
// for downloads frames of some 9 MB with a small receive buffer (a frame that fits into
// the sockets' buffers whole has left the server before any fault).
inline QStringList slowFarm(bool upload)
{
    return upload ? QStringList{QStringLiteral("--frames"), QStringLiteral("2"), QStringLiteral("--frame-ms"),
                                QStringLiteral("300")}
                  : QStringList{QStringLiteral("--frames"), QStringLiteral("2"), QStringLiteral("--frame-ms"),
                                QStringLiteral("300"), QStringLiteral("--frame-pixels"), QStringLiteral("1700")};
}
inline QStringList slowJob()
{
    return {QStringLiteral("--textures"), QStringLiteral("3"), QStringLiteral("--texture-bytes"), QStringLiteral("900000")};
}
inline std::function<void(QSettings &)> slowClient(bool upload)
{
    return [upload](QSettings &ini) {
        ini.setValue(QStringLiteral("Settings/zipUpEnabled"), false);
        ini.setValue(QStringLiteral("Settings/logLevel"), 10);
        if (upload) {
            ini.setValue(QStringLiteral("Network/bandwidthLimitUpload"), true);
            ini.setValue(QStringLiteral("Network/bandwidthLimitUploadvalue"), 300);
        } else {
            ini.setValue(QStringLiteral("Network/bandwidthLimitDownload"), true);
            ini.setValue(QStringLiteral("Network/bandwidthLimitDownloadvalue"), 16000);
            ini.setValue(QStringLiteral("Network/sftpReceiveBuffer"), 65536);
        }
    };
}

// A file caught in the middle of its transfer, and what was complete by then.
struct MidTransfer
{
    QString interrupted;             // empty: none caught
    QStringList completed;
    QMap<QString, QDateTime> before; // the stamps of the completed files
    int logBefore = 0;               // the server's log lines by then
};

class Road
{
public:
    explicit Road(const QString &transport)
        : transport(transport)
    {
    }

    QString downloadFolder() const
    {
        return client.userFolder(farm.user()) + QStringLiteral("/QuilmPesk/Download/output/") + kJob;
    }
    QString cfgPath() const { return client.userFolder(farm.user()) + QLatin1Char('/') + kJob + QStringLiteral(".cfg"); }
    QString statusPath() const { return client.userFolder(farm.user()) + QStringLiteral("/orvex_qzlm_status_info.txt"); }
    QStringList frames() const
    {
        QStringList files;
        for (const RoadFarm::Event &event : farm.events(QStringLiteral("frame")))
            files << event.fields.value(QStringLiteral("file")).toString();
        return files;
    }
    int localFrames() const
    {
        int count = 0;
        for (const QString &frame : frames())
            count += QFileInfo(downloadFolder() + QLatin1Char('/') + frame).isFile() ? 1 : 0;
        return count;
    }
    bool lastFrameRendered() const
    {
        for (const RoadFarm::Event &event : farm.events(QStringLiteral("frame"))) {
            if (event.fields.value(QStringLiteral("done")) == event.fields.value(QStringLiteral("count")))
                return true;
        }
        return false;
    }

    // One sample of the watch.
    void sample(Watch *watch)
    {
        // The .cfg before the farm's events: whatever the client had written by then, the
        // farm had reported before it. Read the other way round, a frame rendered and
        // fetched between the two reads looked like a download ahead of the render.
        const bool downloaded = readFile(cfgPath()).contains("downloaded=true");
        farm.poll();
        const QString status = QString::fromUtf8(readFile(statusPath()));
        if (!status.isEmpty() && (watch->statusFiles.isEmpty() || watch->statusFiles.last() != status))
            watch->statusFiles << status;
        if (downloaded && !lastFrameRendered())
            watch->downloadedBeforeLastFrame = true;
        if (watch->framesLocalWhenRendered < 0
            && farm.waitFor(QStringLiteral("state"),
                            [](const QJsonObject &e) { return e.value(QStringLiteral("state")) == QLatin1String("RENDERED"); },
                            0)
                   >= 0)
            watch->framesLocalWhenRendered = localFrames();
    }

    // Waits for an event while sampling.
    int waitWatching(Watch *watch, const QString &name, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && client.isRunning()) {
            sample(watch);
            const int found = farm.waitFor(name, {}, 0);
            if (found >= 0)
                return found;
            QTest::qWait(20);
        }
        return -1;
    }

    // The farm with this transport's server, the client set up for it (adjust changes
    // its settings.ini before the start), logged in, and the job dropped. Empty when
    // all went well; "skip: <why>" when the server cannot run here.
    QString begin(const QStringList &farmOptions, const QStringList &jobOptions,
                  const std::function<void(QSettings &)> &adjust = {})
    {
        const QString server = serverOf(transport);
        if (!farm.start(QStringList{QStringLiteral("--servers"), server} + farmOptions))
            return farm.errorString();
        if (!farm.missing(server).isEmpty())
            return QStringLiteral("skip: ") + farm.missing(server);
        if (!client.isValid())
            return QStringLiteral("the client cannot be copied");
        if (!farm.writeClientSettings(client.appFolder(), client.projects(), transport))
            return farm.errorString();
        if (adjust) {
            const auto ini = PeskSettings::openSettingsFile(client.appFolder() + QStringLiteral("/settings.ini"));
            adjust(*ini);
            ini->sync();
        }
        if (!client.start(clientArguments))
            return QStringLiteral("the client does not start");
        if (farm.waitFor(QStringLiteral("login"),
                         [](const QJsonObject &e) { return e.value(QStringLiteral("accepted")).toBool(); }, 60000)
            < 0)
            return QStringLiteral("no login\n") + story();
        textures = jobOptions.contains(QStringLiteral("--textures"))
            ? jobOptions.value(jobOptions.indexOf(QStringLiteral("--textures")) + 1).toInt()
            : 3;
        if (!farm.dropJob(client.projects(), QStringList{QStringLiteral("--name"), kJob} + jobOptions))
            return farm.errorString();
        return QString();
    }

    // Waits for the farm to hear that every frame is downloaded, and for the .cfg's
    // last line.
    QString end(Watch *watch, int timeoutMs = 150000)
    {
        if (waitWatching(watch, QStringLiteral("downloadComplete"), timeoutMs) < 0)
            return QStringLiteral("the download did not complete\n") + story();
        QDeadlineTimer deadline(20000);
        while (!readFile(cfgPath()).contains("linkCreated=true")) {
            if (deadline.hasExpired())
                return QStringLiteral("no linkCreated=true\n") + QString::fromUtf8(readFile(cfgPath()));
            QTest::qWait(50);
        }
        sample(watch);
        return QString();
    }

    // The job's files as the host plug-in wrote them, relative to the user folder.
    QStringList jobFiles() const
    {
        QStringList files{kJob, kJob + QStringLiteral(".jpg")};
        for (int i = 1; i <= textures; ++i)
            files << QStringLiteral("tex/road_texture%1.raw").arg(i);
        return files;
    }
    QString localFile(const QString &file) const { return client.userFolder(farm.user()) + QLatin1Char('/') + file; }
    QString remoteFrame(const QString &frame) const { return QStringLiteral("output/") + kJob + QLatin1Char('/') + frame; }

    // The first file that differs between the client and the farm; empty when none does.
    QString firstDifferentFile() const
    {
        for (const QString &file : jobFiles()) {
            const QByteArray local = readFile(localFile(file));
            if (local.isEmpty() || readFile(farm.filePath(file)) != local)
                return file;
        }
        return QString();
    }
    QString firstDifferentFrame() const
    {
        for (const QString &frame : frames()) {
            const QByteArray served = readFile(farm.filePath(remoteFrame(frame)));
            if (served.isEmpty() || readFile(downloadFolder() + QLatin1Char('/') + frame) != served)
                return frame;
        }
        return QString();
    }

    // Waits until a file is in the middle of its transfer: a texture on the farm (or
    // Apache's hidden copy of one) for an upload, a frame with its marker in the download
    // folder for a download; its name, empty on time-out. The files complete by then go
    // to *completed.
    QString waitMidTransfer(Watch *watch, bool upload, QStringList *completed, int timeoutMs = 120000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            sample(watch);
            completed->clear();
            QString interrupted;
            if (upload) {
                for (const QString &file : jobFiles()) {
                    const qint64 size = QFileInfo(farm.filePath(file)).size();
                    if (size == QFileInfo(localFile(file)).size())
                        *completed << file;
                    else if (file.startsWith(QLatin1String("tex/")) && size >= kStarted)
                        interrupted = file;
                }
                QDirIterator it(farm.filePath(QStringLiteral("tex")), QDir::Files | QDir::Hidden);
                while (interrupted.isEmpty() && it.hasNext()) {
                    it.next();
                    if (it.fileName().startsWith(QLatin1Char('.')) && it.fileInfo().size() >= kStarted)
                        interrupted = QStringLiteral("tex/") + it.fileName();
                }
            } else {
                for (const QString &frame : frames()) {
                    const QString local = downloadFolder() + QLatin1Char('/') + frame;
                    const bool marked = QFile::exists(local + QStringLiteral(".dlstarted"));
                    if (!marked && QFileInfo(local).isFile())
                        *completed << frame;
                    else if (marked && QFileInfo(local).size() >= kStarted)
                        interrupted = frame;
                }
            }
            if (!interrupted.isEmpty())
                return interrupted;
            QTest::qWait(10);
        }
        return QString();
    }

    // After a fault: the job completes, every file and frame is byte for byte the same
    // on both sides, "downloaded=true" came after the last frame, and the files that
    // were complete before the fault (their stamps in `before`) were not written again.
    QString completesAfterFault(Watch *watch, bool upload, const QMap<QString, QDateTime> &before)
    {
        const QString ended = end(watch, 200000);
        if (!ended.isEmpty())
            return ended;
        if (!firstDifferentFile().isEmpty())
            return QStringLiteral("differs on the farm: ") + firstDifferentFile();
        const QString frame = firstDifferentFrame();
        if (!frame.isEmpty()) {
            const QString local = downloadFolder() + QLatin1Char('/') + frame;
            return QStringLiteral("differs in the download folder: %1 (%2 of %3 bytes%4)")
                .arg(frame)
                .arg(QFileInfo(local).size())
                .arg(QFileInfo(farm.filePath(remoteFrame(frame))).size())
                .arg(QFile::exists(local + QStringLiteral(".dlstarted")) ? QStringLiteral(", marker still there")
                                                                          : QString());
        }
        if (watch->downloadedBeforeLastFrame)
            return QStringLiteral("downloaded=true came before the last frame");
        const QMap<QString, QDateTime> after = stamps(upload ? farm.root() : downloadFolder(), before.keys());
        if (after != before)
            return QStringLiteral("a file complete before the fault was written again");
        return QString();
    }

    // The job dropped with the side under test slowed (see slowFarm), then a file
    // caught in the middle of its transfer.
    QString beginSlowed(bool upload)
    {
        std::function<void(QSettings &)> adjust = slowClient(upload);
        if (serverOf(transport) == QLatin1String("torva")) {
            // The accelerated transport has no rate limit: the farm's server reads or
            // sends slowly instead (a frame of 1 MiB blocks then takes about 180 ms, not a
            // few milliseconds that a look at the folder could miss).
            const QByteArray fault = upload ? R"({"readDelayMs": 150})" : R"({"frameDelayMs": 20})";
            adjust = [this, adjust, fault](QSettings &ini) {
                adjust(ini);
                QFile faults(farm.state() + QStringLiteral("/logs/torva/faults.json"));
                if (faults.open(QIODevice::WriteOnly))
                    faults.write(fault);
            };
        }
        return begin(slowFarm(upload), slowJob(), adjust);
    }
    MidTransfer catchMidTransfer(Watch *watch, bool upload)
    {
        MidTransfer caught;
        caught.interrupted = waitMidTransfer(watch, upload, &caught.completed);
        caught.before = stamps(upload ? farm.root() : downloadFolder(), caught.completed);
        caught.logBefore = farm.logLines(serverOf(transport)).size();
        return caught;
    }

    QString story() const
    {
        return QStringLiteral("farm:\n") + farm.output().right(6000) + QStringLiteral("\nclient log:\n")
               + client.log().right(6000);
    }

    const QString transport;
    QStringList clientArguments{QStringLiteral("--debug")};
    int textures = 3;
    RoadFarm farm;
    RoadClient client;
};



// The offsets of the REST commands in an FTP server's log.
inline QList<qint64> restOffsets(const QStringList &log)
{
    QList<qint64> offsets;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String("REST ")))
            offsets << line.mid(5).toLongLong();
    }
    return offsets;
}

} // namespace road

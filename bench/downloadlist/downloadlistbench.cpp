// The download-list builder on a listing of 20,000 files in 100 folders, half of them
// already in the download folder, against find(1) listing that folder with sizes.
//
//   downloadlist_bench [--folders 100] [--files 200] [--rounds 5] [--folder /tmp]
//
// The builder reads every listed folder once and decides each file by one look-up;
// the aim is within three times find's time.

#include "downloadlistupdater.h"
#include "peskproject.h"
#include "pesksettings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "../benchstats.h"

using benchstats::median;
using benchstats::out;

// Measures DownloadListUpdater::fileListUpdateSlot() on a made-up JSON listing, next to find(1)
// walking the same folder. The listing and the files on disk are made once; each round then
// empties the job's download list, runs the builder and runs find. The environment variable for
// the application folder is set before the settings and the job are created, and the job stays in
// settings.jobList until the rounds are over. The exit code also checks the result: the builder
// must have listed half the files, 10,000 of 20,000 by default.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the job builds its menu entry
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("folders"), QStringLiteral("Listed folders."), QStringLiteral("n"),
                      QStringLiteral("100")});
    parser.addOption({QStringLiteral("files"), QStringLiteral("Files per folder."), QStringLiteral("n"),
                      QStringLiteral("200")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds."), QStringLiteral("n"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Where the download folder is made."),
                      QStringLiteral("path"), QDir::tempPath()});
    parser.process(app);
    const int folderCount = parser.value(QStringLiteral("folders")).toInt();
    const int fileCount = parser.value(QStringLiteral("files")).toInt();
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    QTemporaryDir work(parser.value(QStringLiteral("folder")) + QStringLiteral("/downloadlistbench-XXXXXX"));
    if (!work.isValid())
        return 1;
    qputenv("QUILMPESK_APP_DIR", QFile::encodeName(work.path()));
    // The job's download folder and find's starting point alike; the listed paths are relative to
    // it.
    const QString base = work.path() + QStringLiteral("/output");

    // The listing, and every other file of it present locally with its listed size.
    QJsonArray files;
    QJsonArray folders;
    const QByteArray body(1000, 'x');
    for (int f = 0; f < folderCount; ++f) {
        // Padded with zeros: folder 7 is "shot007/frames", and file 12 in it "frame_00012.exr".
        const QString folder = QStringLiteral("shot%1/frames").arg(f, 3, 10, QLatin1Char('0'));
        folders.append(QJsonObject{{"file", folder}});
        QDir().mkpath(base + QLatin1Char('/') + folder);
        for (int i = 0; i < fileCount; ++i) {
            const QString path = folder + QStringLiteral("/frame_%1.exr").arg(i, 5, 10, QLatin1Char('0'));
            files.append(QJsonObject{{"file", path}, {"size", double(body.size())}});
            // Files 0, 2, 4 and so on exist with the listed 1000 bytes, the odd ones are missing:
            // of 200 files per folder 100 are left to fetch.
            if (i % 2 == 0) {
                QFile local(base + QLatin1Char('/') + path);
                // A short write would leave a file whose size differs from the listing and so
                // change what there is to fetch; the run stops instead.
                if (!local.open(QIODevice::WriteOnly) || local.write(body) != body.size())
                    return 1;
            }
        }
    }

    PeskSettings settings;
    settings.localProjectsFolder = work.path();
    settings.username = QStringLiteral("bench");
    settings.syncActive = true;
    settings.transferTestRunning = false;
    auto *job = new PeskProject(&settings, QStringLiteral("bench.max"), QStringLiteral("B1"));
    job->isUnknown = false;
    job->isRendering = true; // the list stays for the next round, no pass starts
    job->localDownloadDir = base;
    settings.jobList.append(job);
    DownloadListUpdater updater(&settings);

    QList<qint64> builderTimes;
    QList<qint64> findTimes;
    int listed = 0;
    for (int round = 0; round < rounds; ++round) {
        // Emptied before the clock starts, so each round builds from nothing and the clearing is
        // not timed.
        job->downloadList.clear();
        QElapsedTimer clock;
        clock.start();
        updater.fileListUpdateSlot(files, folders, job);
        builderTimes << clock.elapsed();
        listed = int(job->downloadList.size());

        QProcess find;
        // find's time includes starting the process and reading its output, not only the walk.
        clock.restart();
        // The doubled backslash hands find a literal \n, which its -printf turns into the line
        // end; %s is the size, %P the path below the starting point.
        find.start(QStringLiteral("find"), {base, QStringLiteral("-type"), QStringLiteral("f"),
                                            QStringLiteral("-printf"), QStringLiteral("%s %P\\n")});
        // -1 waits without limit; the default would give up after 30 seconds on a very large tree.
        find.waitForFinished(-1);
        find.readAllStandardOutput();
        findTimes << clock.elapsed();
        out() << QStringLiteral("  round %1: builder %2 ms, find %3 ms\n")
                     .arg(round + 1)
                     .arg(builderTimes.last())
                     .arg(findTimes.last());
        out().flush();
    }
    const qint64 builder = median(builderTimes);
    // At least 1 ms, since a small tree can measure as 0 and the ratio divides by it. A builder
    // median of 30 ms against 12 ms prints 2.50.
    const qint64 findMs = qMax<qint64>(1, median(findTimes));
    out() << QStringLiteral("%1 listed files in %2 folders, %3 to fetch: builder %4 ms, find %5 ms, ratio %6\n")
                 .arg(files.size())
                 .arg(folders.size())
                 .arg(listed)
                 .arg(builder)
                 .arg(findMs)
                 .arg(double(builder) / double(findMs), 0, 'f', 2);
    // The list holds a plain pointer to the job, so it is emptied before the job is deleted;
    // settings and updater outlive the job.
    settings.jobList.clear();
    delete job;
    return listed == files.size() / 2 ? 0 : 1;
}

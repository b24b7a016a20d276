/*
 * Compares the server's file list of a job with the job's download folder and decides for each
 * file whether to fetch it, continue it, count it as present or ask the user. The slot first
 * indexes the local files by relative path, then walks the listed files against that index,
 * filling the job's downloadList and byte counters. From the outcome it signals a finished
 * download, signals the start of a transfer or sets the flag for a later check. The results live
 * in the PeskProject, so a later pass builds on the list an earlier one left.
 */
#include "downloadlistupdater.h"

#include "base/fileworkqueue.h"
#include "base/pathguard.h"
#include "peskproject.h"
#include "pesksettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>

namespace {

// Files of exactly this size are the farm's placeholders for frames still to come.
constexpr double kPlaceholderSize = 128;
const QString kMarkerSuffix = QStringLiteral("dlstarted");

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// A listed size as bytes: the fraction cut off; missing, negative or absurd values are 0.
qint64 listedSize(const QJsonValue &value)
{
    // A missing or non-numeric size reads as 0. The negated test below also catches NaN, and the
    // upper bound keeps the cast within qint64, whose limit is about 9.22e18; 1536.7 gives 1536.
    const double size = value.toDouble();
    if (!(size >= 0) || size >= 9.0e18)
        return 0;
    return static_cast<qint64>(size);
}

} // namespace

DownloadListUpdater::DownloadListUpdater(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
}

void DownloadListUpdater::log(const PeskProject *job, const QString &text, int level)
{
    // Dereferences the job, so callers must know it still exists; after a signal that may delete
    // it, the pointer is tested before the next log line.
    settings->writeToLog(job->name + text, level);
}

void DownloadListUpdater::fileListUpdateSlot(QJsonArray fileNames, QJsonArray dirListServer, PeskProject *jobObject)
{
    if (!jobObject)
        return;
    // The job's own slots (overwrite questions, folder choice, the end of its pass) run
    // inside this call and may delete it.
    QPointer<PeskProject> job(jobObject);
    // Connected for this call alone, so a question reaches only the job being compared. A
    // connection left in place would make a second pass of the same job run the slot twice per
    // question.
    const QMetaObject::Connection questions =
        connect(this, &DownloadListUpdater::confirmOverwriteSignal, job.data(), &PeskProject::confirmOverwriteSlot);
    // Covers each return below; disconnecting is harmless when the job has already been deleted.
    const auto undirect = qScopeGuard([&questions] { QObject::disconnect(questions); });

    log(job, QStringLiteral(": begin fileListUpdateSlot, tempDownloadList.size(): ") + QString::number(fileNames.size()));
    log(job, QStringLiteral(": lastDownloadCheck: ") + flag(job->lastDownloadCheck));
    log(job, QStringLiteral(": isDownloaded: ") + flag(job->isDownloaded));

    // Both counters are rebuilt from the list below, so a repeated pass does not add to the
    // previous one's sums.
    job->downloadedBytes = 0;
    job->downloadBytesTotal = 0;

    QStringList folders;
    // Relative names compared in one form ("./a", "a/", "a//b"): one local file, one record.
    for (const QJsonValue &entry : qAsConst(dirListServer))
        folders << QDir::cleanPath(entry.toObject().value(QStringLiteral("file")).toString());
    folders << QString(); // the job's own folder, after the listed ones

    if (job->downloadPath.isEmpty())
        job->downloadPath = job->name + QLatin1Char('/');

    const QString base = job->effectiveDownloadDir();
    // The folder may still wait in the queue; the files go into it next.
    FileWorkQueue::instance().settle(base);
    const QString absoluteBase = QFileInfo(base).absoluteFilePath();
    if (base.isEmpty() || !QFileInfo(base).isDir()) {
        log(job, QStringLiteral(": dir does not exists, set default: ") + absoluteBase);
        job->setDefaultDownloadPath(true);
        return;
    }
    log(job, QStringLiteral(": dir exists (48): ") + absoluteBase);

    // The local side, read once: relative path -> size, and the files with a marker.
    QElapsedTimer hashTimer;
    hashTimer.start();
    QElapsedTimer walkTimer;
    walkTimer.start();
    QHash<QString, qint64> localIndex;
    QSet<QString> started;
    for (const QString &folder : qAsConst(folders)) {
        // The empty entry stands for the base folder itself and is not put through the path guard.
        const QString localFolder = folder.isEmpty() ? base : PathGuard::strictChildPath(base, folder);
        if (localFolder.isEmpty()) {
            log(job, QStringLiteral(": folder left out, it leaves the download folder: ") + folder, 0);
            continue;
        }
        // Keys get the same form as the cleaned server paths: folder "beauty" with file "0001.exr"
        // gives "beauty/0001.exr".
        const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        QDir dir(localFolder);
        // Not recursive: a file in a subfolder that the server's folder list lacks is not indexed,
        // and so counts as absent further down.
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            const QString fileName = entry.fileName();
            // The 10 is the nine letters of the suffix plus the one character before it:
            // "a.exr.dlstarted" has 15 characters and gives "a.exr".
            if (fileName.endsWith(kMarkerSuffix))
                started.insert(prefix + fileName.left(fileName.size() - 10));
            localIndex.insert(prefix + fileName, entry.size());
        }
        log(job, QStringLiteral(": 151: build hash runtime: ") + QString::number(hashTimer.elapsed()));
        // An absent folder has just yielded an empty listing, so it can be created afterwards,
        // ready for the files to come.
        if (!dir.exists()) {
            QDir().mkpath(localFolder);
            log(job, QStringLiteral(": makedir: ") + localFolder);
        }
    }

    // Paths already waiting in the list are not listed twice: two transfers must never
    // write one file.
    QSet<QString> waiting;
    for (const DownloadFile &file : job->downloadList)
        waiting.insert(QDir::cleanPath(file.serverFile));
    QSet<QString> seen;
    // Uses the job without a test, so it may run only before the question signal of the same
    // round.
    const auto append = [&job, &waiting](const QString &path, qint64 size, qint64 localSize) {
        if (waiting.contains(path))
            return;
        DownloadFile file;
        file.serverFile = path;
        file.fileSize = size;
        file.resumeOffset = localSize;
        job->downloadList.push_back(file);
        waiting.insert(path);
    };

    for (const QJsonValue &value : qAsConst(fileNames)) {
        // The question at the end of the previous round may have deleted the job; the test after
        // the loop covers the last round.
        if (!job)
            return;
        const QJsonObject entry = value.toObject();
        const QJsonValue sizeValue = entry.value(QStringLiteral("size"));
        if (sizeValue.toDouble() == kPlaceholderSize)
            continue;
        const QString listedPath = entry.value(QStringLiteral("file")).toString();
        if (PathGuard::strictChildPath(base, listedPath).isEmpty()) {
            log(job, QStringLiteral(": file left out, it leaves the download folder: ") + listedPath, 0);
            continue;
        }
        const QString path = QDir::cleanPath(listedPath);
        // "./a/b.exr" and "a/b.exr" are one file here; the repeat is dropped before the total, so
        // its bytes count once.
        if (seen.contains(path))
            continue;
        seen.insert(path);
        const qint64 size = listedSize(sizeValue);
        // Added before any decision, so the total also covers files already present and files the
        // user declines.
        job->downloadBytesTotal += size;
        const qint64 localSize = localIndex.value(path, 0);
        // 0 stands for a file that is absent as well as for an empty one; both are fetched from
        // the start.
        if (localSize == 0) {
            append(path, size, 0);
            continue;
        }
        // Equal size alone counts as complete, and it is tested before the marker, so a leftover
        // marker does not fetch the file again.
        if (size == localSize) {
            job->downloadedBytes += localSize;
            continue;
        }
        const bool isStarted = started.contains(path);
        // With 1000 bytes listed and 400 on disk beside a marker, 400 count as downloaded and the
        // file is listed with resume offset 400, without a question.
        if (isStarted)
            job->downloadedBytes += localSize;
        if (isStarted || job->overwriteAll || job->overwriteyeslist.contains(path)) {
            append(path, size, localSize);
            continue;
        }
        // The job's answers are read anew for each file, so a choice made during one question
        // already applies to the next file.
        if (job->skipAll || job->overwriteNoList.contains(path) || waiting.contains(path))
            continue;
        // Appended before the signal, because the connected slot runs inside the emit.
        job->overwriteQuestionList.append(path);
        emit confirmOverwriteSignal(false, false, true);
    }
    if (!job)
        return;

    // Includes entries left waiting by earlier passes. The number is fixed here, and the decisions
    // below use it even if a slot changes the list.
    const int listed = int(job->downloadList.size());
    log(job, QStringLiteral(": jobObject->downloadList.size() after: ") + QString::number(listed));
    // This timer started before the folder scan, so the value covers indexing and comparison
    // together.
    log(job, QStringLiteral(": while99Timer: ") + QString::number(walkTimer.elapsed()));
    log(job, QStringLiteral(": jobObject->downloadList.size()") + QString::number(listed));
    log(job, QStringLiteral(": isRendering ") + flag(job->isRendering));
    log(job, QStringLiteral(": isQueued ") + flag(job->isQueued));
    log(job, QStringLiteral(": isPaused ") + flag(job->isPaused));
    log(job, QStringLiteral(": isUploaded ") + flag(job->isUploaded));
    log(job, QStringLiteral(": isDownloaded ") + flag(job->isDownloaded));
    log(job, QStringLiteral(": id ") + job->id);
    log(job, QStringLiteral(": isUnknown ") + flag(job->isUnknown));
    log(job, QStringLiteral(": localDownloadDir ") + job->localDownloadDir);
    log(job, QStringLiteral(": localDownloadDirCustom ") + job->localDownloadDirCustom);

    // An empty list is not the end while the job renders, is paused or is unknown: more files may
    // follow, so only the flag is set.
    if (listed > 0 || job->isRendering || job->isPaused || job->isUnknown) {
        log(job, QStringLiteral(": 254 checkForFilesToDownloadOnNextUpdate = true"));
        job->checkForFilesToDownload = true;
    } else {
        log(job, QStringLiteral(": 248: peskSettings->runningJobDownloads++ - send jobDownloadFinishedSignal"));
        log(job, QStringLiteral(": ") + flag(job->isRendering) + QLatin1Char(' ') + flag(job->isPaused) + QLatin1Char(' ')
                     + job->id);
        // The receiver gives the count back.
        job->countDownloadPass();
        emit jobDownloadFinishedSignal(job, 0);
    }

    // At most one of the two countDownloadPass calls runs per pass: the one above needs an empty
    // list, this one a filled one.
    if (job && listed > 0 && !job->isDownloaded) {
        job->countDownloadPass();
        log(job, QStringLiteral(": 261: runningJobDownloads++ ") + job->id + QStringLiteral(" prio: ")
                     + QString::number(job->downloadPriority) + QStringLiteral("listsize: ") + QString::number(listed));
        job->isDownloading = true;
        job->progressPercent = 100;
        // Takes back the flag set above, since the transfer now starts; it stays set when the job
        // already counts as downloaded.
        job->checkForFilesToDownload = false;
        log(job, QStringLiteral(": 316 size total to download: ") + QString::number(job->downloadBytesTotal));
        log(job, QStringLiteral(": 317 size total already downloaded: ") + QString::number(job->downloadedBytes));
        // Comes before the start signal, so its receivers already find the job paused.
        if (settings->transferTestRunning)
            job->setDownloadPaused(true);

        // A team job whose team is in credit downloads also while the account is not.
        const bool outOfPoints = !settings->isPaid && (job->teamid == 0 || !job->isPaid);
        // With an unpaid account, teamid 0 is refused; teamid 7 starts if the job itself is paid
        // and is refused otherwise.
        if (!outOfPoints) {
            emit downloadJobSignal();
        } else {
            log(job, QStringLiteral(": Out of Render Points! Do not start download."));
            job->setOutOfRenderPoints();
        }
        if (!job)
            return;

        for (PeskProject *other : qAsConst(settings->jobList)) {
            if (other == job || !other->checkForFilesToDownload || !other->isUploaded)
                continue;
            log(job, QStringLiteral(": ++ more jobs to check ++: ") + other->name, 0);
            log(job, QStringLiteral(": generateDownloadFileListSignal() (266)"), 0);
            // The signal names no job, so one is enough however many are waiting. Leaving the loop
            // right after it also avoids iterating over a job list that a receiver may have
            // changed.
            emit generateDownloadFileListSignal();
            break;
        }
    }
    // Tested once more, because the signals above may have deleted the job.
    if (job)
        job->outputListRequested = false;
}

// Folder watching and the host plug-ins' trigger files in the local projects folder,
// and the listing of the user's project folder that starts a scan.
#include "vanelink.h"

#include "cfgreader.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "vanelinkhelpers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

using namespace linkjson;

namespace {

const QString kRefreshFtpTrigger = QStringLiteral("orvex_qzlm_refresh_ftp.txt");
const QString kCalculatorWithValues = QStringLiteral("opencalcwithvalues.txt");
// The retries are shared by the trigger files of one openPageTriggers run, not granted to each.
// Each file's first attempt is free, so once one stubborn file has used up all 50, the files after
// it still get one attempt apiece.
constexpr int kExtraDeleteAttempts = 50;

// Files only, no hidden ones, in the file system's order; empty for a missing folder.
QStringList plainFiles(const QString &folder)
{
    // QDir takes an empty path as the current directory, so without this check an unset folder
    // would list whatever directory the program runs in.
    if (folder.isEmpty())
        return QStringList();
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// A trigger that will not go is tried again at once, within the run's shared budget.
void removeTrigger(const QString &path, int *retries)
{
    bool removed = QFile::remove(path);
    while (!removed && *retries < kExtraDeleteAttempts) {
        ++*retries;
        removed = QFile::remove(path);
    }
}

} // namespace

// One pass over the local projects folder: page triggers first, then the live-upload and
// FTP-refresh files, then the refresh marker, which alone leads to a look at the user's project
// folder. `folder` is used just for the log line; the paths come from the settings.
void VaneLink::directoryChangedSlot(QString folder)
{
    if (!settings)
        return;
    // A call that arrives during a pass leaves a flag and returns. However many arrive, they add
    // up to one further pass, which lists the folder afresh.
    if (directoryChangeRunning) {
        directoryChangedAgain = true;
        return;
    }
    directoryChangeRunning = true;

    openPageTriggers();
    const QDir projects(settings->localProjectsFolder);
    for (const QString &name : plainFiles(settings->localProjectsFolder)) {
        if (name == CfgReader::liveFilesName) {
            // The file may stay in the folder over many passes; the flag keeps them from creating
            // a second live job.
            if (!liveUploadJobCreated)
                startLiveUpload();
        } else if (name == kRefreshFtpTrigger) {
            appRefreshSlot();
        }
    }
    emit writeToLog(QStringLiteral("directory changed: ") + folder, 3);

    const QString marker = projects.filePath(refreshMarkerName());
    if (QFile::exists(marker)) {
        // The marker goes before the scan, so one written while the scan runs counts as a new
        // change. The scan goes ahead even if the removal fails; the result is only logged.
        const bool removed = QFile::remove(marker);
        emit writeToLog(QStringLiteral("2001 remove refreshfile: ") + (removed ? QStringLiteral("1") : QStringLiteral("0")), 3);
        int serverNumberUpload = 1;
        if (findNewJobFiles(&serverNumberUpload)) {
            emit writeToLog(QStringLiteral("relevant change"), 3);
            if (!settings->loggedIn)
                emit writeToLog(QStringLiteral("not logged in, show login dialog"), 3);
            requestProjectFolderContents(serverNumberUpload);
        }
    }

    // Both flags must be clear before the repeat: with directoryChangeRunning still set, the
    // nested call would just raise directoryChangedAgain and return.
    directoryChangeRunning = false;
    if (directoryChangedAgain) {
        directoryChangedAgain = false;
        directoryChangedSlot(settings->localProjectsFolder);
    }
}

// For the first four files mere existence is the request and their content is ignored. The fifth
// also carries text for the address, so it has to be read before it is deleted.
void VaneLink::openPageTriggers()
{
    const QDir projects(settings->localProjectsFolder);
    const struct
    {
        const char *file;
        QString url;
    } pages[] = {
        {"opencc.txt", settings->urlControlCenter},
        {"opencalculator.txt", settings->urlCalculator},
        {"opentm.txt", settings->urlTeamManager},
        {"openpayments.txt", settings->urlPayments},
    };
    int retries = 0;
    for (const auto &page : pages) {
        const QString path = projects.filePath(QLatin1String(page.file));
        if (!QFile::exists(path))
            continue;
        // Deleted before the page opens, so that a folder change reported meanwhile does not find
        // the same trigger again.
        removeTrigger(path, &retries);
        openLinkWithTokenSlot(page.url);
    }
    const QString withValues = projects.filePath(kCalculatorWithValues);
    if (QFile::exists(withValues)) {
        QFile file(withValues);
        if (file.open(QIODevice::ReadOnly)) {
            // Only the first line counts. Its line ending is stripped whichever form it has:
            // "x\r\n" loses "\n", then "\r", and "x" is appended to the calculator's address
            // unchanged.
            QString line = QString::fromLocal8Bit(file.readLine());
            while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            // Closed ahead of the removal below, because Windows does not normally delete a file
            // that is still open.
            file.close();
            openLinkWithTokenSlot(settings->urlCalculator + line);
        }
        removeTrigger(withValues, &retries);
    }
}

void VaneLink::startLiveUpload()
{
    emit writeToLog(CfgReader::liveFilesName + QStringLiteral(" found"), 1);
    // Set before the upload starts, so a directory pass triggered by it cannot create another live
    // job.
    liveUploadJobCreated = true;
    auto *job = new PeskProject(settings, CfgReader::liveJobName, QStringLiteral("liveUploadId"), this);
    job->isLiveUploadJob = true;
    settings->jobList.append(job);
    job->retryUploadSlot(0);
}

// Returns true if at least one .cfg names a job that the job list lacks. Only then is
// *serverNumberUpload written; with several new names the last in listing order decides it. Jobs
// already known merely have their paths read again.
bool VaneLink::findNewJobFiles(int *serverNumberUpload)
{
    const QStringList files = plainFiles(settings->userFolder());

    // One pass over the listing: the job names of its .cfg files, and for each the
    // first file (in listing order) that begins with it and ends in "uploadfinished"
    // or "ulstarted".
    QStringList names;
    QSet<QString> nameSet;
    QStringList endings;
    for (const QString &file : files) {
        const QString name = CfgReader::jobNameFromFile(file);
        // The live job's own .cfg is passed over: startLiveUpload creates that job, so it must not
        // count as a new project.
        if (!name.isEmpty() && !file.endsWith(CfgReader::liveJobName + QStringLiteral(".cfg"))) {
            names << name;
            nameSet.insert(name);
        }
        if (file.endsWith(QLatin1String("uploadfinished")) || file.endsWith(QLatin1String("ulstarted")))
            endings << file;
    }
    QHash<QString, QString> endingOf;
    for (const QString &file : qAsConst(endings)) {
        // Each prefix of the name that is a job name; names are short, the listing long.
        for (int length = 1; length <= file.size(); ++length) {
            const QString prefix = file.left(length);
            if (nameSet.contains(prefix) && !endingOf.contains(prefix))
                endingOf.insert(prefix, file);
        }
    }
    QHash<QString, PeskProject *> known;
    for (PeskProject *job : qAsConst(settings->jobList)) {
        // Deleted jobs are left out, so a .cfg that bears the name of one is treated as new. Of
        // several live jobs with one name, the first in the list is taken.
        if (!job->isDeleted && !job->isDeletedLocal && nameSet.contains(job->name) && !known.contains(job->name))
            known.insert(job->name, job);
    }

    bool found = false;
    for (const QString &name : qAsConst(names)) {
        emit writeToLog(QStringLiteral("jobNameFromFile: ") + name, 3);
        PeskProject *job = known.value(name);
        if (job) {
            emit writeToLog(QStringLiteral("skip cfg, assign local download dir from cfg"), 3);
            cfgReader->readPathsFromCfg(job, true, true);
        }
        // A name without such a file yields an empty string, which matches neither branch. The
        // ending affects the log alone, not the result.
        const QString ending = endingOf.value(name);
        if (ending.endsWith(QLatin1String("uploadfinished")))
            emit writeToLog(QStringLiteral("uploadfinished exists todo: state?") + name, 3);
        else if (!ending.isEmpty())
            emit writeToLog(QStringLiteral("ulstarted todo state") + name, 3);
        if (!job) {
            emit writeToLog(QStringLiteral("2004 add project name from file: ") + name, 3);
            *serverNumberUpload = cfgReader->getServerNumberUpload(name);
            found = true;
        }
    }
    return found;
}

// Run for the FTP trigger file and also after the first job states following a login. The refresh
// marker is removed in either case, but the texture request goes out only if the trigger file
// exists.
void VaneLink::appRefreshSlot()
{
    if (!settings)
        return;
    emit writeToLog(QStringLiteral("appRequestSlot"), 0);
    const QDir projects(settings->localProjectsFolder);
    const QString marker = projects.filePath(refreshMarkerName());
    if (QFile::exists(marker)) {
        qDebug("531 remove");
        QFile::remove(marker);
    }
    if (QFile::exists(projects.filePath(kRefreshFtpTrigger))) {
        // Released by makeRequest once the request is out.
        auto *temporary = new PeskProject(settings, QString(), QString(), nullptr);
        temporary->serverNumberUpload = cfgReader->getServerNumberUpload(QString());
        qDebug("542 appTexRequest");
        makeRequest(QStringLiteral("getTexFiles"),
                    QJsonObject{{QStringLiteral("size"), true},
                                {QStringLiteral("serverNumberUpload"), temporary->serverNumberUpload}},
                    temporary, QStringLiteral("appTexRequest"));
    }
}

void VaneLink::requestProjectFolderContents(int serverNumberUpload)
{
    makeRequest(QStringLiteral("getProjectFolderContents"),
                QJsonObject{{QStringLiteral("size"), true},
                            {QStringLiteral("serverNumberUpload"), serverNumberUpload},
                            {QStringLiteral("custom"),
                             QJsonObject{{QStringLiteral("serverNumberUpload"), serverNumberUpload}}}});
}

void VaneLink::getProjectFolderContentsSlot(int serverNumberUpload)
{
    requestProjectFolderContents(serverNumberUpload);
}

// A reply without a "data" array still emits the signal, with an empty list, so receivers must
// cope with that.
void VaneLink::parseGetProjectFolderContents(QJsonObject message)
{
    const QJsonArray files = message.value(QStringLiteral("data")).toArray();
    const int serverNumberUpload = wholeNumber(message.value(QStringLiteral("serverNumberUpload")));
    emit writeToLog(QStringLiteral("send scanProjectsSignal"), 3);
    emit scanProjectsSignal(files, serverNumberUpload);
}

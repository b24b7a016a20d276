// Job-state synchronisation and local job deletion.
#include "vanelink.h"

#include "base/fileworkqueue.h"
#include "base/pathguard.h"
#include "base/sametext.h"
#include "base/textfilecache.h"
#include "cfgreader.h"
#include "downloadrestartpass.h"
#include "framepushpacer.h"
#include "jobdeleter.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "vanelinkhelpers.h"

#include <QDebug>
#include <QDir>
#include <QHash>
#include <QVarLengthArray>
#include <QVector>
#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace linkjson;

namespace {

// A reply's "getProjectStates" entry, read leniently.
struct ProjectEntry
{
    QString name;
    QString id;
    QString status;
    QString errorText;
    int teamid = 0;
    int restartDownloadCount = 0;
    int serverDownload = 1;
    bool queued = false;
    bool downloadEnabled = true;

    // One walk over the entry's keys: a look-up by key is a search that compares keys at
    // each step, and a reply has thousands of entries of nine keys. A key met twice
    // counts the first time, as a look-up would find it.
    explicit ProjectEntry(const QJsonObject &object)
    {
        unsigned seen = 0;
        for (auto it = object.constBegin(), end = object.constEnd(); it != end; ++it) {
            const int field = fieldOf(it.key());
            if (field < 0 || (seen & (1u << field)))
                continue;
            seen |= 1u << field;
            read(field, it.value());
        }
    }

private:
    enum Field { Name, Id, Status, ErrorText, Teamid, RestartDownloadCount, ServerDownload, Queued, DownloadEnabled };

    static int fieldOf(const QString &key)
    {
        static const QLatin1String names[] = {
            QLatin1String("name"),          QLatin1String("id"),
            QLatin1String("status"),        QLatin1String("error_text"),
            QLatin1String("teamid"),        QLatin1String("restartDownloadCount"),
            QLatin1String("server_download"), QLatin1String("queued"),
            QLatin1String("download_enabled")};
        for (int field = 0; field < int(sizeof names / sizeof names[0]); ++field) {
            if (key.size() == names[field].size() && beginsWithAscii(key, names[field]))
                return field;
        }
        return -1;
    }

    void read(int field, const QJsonValue &value)
    {
        switch (field) {
        case Name: name = textOf(value); break;
        case Id: id = textOf(value); break;
        case Status: status = textOf(value); break;
        case ErrorText: errorText = textOf(value); break;
        case Teamid: teamid = toInt(textOf(value)); break;
        case RestartDownloadCount: restartDownloadCount = wholeNumber(value); break;
        case ServerDownload: serverDownload = wholeNumber(value); break;
        case Queued: queued = value.isBool() && value.toBool(); break;
        case DownloadEnabled: downloadEnabled = value.isBool() && value.toBool(); break;
        default: break;
        }
    }
};

// findJobByName for the entries of one reply, without walking the list per entry: the
// first job not deleted that has the id or the name, in list order. Names do not
// change during the reply; ids do (the reply sets them) and are noted. A job is known
// by its place in the index's own copy of the list, which only grows.
class ReplyJobIndex
{
public:
    ReplyJobIndex(const QList<PeskProject *> &jobs, int entries)
    {
        const int expected = jobs.size() + entries;
        at.reserve(expected);
        byName.reserve(expected);
        byId.reserve(expected);
        for (PeskProject *job : jobs)
            add(job);
    }
    // A job appended to the list.
    void add(PeskProject *job)
    {
        const int position = at.size();
        at.append(job);
        if (job->isDeleted || job->isDeletedLocal)
            return;
        // Places are kept one up: a new name's slot reads 0.
        int &named = byName[job->name];
        if (named == 0)
            named = position + 1;
        idChanged(position);
    }
    // The job at `position` (one that find() or add() gave) may carry a new id.
    void idChanged(int position)
    {
        if (position < 0)
            return;
        const QString &id = at.at(position)->id;
        if (id.isEmpty())
            return;
        Positions &positions = byId[id];
        const auto it = std::lower_bound(positions.begin(), positions.end(), position);
        if (it == positions.end() || *it != position)
            positions.insert(it, position);
    }
    // The job's place, or -1.
    int find(const QString &name, const QString &id) const
    {
        int best = byName.value(name, 0) - 1;
        if (!id.isEmpty()) {
            // Jobs that carried the id earlier in the reply may have another one now.
            const auto found = byId.constFind(id);
            if (found != byId.constEnd()) {
                for (const int position : *found) {
                    if (at.at(position)->id != id)
                        continue;
                    if (best < 0 || position < best)
                        best = position;
                    break;
                }
            }
        }
        return best;
    }
    PeskProject *job(int position) const { return position < 0 ? nullptr : at.at(position); }

private:
    // Nearly every id is one job's: its place kept in the hash's own node.
    using Positions = QVarLengthArray<int, 1>;
    QVector<PeskProject *> at;
    QHash<QString, int> byName;
    QHash<QString, Positions> byId;
};

int progressStep(int setting)
{
    switch (setting) {
    case 0: return 10;
    case 1: return 25;
    case 2: return 50;
    default: return 100;
    }
}

} // namespace

VaneLink::SyncHold::SyncHold(VaneLink *link)
    : link(link)
{
    ++link->syncHolds;
}

VaneLink::SyncHold::~SyncHold()
{
    VaneLink *owner = link;
    if (release())
        owner->syncSlot();
}

bool VaneLink::SyncHold::release()
{
    if (!link)
        return false;
    VaneLink *owner = link;
    link = nullptr;
    if (--owner->syncHolds > 0 || !owner->syncWanted)
        return false;
    owner->syncWanted = false;
    return true;
}

void VaneLink::syncSlot()
{
    // Each download restart of a pass comes here: no signal for a line the level drops.
    if (logsAt(3))
        emit writeToLog(QStringLiteral("syncsignal received"), 3);
    if (syncHolds > 0) {
        // Each download restart of a pass asks for a sync: one, when the pass ends.
        syncWanted = true;
        return;
    }
    getProjectStatesRunning = false;
    getProjectsStatesRequestWhileRunning = false;
    emit writeToLog(QStringLiteral("2046 send getProjectStates request"), 3);
    requestProjectStates(QStringLiteral("syncslot"));
    const QJsonObject info{{QStringLiteral("info"), QStringLiteral("syncslot")}};
    makeRequest(QStringLiteral("getRenderpoints"),
                QJsonObject{{QStringLiteral("custom"), info}, {QStringLiteral("virtual"), true}});
}

void VaneLink::getProjectStatesSlot()
{
    emit writeToLog(QStringLiteral("1897 getProjectStates request"), 3);
    requestProjectStates(QStringLiteral("slot"));
}

// The answer to the outstanding request did not come: forget it and ask again.
void VaneLink::getProjectStatesTimerSlot()
{
    getProjectStatesTimer->stop();
    getProjectStatesRunning = false;
    getProjectsStatesRequestWhileRunning = false;
    emit writeToLog(QStringLiteral("+++++++++++++++++++++++++++++++++++++ getProjectStatesTimer TIMEOUT ++++++++++++++++++++++"), 3);
    emit writeToLog(QStringLiteral("2126 getProjectStates request"), 3);
    requestProjectStates(QStringLiteral("timer"));
}

// `info` says which path asked.
void VaneLink::requestProjectStates(const QString &info)
{
    makeRequest(QStringLiteral("getProjectStates"),
                QJsonObject{{QStringLiteral("custom"), QJsonObject{{QStringLiteral("info"), info}}}});
}

bool VaneLink::acceptableJobName(const QString &name)
{
    // A job name is a file name of the user folder: no separator, no "." or "..".
    const bool plain = name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\'));
    if (plain && PathGuard::hasStrictChildPath(settings->userFolder(), name))
        return true;
    emit writeToLog(QStringLiteral("job name refused, not a file name of the user folder: ") + name.left(200), 0);
    return false;
}

bool VaneLink::takeServerJob(const QString &name)
{
    if (!acceptableJobName(name))
        return false;
    if (serverMadeJobs >= timings.maxServerJobs) {
        if (serverMadeJobs == timings.maxServerJobs) {
            ++serverMadeJobs;
            emit writeToLog(QStringLiteral("jobs from server messages: limit of %1 reached, later ones left out")
                                .arg(timings.maxServerJobs),
                            0);
        }
        return false;
    }
    ++serverMadeJobs;
    return true;
}

void VaneLink::parseGetProjectStates(QJsonObject message)
{
    if (!settings)
        return;
    const QJsonArray projects =
        message.value(QStringLiteral("data")).toObject().value(QStringLiteral("projects")).toArray();
    SyncHold hold(this);
    DownloadRestartPass restarts(settings);
    // The jobs' .cfg lines, folders and links are written beside the reply's handling;
    // each .cfg is looked at on disk once.
    FileWorkQueue::Deferral files;
    TextFileCache::Pass cfgs;
    bool anyToDownload = false;
    PeskProject *lastJob = nullptr;
    // Vectors: a list would hold each guarded pointer in an allocation of its own.
    QVector<QPointer<PeskProject>> replyJobs;
    QVector<QPointer<PeskProject>> restartAgain;
    replyJobs.reserve(projects.size());
    ReplyJobIndex index(settings->jobList, projects.size());

    for (const QJsonValue &value : projects) {
        const ProjectEntry entry(value.toObject());
        if (logsAt(3))
            emit writeToLog(QStringLiteral("1397 findJobByName"), 3);
        const int position = index.find(entry.name, entry.id);
        PeskProject *job = noteFoundByName(index.job(position), entry.id);
        const bool created = !job;
        if (job) {
            job->id = entry.id;
            index.idChanged(position);
            if (entry.status == QLatin1String("ERROR_REND"))
                job->errorMessage = entry.errorText;
        } else {
            if (!takeServerJob(entry.name))
                continue;
            job = new PeskProject(settings, entry.name, entry.id, nullptr);
            job->downloadEnabled = entry.downloadEnabled;
            job->isQueued = entry.queued;
            if (entry.status == QLatin1String("ERROR_REND"))
                job->errorMessage = entry.errorText;
            cfgReader->readPathsFromCfg(job, true, true);
            job->assignState(entry.status);
            settings->jobList.append(job);
            index.add(job);
        }
        job->teamid = entry.teamid;
        job->downloadEnabled = entry.downloadEnabled;

        QString status = entry.status;
        if (status == QLatin1String("ERROR_UPL")) {
            if (!entry.errorText.isEmpty() || job->errorMessage.isEmpty())
                job->errorMessage = QString(entry.errorText).remove(QStringLiteral("/home/ftphomes"));
            if (!job->getTexFolderContentsPending && !job->isReadyForUpload && !job->waitingForCheckFiles
                && job->uploadErrorCount <= 29 && !job->uploadFailedForGood)
                status = QStringLiteral("UPLOADING");
        }
        if (status == QLatin1String("UPLOADING") && !job->isUploading && !job->isUploaded && !job->isUploadPaused
            && !job->isRestartUpload) {
            if (logsAt(3))
                emit writeToLog(QStringLiteral("1432 ->retryUpload"), 3);
            if (job->uploadErrorCount <= 29 && !job->uploadFailedForGood)
                job->retryUploadSlot(job->uploadErrorCount);
        }
        // A new job has had the state already: the second time only where it may differ.
        const bool sameInputs = created && status == entry.status && job->isQueued == entry.queued;
        job->serverNumber = entry.serverDownload;
        job->isQueued = entry.queued;
        if (!sameInputs || !job->stateRepeatChangesNothing(status))
            job->assignState(status);

        if (job->isUnknown && job->isNotInDb) {
            if (logsAt(3))
                emit writeToLog(QStringLiteral("1448 ISUNKNOWN"), 3);
            makeRequest(QStringLiteral("getProgressInfos"),
                        QJsonObject{{QStringLiteral("id"), job->id}, {QStringLiteral("scene"), job->name}}, job);
        }
        if (entry.restartDownloadCount > job->restartDownloadCount) {
            job->checkForFilesToDownload = true;
            job->setRestartDownloadCount(entry.restartDownloadCount);
            restartAgain << job;
            job->restartDownloadSlot(true, true);
        }
        if (job->checkForFilesToDownload)
            anyToDownload = true;
        lastJob = job;
        replyJobs << job;
    }

    if (!restartAgain.isEmpty()) {
        // The second restarts of the reply's jobs, together: one sync for all of them,
        // and their lines and links written beside the GUI as the reply's were.
        QTimer::singleShot(timings.restartDownloadRepeatMs, this, [this, restartAgain] {
            if (!settings)
                return;
            SyncHold again(this);
            // No TextFileCache pass: by now the .cfg files are there, and a look at each
            // stays cheaper than listing their folder first.
            DownloadRestartPass restarts(settings);
            FileWorkQueue::Deferral files;
            for (const QPointer<PeskProject> &job : restartAgain) {
                if (job)
                    job->restartDownloadSlot();
            }
        });
    }

    if (firstStatesAfterLogin) {
        firstStatesAfterLogin = false;
        // The scan lists the folder: the reply's new files first.
        FileWorkQueue::instance().drain();
        directoryChangedSlot(QDir(settings->localProjectsFolder).absolutePath());
        appRefreshSlot();
    }

    if (anyToDownload) {
        emit writeToLog((lastJob ? lastJob->name : QString()) + QStringLiteral(" 1468 generateDownloadFileListSignal()"), 3);
        if (settings->transferTestRunning) {
            for (const QPointer<PeskProject> &job : qAsConst(replyJobs)) {
                if (job && job->checkForFilesToDownload)
                    job->setDownloadPaused(true);
            }
        } else {
            emit generateDownloadFileListSignal();
        }
    }

    emit buildRenderJobSubmenuSignal();
    emit updateStatusInfoSignal();

    getProjectStatesRunning = false;
    getProjectStatesTimer->stop();
    emit writeToLog(QStringLiteral("1383 getProjectStatesTimer->stop();"), 3);
    if (hold.release()) {
        // The sync's request stands for a waiting one as well.
        syncSlot();
        return;
    }
    if (getProjectsStatesRequestWhileRunning) {
        getProjectsStatesRequestWhileRunning = false;
        emit writeToLog(QStringLiteral("1481 getProjectStates request"), 3);
        requestProjectStates(QStringLiteral("whilerunning"));
    }
}

void VaneLink::runJobDeleter(PeskProject *job)
{
    auto *deleter = new JobDeleter(settings, job, this);
    connect(deleter, &QObject::destroyed, this, &VaneLink::buildRenderJobSubmenuSignal);
    deleter->deleteJob();
}

void VaneLink::deleteLocalJobSlot(PeskProject *job)
{
    if (settings && job)
        runJobDeleter(job);
}

void VaneLink::parseJobStateChange(QJsonObject message)
{
    if (!settings)
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    const QString jobid = textOf(data.value(QStringLiteral("jobid")));
    PeskProject *job = findJobById(nullptr, jobid);
    if (!job) {
        requestProjectStates(QStringLiteral("jobstatechange"));
        emit writeToLog(QStringLiteral("1123 job not found!"), 0);
    } else {
        const QString state = textOf(data.value(QStringLiteral("state")));
        qDebug().noquote() << "1130 assign state " << state;
        job->assignState(state);
        makeRequest(QStringLiteral("getProgressInfos"),
                    QJsonObject{{QStringLiteral("id"), jobid}, {QStringLiteral("scene"), job->name}});
    }
    makeRequest(QStringLiteral("getRenderpoints"), QJsonObject{{QStringLiteral("virtual"), true}});
}

void VaneLink::parseFrameStateChange(QJsonObject message, PeskProject *job)
{
    if (!settings)
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    if (!job)
        job = findJobByName(nullptr, QString(), textOf(data.value(QStringLiteral("jobid"))));
    emit writeToLog(QStringLiteral("frameStateChange"), 3);
    QJsonObject request;
    if (job) {
        request.insert(QStringLiteral("id"), job->id);
        request.insert(QStringLiteral("scene"), job->name);
    }
    // A fast render pushes many frames a second: each job's progress and the render
    // points are asked for at most once a second, the last push answered in it.
    framePushes->push(job, request);
}

void VaneLink::parseGetProgressInfos(QJsonObject message, PeskProject *job)
{
    if (!settings || !job)
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    const int started = textOf(data.value(QStringLiteral("started"))).toInt();
    const int engines = textOf(data.value(QStringLiteral("engines"))).toInt();
    const QString state = textOf(data.value(QStringLiteral("State")));
    job->isQueued = (started == 0 || engines == 0) && state != QLatin1String("RENDERABLE")
        && state != QLatin1String("PAUSED");

    if (textOf(data.value(QStringLiteral("ispaid"))) == QLatin1String("1")) {
        emit writeToLog(QStringLiteral("1549 isPaid = true"), 3);
        settings->isPaid = true;
    } else {
        settings->isPaid = false;
        emit writeToLog(QStringLiteral("1553 isPaid = false"), 0);
    }
    emit writeToLog(QStringLiteral("peskSettings->isPaid: ") + (settings->isPaid ? QStringLiteral("1") : QStringLiteral("0")), 3);

    // The queued flag above chooses between the queued and the rendering text.
    job->assignState(state);
    if (data.value(QStringLiteral("paused")) == QJsonValue(true))
        job->setPaused();
    job->renderProgress = textOf(data.value(QStringLiteral("progress"))).toInt();

    if (settings->notificationProgressEnabled) {
        const int step = progressStep(settings->notificationProgress);
        if (job->renderProgress >= job->lastNotifiedProgress + step && (job->isRendering || job->isPaused)) {
            job->lastNotifiedProgress = job->renderProgress;
            emit showMessageSignal(tr("Render Progress"),
                                   job->name + QLatin1Char(' ') + QString::number(job->renderProgress) + QLatin1Char('%'),
                                   QStringLiteral("Progress"), job);
        }
    }
    // Again, for the menu text with the new percent.
    job->assignState(state);

    if (job->checkForFilesToDownload && !getProjectStatesRunning) {
        emit writeToLog(job->name + QStringLiteral(" 1532 generateDownloadFileListSignal()"), 3);
        if (settings->transferTestRunning)
            job->setDownloadPaused(true);
        else
            emit generateDownloadFileListSignal();
    }
    emit buildRenderJobSubmenuSignal();
}

void VaneLink::parseProjectDeleted(QJsonObject message)
{
    if (!settings)
        return;
    const QString name = textOf(message.value(QStringLiteral("data")).toObject().value(QStringLiteral("scene")));
    emit writeToLog(QStringLiteral("delete jobname: ") + name, 3);
    emit writeToLog(QStringLiteral("1381 findJobByName"), 3);
    PeskProject *job = findJobByName(nullptr, name, QStringLiteral("-1"));
    if (!job) {
        emit writeToLog(QStringLiteral("job for deletion not found!"), 0);
        return;
    }
    job->setDownloadPaused(false);
    qDebug("2391 setUploadPaused()");
    job->setUploadPaused(false);
    runJobDeleter(job);
}

void VaneLink::parseProjectUploaded(PeskProject *job)
{
    if (!job) {
        emit writeToLog(QStringLiteral("1472 send getProjectStates request"), 3);
        requestProjectStates(QStringLiteral("uploaded"));
        return;
    }
    if (job->isLocal || job->uploadError)
        return;
    emit writeToLog(QStringLiteral("1482 send getProjectStates request"), 3);
    requestProjectStates(QStringLiteral("uploaded2"));
}

void VaneLink::parseProjectUploading(QJsonObject message, PeskProject *job)
{
    if (!settings || job)
        return;
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    if (!isPresent(data, QStringLiteral("scene")))
        return;
    qDebug("scene is not null 1485");
    const QString name = textOf(data.value(QStringLiteral("scene")));
    if (!takeServerJob(name))
        return;
    auto *remote = new PeskProject(settings, name, QString(), nullptr);
    remote->setUploadingOnOtherMachine();
    settings->jobList.append(remote);
    emit buildRenderJobSubmenuSignal();
}

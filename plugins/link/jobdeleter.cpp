#include "jobdeleter.h"

#include "base/fileworkqueue.h"
#include "base/textfilecache.h"
#include "cfgreader.h"
#include "peskproject.h"
#include "pesksettings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const char *flag(bool value)
{
    return value ? "true" : "false";
}

// Files of the user folder the client and the host plug-ins keep for themselves: no
// job's deletion takes them, whatever a name from the server or a .cfg says.
bool keptByClient(const QString &relative)
{
    static const char *const kept[] = {"accounts.txt",      "tunnelstate.txt",   "orvex_qzlm_status_info.txt",
                                       "preuploadcomplete.txt", "license_arnold.txt", "beta.txt",
                                       "ghzprices.json",    "priorityPrices.txt", "extracostrenderers.txt",
                                       "extracostprograms.txt"};
    const QString clean = QDir::cleanPath(relative);
    for (const char *name : kept) {
        if (clean == QLatin1String(name))
            return true;
    }
    // A .cfg of the folder itself is a job's description.
    return !clean.contains(QLatin1Char('/')) && !CfgReader::jobNameFromFile(clean).isEmpty();
}

} // namespace

JobDeleter::JobDeleter(PeskSettings *settings, PeskProject *job, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , job(job)
{
    qDebug("10 JobDeleter...");
}

void JobDeleter::deleteJob()
{
    // Nothing asked for earlier lands after the deletion.
    FileWorkQueue::instance().drain();
    emit job->pauseDownloadSignal();
    emit job->pauseUploadSignal();
    cfgReader = new CfgReader(settings, this);
    job->setDeleted();
    // Other jobs no longer count these files as being uploaded.
    job->uploadStartedList.clear();

    // The scene and preview are this job's only where its .cfg names them: a server job
    // named like another file of the folder ("accounts.txt", "job2.cfg") has none.
    const QString cfgName = job->name + QStringLiteral(".cfg");
    const bool ownFiles = QFileInfo(CfgReader::userFilePath(settings, cfgName)).isFile();
    bool othersReadable = true;
    const QSet<QString> listed = listedByOthers(&othersReadable);

    if (job->isLiveUploadJob) {
        // Its files belong to the host application, not to the user folder.
        qDebug("24 is liveUploadJob");
    } else if (!othersReadable) {
        qDebug("27 no liveUploadJob, textures kept");
    } else {
        qDebug("27 no liveUploadJob");
        QSet<QString> textures;
        for (const QString &path : texturesToDelete()) {
            if (listed.contains(QDir::cleanPath(path)))
                qDebug().noquote() << "60: remove from texListDelete: " << path;
            else
                textures.insert(path);
        }
        qDebug() << "fileSetDelete left files: " << textures.size();
        for (const QString &path : qAsConst(textures)) {
            qDebug().noquote() << "82 remove texfile: " << settings->userFolder() + QLatin1Char('/') + path;
            qDebug() << "83 remove texfile: " << flag(removeInside(path));
        }
    }

    qDebug("delete config + scenefile");
    if (ownFiles) {
        qDebug() << "remove cfg: " << flag(removeInside(cfgName));
        for (const QString &name : {job->name, job->name + QStringLiteral(".jpg")}) {
            if (listed.contains(name)) {
                settings->writeToLog(job->name + QStringLiteral(": kept, another job lists it: ") + name, 1);
                continue;
            }
            qDebug().noquote() << "remove " << name << ": " << flag(removeInside(name));
        }
    } else {
        settings->writeToLog(job->name + QStringLiteral(": no .cfg of its own, its scene and preview are kept"), 1);
    }

    job->isDeletedLocal = true;
    job->name += QStringLiteral("(deleted)");
    deleteLater();
}

QSet<QString> JobDeleter::texturesToDelete()
{
    QSet<QString> texListDelete;
    for (const UploadFile &file : cfgReader->readPathsFromCfg(job, true, false))
        texListDelete.insert(file.fileName);
    qDebug() << "33 texListDelete.size(): " << texListDelete.size();
    if (texListDelete.isEmpty())
        qDebug("no tex files to delete");
    return texListDelete;
}

QSet<QString> JobDeleter::listedByOthers(bool *readable)
{
    // Every .cfg of the folder counts, also one of a job not scanned yet; only jobs
    // deleted here already are left out.
    QSet<QString> deletedHere;
    QSet<QString> present;
    for (const PeskProject *other : qAsConst(settings->jobList)) {
        if (other == job)
            continue;
        if (other->isDeletedLocal)
            deletedHere.insert(other->name);
        else
            present.insert(other->name);
    }
    QSet<QString> listed;
    const QString userFolder = settings->userFolder();
    const QStringList files = userFolder.isEmpty()
        ? QStringList()
        : QDir(userFolder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &file : files) {
        const QString name = CfgReader::jobNameFromFile(file);
        if (name.isEmpty() || name == job->name || (deletedHere.contains(name) && !present.contains(name)))
            continue;
        qDebug().noquote() << "54 job to compare: " << name;
        QList<UploadFile> entries;
        // A .cfg that is there but cannot be read may list anything: keep it all.
        if (!CfgReader::fileEntries(settings, name, &entries)) {
            settings->writeToLog(job->name + QStringLiteral(": textures kept, the .cfg of ") + name
                                     + QStringLiteral(" cannot be read"), 0);
            *readable = false;
            return QSet<QString>();
        }
        // Compared cleaned: "tex//a.jpg" names the same file as "tex/a.jpg".
        for (const UploadFile &entry : qAsConst(entries))
            listed.insert(QDir::cleanPath(entry.fileName));
    }
    return listed;
}

bool JobDeleter::removeInside(const QString &relative) const
{
    const QString userFolder = QDir::cleanPath(settings->userFolder());
    const QString path = CfgReader::userFilePath(settings, relative);
    if (!path.isEmpty() && keptByClient(relative) && relative != job->name + QStringLiteral(".cfg")) {
        settings->writeToLog(job->name + QStringLiteral(": not removed, the client keeps it: ") + relative, 0);
        return false;
    }
    if (path.isEmpty()) {
        settings->writeToLog(job->name + QStringLiteral(": not removed, the name leaves the user folder: ")
                                 + relative, 0);
        return false;
    }
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    // The real path must be the user's real folder followed by the same relative path:
    // anything else went through a symbolic link on the way.
    const QString realFolder = QFileInfo(userFolder).canonicalFilePath();
    if (realFolder.isEmpty() || info.canonicalFilePath() != realFolder + path.mid(userFolder.size())) {
        settings->writeToLog(job->name + QStringLiteral(": not removed, reached through a link: ") + relative, 0);
        return false;
    }
    const bool removed = QFile::remove(path);
    TextFileCache::forget(path);
    return removed;
}

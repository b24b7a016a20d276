/*
 * Answers whether another job uses a folder by a hash lookup on its cleaned path. The first
 * takenByOther() call fills the index from the job list, and record() later moves a job from its
 * old path to its new one. DownloadFolderPass hangs one index on the settings, where nested passes
 * find it, and the pass that created it removes it.
 */
#include "downloadfolderindex.h"

#include "base/pathguard.h"
#include "peskproject.h"
#include "pesksettings.h"

#include <QDir>

namespace {

bool usesFolder(const PeskProject *job, const QString &cleanFolder)
{
    return (!job->localDownloadDir.isEmpty() && PathGuard::cleanPath(job->localDownloadDir) == cleanFolder)
        || (!job->localDownloadDirCustom.isEmpty() && PathGuard::cleanPath(job->localDownloadDirCustom) == cleanFolder);
}

} // namespace

DownloadFolderIndex::DownloadFolderIndex(const PeskSettings *settings)
    : settings(settings)
{
}

void DownloadFolderIndex::build()
{
    built = true;
    for (PeskProject *job : settings->jobList) {
        if (job)
            record(job);
    }
}

void DownloadFolderIndex::record(PeskProject *job, bool customClean)
{
    const QString folders[2] = {job->localDownloadDir, job->localDownloadDirCustom};
    for (int i = 0; i < 2; ++i) {
        const QString clean =
            folders[i].isEmpty() ? QString() : (i == 1 && customClean ? folders[i] : PathGuard::cleanPath(folders[i]));
        // recorded[0] holds the job's localDownloadDir and recorded[1] its localDownloadDirCustom,
        // as last indexed. An unknown job yields an empty string, so a job without folders adds no
        // entry.
        const QString before = recorded[i].value(job);
        if (clean == before)
            continue;
        if (!before.isEmpty()) {
            // One entry per job and folder is enough; the hit check does the rest.
            QVector<QPointer<PeskProject>> &users = byFolder[before];
            users.removeOne(job);
            if (users.isEmpty())
                byFolder.remove(before);
        }
        recorded[i].insert(job, clean);
        if (!clean.isEmpty()) {
            QVector<QPointer<PeskProject>> &users = byFolder[clean];
            if (!users.contains(job))
                users.append(job);
        }
    }
}

void DownloadFolderIndex::update(PeskProject *job)
{
    // Before the first lookup there is nothing to correct, as build() will read the job's folders
    // as they are then.
    if (built && job)
        record(job);
}

void DownloadFolderIndex::updateCleanCustom(PeskProject *job)
{
    if (built && job)
        record(job, true);
}

// cleanFolder must have gone through PathGuard::cleanPath(), as the keys have, and job must not be
// null.
bool DownloadFolderIndex::takenByOther(const QString &cleanFolder, const PeskProject *job)
{
    if (!built)
        build();
    const auto it = byFolder.constFind(cleanFolder);
    if (it == byFolder.constEnd())
        return false;
    for (const QPointer<PeskProject> &other : *it) {
        // Skips jobs destroyed since they were indexed, and live ones of the same name, which
        // include the asking job itself.
        if (!other || (other->name == job->name && !other->isDeleted))
            continue;
        if (usesFolder(other, cleanFolder))
            return true;
    }
    return false;
}

DownloadFolderPass::DownloadFolderPass(PeskSettings *settings)
    : settings(settings)
{
    // Only the pass that finds no index creates one; for a nested pass own stays null and its
    // destructor does nothing.
    if (!settings->downloadFolderIndex) {
        own = new DownloadFolderIndex(settings);
        settings->downloadFolderIndex = own;
    }
}

DownloadFolderPass::~DownloadFolderPass()
{
    if (own) {
        settings->downloadFolderIndex = nullptr;
        delete own;
    }
}

void DownloadFolderPass::update(PeskProject *job)
{
    if (settings->downloadFolderIndex)
        settings->downloadFolderIndex->update(job);
}

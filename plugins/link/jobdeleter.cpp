#include "jobdeleter.h"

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
    emit job->pauseDownloadSignal();
    emit job->pauseUploadSignal();
    cfgReader = new CfgReader(settings, this);
    job->setDeleted();
    // Other jobs no longer count these files as being uploaded.
    job->uploadStartedList.clear();

    if (job->isLiveUploadJob) {
        // Its files belong to the host application, not to the user folder.
        qDebug("24 is liveUploadJob");
    } else {
        qDebug("27 no liveUploadJob");
        const QSet<QString> textures = texturesToDelete();
        qDebug() << "fileSetDelete left files: " << textures.size();
        for (const QString &path : textures) {
            qDebug().noquote() << "82 remove texfile: " << settings->userFolder() + QLatin1Char('/') + path;
            qDebug() << "83 remove texfile: " << flag(removeInside(path));
        }
    }

    qDebug("delete config + scenefile");
    qDebug() << "remove cfg: " << flag(removeInside(job->name + QStringLiteral(".cfg")));
    qDebug() << "remove scenefile: " << flag(removeInside(job->name));
    qDebug() << "remove jpg: " << flag(removeInside(job->name + QStringLiteral(".jpg")));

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
    if (texListDelete.isEmpty()) {
        qDebug("no tex files to delete");
        return texListDelete;
    }

    const QList<PeskProject *> jobs = settings->jobList;
    for (PeskProject *other : jobs) {
        if (other == job) {
            qDebug("same job, continue; 53");
            continue;
        }
        if (other->isDeletedLocal) {
            qDebug("already deleted locally, skip");
            continue;
        }
        qDebug().noquote() << "54 job to compare: " << other->name;
        // A .cfg that is there but cannot be read may list any of them: keep them all.
        // A job without a .cfg lists nothing.
        const QString otherCfg = CfgReader::userFilePath(settings, other->name + QStringLiteral(".cfg"));
        QFile probe(otherCfg);
        if (!otherCfg.isEmpty() && QFileInfo::exists(otherCfg) && !probe.open(QIODevice::ReadOnly)) {
            settings->writeToLog(job->name + QStringLiteral(": textures kept, the .cfg of ") + other->name
                                     + QStringLiteral(" cannot be read"), 0);
            return QSet<QString>();
        }
        probe.close();
        qDebug() << "texListDelete.size() before compare: " << texListDelete.size();
        for (const UploadFile &file : cfgReader->readPathsFromCfg(other, true, false)) {
            if (texListDelete.remove(file.fileName))
                qDebug().noquote() << "60: remove from texListDelete: " << file.fileName;
        }
    }
    return texListDelete;
}

bool JobDeleter::removeInside(const QString &relative) const
{
    const QString userFolder = QDir::cleanPath(settings->userFolder());
    const QString path = CfgReader::userFilePath(settings, relative);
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
    return QFile::remove(path);
}

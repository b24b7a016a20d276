#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>

class PeskProject;
class PeskSettings;

// The download folders that the listed jobs use, by cleaned path, so that choosing a
// default folder does not walk every other job for every candidate. Built on first
// use from the job list; a job whose folders change while the index lives is noted
// with update(). A hit is checked against the job's folders as they are now.
class DownloadFolderIndex
{
public:
    explicit DownloadFolderIndex(const PeskSettings *settings);

    // True when a job other than `job` downloads into the cleaned folder; jobs of the
    // same name count only when they are deleted.
    bool takenByOther(const QString &cleanFolder, const PeskProject *job);
    void update(PeskProject *job);
    // The same, the job's custom folder being clean already (as a folder choice makes it).
    void updateCleanCustom(PeskProject *job);

private:
    void build();
    void record(PeskProject *job, bool customClean = false);

    const PeskSettings *settings;
    bool built = false;
    QHash<QString, QVector<QPointer<PeskProject>>> byFolder;
    QHash<const PeskProject *, QString> recorded[2];
};

// One index for the folder choices of a pass over many jobs; nested passes share the
// outer one.
class DownloadFolderPass
{
public:
    explicit DownloadFolderPass(PeskSettings *settings);
    ~DownloadFolderPass();
    DownloadFolderPass(const DownloadFolderPass &) = delete;
    DownloadFolderPass &operator=(const DownloadFolderPass &) = delete;

    // The job's folders changed (read from its .cfg).
    void update(PeskProject *job);

private:
    PeskSettings *settings;
    DownloadFolderIndex *own = nullptr;
};

#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class CfgReader;
class PeskSettings;
class PeskProject;

// Removes one job's local files from the user folder: the textures no other job file
// of the folder lists, then its .cfg, and its job file and preview image where its .cfg
// makes them its own and no other job lists them. Stops the job's transfers, marks it
// deleted and renames it "<name>(deleted)"; the job itself stays in the job list. Made
// for one deletion, it schedules its own destruction at the end of deleteJob().
class JobDeleter : public QObject
{
    Q_OBJECT
public:
    JobDeleter(PeskSettings *settings, PeskProject *job, QObject *parent = nullptr);

    void deleteJob();

private:
    // The relative texture paths the job's .cfg lists.
    QSet<QString> texturesToDelete();
    // Every path the other .cfg files of the user folder list; *readable false (and
    // nothing listed) when one of them cannot be read.
    QSet<QString> listedByOthers(bool *readable);
    // Removes <user folder>/<relative> when it is a regular file whose real path lies
    // inside the user's real folder, reached through no symbolic link.
    bool removeInside(const QString &relative) const;

    PeskSettings *settings;
    PeskProject *job;
    CfgReader *cfgReader = nullptr;
};

#pragma once

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QVector>

class PeskSettings;
class PeskProject;

// Walks the user folder for job .cfg files, creates jobs for new ones, refreshes the
// known ones, marks the jobs the server has checked, and queues the base files of
// every job that may be uploaded now before it hands the job to the upload preparation.
class LocalProjectsScanner : public QObject
{
    Q_OBJECT
public:
    LocalProjectsScanner(PeskSettings *settings, QObject *parent = nullptr);

    // The upload pass over the job list, run at the end of each scan.
    void uploadProjects(QJsonArray fileNames, int serverNumberUpload);

public slots:
    // The server's listing of the user's project folder and its data centre.
    void scanProjectsSlot(QJsonArray serverFiles, int serverNumberUpload);

signals:
    void jobForUploadSignal(PeskProject *jobForUpload);
    void getProjectStatesSignal();
    void buildRenderJobSubmenuSignal();

private:
    // The listing's sizes by file name, every object of a name in listing order.
    using Listing = QHash<QString, QVector<double>>;
    static Listing indexListing(const QJsonArray &serverFiles);
    void uploadPass(const Listing &listing, int serverNumberUpload);
    void queueBaseFiles(PeskProject *job);
    static void compareWithListing(PeskProject *job, const Listing &listing);

    PeskSettings *settings;
};

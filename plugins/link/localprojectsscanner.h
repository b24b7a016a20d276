#pragma once

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QSet>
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
    // The listing's sizes by file name, every object of a name in listing order. A
    // listing holds tens of thousands of files, a scan asks for a few per job: only the
    // names asked for beforehand are indexed, and all of them once any other is.
    class Listing
    {
    public:
        explicit Listing(const QJsonArray &files);
        // The names the scan will ask for; before the first lookup.
        void want(const QString &name) { wanted.insert(name); }
        void wantJobFiles(const QList<PeskProject *> &jobs);
        // The sizes listed under the name, none when it is not listed.
        QVector<double> sizesOf(const QString &name);

    private:
        void index(bool everything);
        QJsonArray files;
        QSet<QString> wanted;
        QHash<QString, QVector<double>> sizes;
        bool indexed = false;
        bool complete = false;
    };
    void uploadPass(Listing &listing, int serverNumberUpload);
    void queueBaseFiles(PeskProject *job);
    static void compareWithListing(PeskProject *job, Listing &listing);

    PeskSettings *settings;
};

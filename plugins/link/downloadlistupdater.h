#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

class PeskSettings;
class PeskProject;

// Turns a job's output listing ("getOutputDir") into its download list: each listed
// file is compared with the job's download folder and is fetched whole, resumed, left
// alone, skipped or held for an overwrite question. Then it starts the job's download
// pass, reports that nothing is left, or puts the job out of render points. Keeps no
// state between listings; GUI thread only.
class DownloadListUpdater : public QObject
{
    Q_OBJECT
public:
    DownloadListUpdater(PeskSettings *settings, QObject *parent = nullptr);

public slots:
    void fileListUpdateSlot(QJsonArray fileNames, QJsonArray dirListServer, PeskProject *jobObject);

signals:
    void generateDownloadFileListSignal();
    void downloadJobSignal();
    void jobDownloadFinishedSignal(PeskProject *jobObject, int error);
    // Reaches only the job whose listing is being handled.
    void confirmOverwriteSignal(bool confirm, bool all, bool ignore);

private:
    void log(const PeskProject *job, const QString &text, int level = 3);

    PeskSettings *settings;
};

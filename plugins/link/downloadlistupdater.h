#pragma once

#include <QJsonArray>
#include <QObject>

class PeskSettings;
class PeskProject;

// Turns a job's output listing ("getOutputDir") into its download list. Only the
// signals and slot the plug-in wires exist so far.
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
    void confirmOverwriteSignal(bool overwrite, bool overwriteAll, bool ask);

private:
    PeskSettings *settings;
};

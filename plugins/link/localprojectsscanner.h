#pragma once

#include <QJsonArray>
#include <QObject>

class PeskSettings;
class PeskProject;

// Walks the user folder for job .cfg files, creates jobs for new ones and queues
// their uploads. Only the signals and slot the plug-in wires exist so far.
class LocalProjectsScanner : public QObject
{
    Q_OBJECT
public:
    LocalProjectsScanner(PeskSettings *settings, QObject *parent = nullptr);

public slots:
    // The server's listing of the user's project folder and its data centre.
    void scanProjectsSlot(QJsonArray serverFiles, int serverNumberUpload);

signals:
    void jobForUploadSignal(PeskProject *job);
    void getProjectStatesSignal();
    void buildRenderJobSubmenuSignal();

private:
    PeskSettings *settings;
};

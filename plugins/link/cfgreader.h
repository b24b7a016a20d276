#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class PeskSettings;
class PeskProject;

// Reads a job's .cfg file in the user folder into the job and asks for the job's
// remote folders. Only the signal the plug-in wires exists so far.
class CfgReader : public QObject
{
    Q_OBJECT
public:
    CfgReader(PeskSettings *settings, QObject *parent = nullptr);

signals:
    // The folders of a job's file list that must exist on the server.
    void createDirsOnServerSignal(QSet<QString> dirsToCreateOnServer, PeskProject *jobObject);

private:
    PeskSettings *settings;
};

#pragma once

#include <QObject>
#include <QString>
#include <QtPlugin>

class PeskSettings;
class PeskProject;

// The download plug-in (libVaneFetch). The order of the operations is the order of
// the interface table: never insert, remove or reorder entries. Operations documented
// as signals are Qt signals of the root class; the others are Qt slots.
class VaneFetchInterface
{
public:
    virtual ~VaneFetchInterface() = default;

    virtual QObject *getObject() = 0;
    // 17 in this version of the client.
    virtual int getVersion() = 0;
    virtual void setPeskSettings(PeskSettings *settings) = 0;
    // Slots.
    virtual void downloadJob() = 0;
    virtual void exitApplicationSlot() = 0;
    // Signals.
    virtual void readyForExitSignal(QString senderName) = 0;
    // Connectable with the job alone as well.
    virtual void jobDownloadFinishedSignal(PeskProject *jobObject, int error = 0) = 0;
};

#define VaneFetchInterface_iid "com.quilm.quilmpesk.Qt.Pesk.VaneFetchInterface"
Q_DECLARE_INTERFACE(VaneFetchInterface, VaneFetchInterface_iid)

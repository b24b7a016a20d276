#pragma once

#include <QObject>
#include <QString>
#include <QtPlugin>

class PeskSettings;
class PeskProject;

// The upload plug-in (libVaneSend). The order of the operations is the order of the
// interface table: never insert, remove or reorder entries. Operations documented as
// signals are Qt signals of the root class; the others are Qt slots.
class VaneSendInterface
{
public:
    virtual ~VaneSendInterface() = default;

    virtual QObject *getObject() = 0;
    // 17 in this version of the client.
    virtual int getVersion() = 0;
    virtual void setPeskSettings(PeskSettings *settings) = 0;
    // Slots.
    virtual void uploadJobSlot() = 0;
    virtual void exitApplicationSlot() = 0;
    virtual void texDbResultSlot(QString onlinePath, QString checksum, QString result) = 0;
    // Signals.
    virtual void readyForExitSignal(QString senderName) = 0;
    virtual void checkFilesSignal(PeskProject *job) = 0;
};

#define VaneSendInterface_iid "com.quilm.quilmpesk.Qt.Pesk.VaneSendInterface"
Q_DECLARE_INTERFACE(VaneSendInterface, VaneSendInterface_iid)

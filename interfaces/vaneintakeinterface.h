#pragma once

#include <QObject>
#include <QString>
#include <QtPlugin>

#include "apptype.h"

class PeskSettings;

// The import-wizard plug-in (libVaneIntake). The order of the operations is the
// order of the interface table: never insert, remove or reorder entries. Operations
// documented as signals are Qt signals of the root class; the others are Qt slots.
class VaneIntakeInterface
{
public:
    virtual ~VaneIntakeInterface() = default;

    virtual QObject *getObject() = 0;
    // 17 in this version of the client.
    virtual int getVersion() = 0;
    virtual void setPeskSettings(PeskSettings *settings) = 0;
    // Slots.
    virtual void exitApplicationSlot() = 0;
    virtual void openImporterDialog(AppType app) = 0;
    virtual void copyReadySlot(int exitCode) = 0;
    // Signals.
    virtual void readyForExitSignal(QString senderName) = 0;
    // Not connected by the loader.
    virtual void openSettingsSignal() = 0;
    virtual void installPluginSignal(AppType app) = 0;
};

#define VaneIntakeInterface_iid "com.quilm.quilmpesk.Qt.Pesk.VaneIntakeInterface"
Q_DECLARE_INTERFACE(VaneIntakeInterface, VaneIntakeInterface_iid)

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtPlugin>

// The starter plug-in (libVaneBoot): the launcher loads it, and constructing its root
// object loads and wires every other plug-in. The order of the operations is the
// order of the interface table; every deliverable of a build must agree on it, so
// never insert, remove or reorder entries. Operations documented as signals are Qt
// signals of the root class (callable through the interface to emit them); the
// others are Qt slots of the root class, so they can be connected by signature.
class VaneBootInterface
{
public:
    virtual ~VaneBootInterface() = default;

    // The root object, for signal/slot connections.
    virtual QObject *getObject() = 0;
    // 17 in this version of the client.
    virtual int getVersion() = 0;
    // Slot: loads and wires all other plug-ins.
    virtual void loadAndConnectPlugins(bool reinstallFound = false) = 0;
    // Slot: last step of the exit handshake.
    virtual void unloadPlugins() = 0;
    // Slot: does nothing.
    virtual void exitApplicationSlot() = 0;
    // Slot: records which plug-in is ready for exit.
    virtual void readyForExitSlot(QString senderName) = 0;
    // Signal: every plug-in is ready for exit; restart asks the launcher to start anew.
    virtual void readyForExitSignalToLoader(bool restart) = 0;
    // Signal: declared, never emitted.
    virtual void checkIfUpdateDownloadedSignal(QStringList files) = 0;
    // Signal: declared, never emitted.
    virtual void pluginsUnloadedSignal() = 0;
    // Signal: the application was started a second time.
    virtual void appRefreshSignal() = 0;
    // Signal: a second start asked the running instance to quit.
    virtual void exitSignal() = 0;
    // Signal: relay target of the language change.
    virtual void loadLanguageSignal(const QString &rLanguage) = 0;
    // Signal: relay of the updater's reconnect request to the server connection.
    virtual void reconnectWebsocketSignal() = 0;
};

#define VaneBootInterface_iid "com.quilm.quilmpesk.Qt.Pesk.VaneBootInterface"
Q_DECLARE_INTERFACE(VaneBootInterface, VaneBootInterface_iid)

#pragma once

#include <QObject>

#include "vanebootinterface.h"

// A starter that loads nothing. It records what reaches it in
// fakeboot.<pid>.log in the application folder, and answers the exit request the way
// the real exit handshake ends: readyForExitSignalToLoader, with a restart when the
// environment holds FAKEBOOT_RESTART=1. With "--debug" on the command line it
// writes the process's debug output into the same log.
class FakeBoot : public QObject, public VaneBootInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneBootInterface_iid)
    Q_INTERFACES(VaneBootInterface)
    Q_PROPERTY(int unloadCalls MEMBER m_unloadCalls)
    Q_PROPERTY(int loadCalls MEMBER m_loadCalls)
    Q_PROPERTY(bool lastReinstallFound MEMBER m_lastReinstallFound)
public:
    FakeBoot();

    QObject *getObject() override { return this; }
    int getVersion() override { return 17; }

    static void record(const QString &line);

public slots:
    void loadAndConnectPlugins(bool reinstallFound = false) override;
    void unloadPlugins() override;
    void exitApplicationSlot() override {}
    void readyForExitSlot(QString senderName) override;

signals:
    void readyForExitSignalToLoader(bool restart) override;
    void checkIfUpdateDownloadedSignal(QStringList files) override;
    void pluginsUnloadedSignal() override;
    void appRefreshSignal() override;
    void exitSignal() override;
    void loadLanguageSignal(const QString &rLanguage) override;
    void reconnectWebsocketSignal() override;

private slots:
    void onAppRefresh();
    void onExit();

private:
    int m_unloadCalls = 0;
    int m_loadCalls = 0;
    bool m_lastReinstallFound = false;
};

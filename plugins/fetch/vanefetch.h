#pragma once

#include "vanefetchinterface.h"

#include <QObject>
#include <QString>

class PeskSettings;
class PeskProject;

// The download plug-in object. The download scheduler and its transports come later;
// for now the object takes part in the wiring and in the exit handshake.
class VaneFetch : public QObject, public VaneFetchInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneFetchInterface_iid FILE "VaneFetch.json")
    Q_INTERFACES(VaneFetchInterface)

public:
    VaneFetch();

    QObject *getObject() override { return this; }
    int getVersion() override;
    void setPeskSettings(PeskSettings *settings) override;

public slots:
    void downloadJob() override;
    void exitApplicationSlot() override;

signals:
    void readyForExitSignal(QString senderName) override;
    void jobDownloadFinishedSignal(PeskProject *jobObject, int error = 0) override;

private:
    PeskSettings *m_settings = nullptr;
};

#pragma once

#include "vaneintakeinterface.h"

#include <QObject>
#include <QString>

class PeskSettings;

// The import-wizard plug-in object. The wizard comes later; for now the object takes
// part in the wiring and in the exit handshake.
class VaneIntake : public QObject, public VaneIntakeInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneIntakeInterface_iid FILE "VaneIntake.json")
    Q_INTERFACES(VaneIntakeInterface)

public:
    VaneIntake();

    QObject *getObject() override { return this; }
    int getVersion() override;
    void setPeskSettings(PeskSettings *settings) override;

public slots:
    void exitApplicationSlot() override;
    void openImporterDialog(AppType app) override;
    void copyReadySlot(int exitCode) override;

signals:
    void readyForExitSignal(QString senderName) override;
    void openSettingsSignal() override;
    void installPluginSignal(AppType app) override;

private:
    PeskSettings *m_settings = nullptr;
};

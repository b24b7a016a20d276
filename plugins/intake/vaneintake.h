#pragma once

#include "vaneintakeinterface.h"

#include <QObject>
#include <QString>

class PeskSettings;

// The import plug-in object. The tray menu's import entries reach it with a
// renderer's type: with that renderer's support installed (its path setting filled)
// it runs the import wizard at the import's first page; otherwise it asks the
// settings plug-in to install the support and opens the import when the installer
// reports back. The wizard runs modally inside these slots, so signals that arrive
// meanwhile are served there: a report opens a second wizard over the first.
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

    // An installation asked for on behalf of an import has not been answered yet, and
    // the import to open when it is (the type of the last request meanwhile).
    bool pendingInstall() const { return m_pendingInstall; }
    AppType pendingAppType() const { return m_pendingAppType; }

    // The wizard's start request for an import type, with the renderer path setting it
    // needs (nullptr: none); 0 for a type without an import. mental ray has its start
    // request only here: the tray entry is refused.
    struct Route
    {
        AppType type;
        QString PeskSettings::*path;
        int startRequest;
    };
    static const Route *route(AppType app);

public slots:
    void exitApplicationSlot() override;
    void openImporterDialog(AppType app) override;
    void copyReadySlot(int exitCode) override;

signals:
    void readyForExitSignal(QString senderName) override;
    void openSettingsSignal() override;
    void installPluginSignal(AppType app) override;

private:
    void runImporter(int startRequest);
    void refuseMentalRay();

    PeskSettings *m_settings = nullptr;
    bool m_pendingInstall = false;
    AppType m_pendingAppType = AppMaxwell;
};

#pragma once

#include "vanesendinterface.h"

#include <QObject>
#include <QString>

class PeskSettings;
class PeskProject;

// The upload plug-in object. The upload scheduler and its transports come later; for
// now the object takes part in the wiring and in the exit handshake.
class VaneSend : public QObject, public VaneSendInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneSendInterface_iid FILE "VaneSend.json")
    Q_INTERFACES(VaneSendInterface)

public:
    VaneSend();

    QObject *getObject() override { return this; }
    int getVersion() override;
    void setPeskSettings(PeskSettings *settings) override;

public slots:
    void uploadJobSlot() override;
    void exitApplicationSlot() override;
    void texDbResultSlot(QString onlinePath, QString checksum, QString result) override;

signals:
    void readyForExitSignal(QString senderName) override;
    void checkFilesSignal(PeskProject *job) override;

private:
    PeskSettings *m_settings = nullptr;
};

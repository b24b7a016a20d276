#pragma once

#include "transferfiles.h"

#include <QObject>
#include <QString>

class PeskSettings;
class VaneSend;

// The way of every file from the scheduler to an upload slot. The farm's texture cache
// is not asked yet: each file goes straight on to VaneSend::uploadFiles.
class TexCacheHandler : public QObject
{
    Q_OBJECT
public:
    explicit TexCacheHandler(QObject *parent = nullptr);

    void setOwner(VaneSend *owner, PeskSettings *settings);
    // Every file comes back to the owner's uploadFiles exactly once.
    void checkAndUploadFile(UploadFile file);

public slots:
    void texDbResultSlot(QString onlinePath, QString checksum, QString result);

private:
    VaneSend *owner = nullptr;
    PeskSettings *settings = nullptr;
};

#include "texcachehandler.h"

#include "vanesend.h"

#include <QDebug>

TexCacheHandler::TexCacheHandler(QObject *parent)
    : QObject(parent)
{
}

void TexCacheHandler::setOwner(VaneSend *sendObject, PeskSettings *settingsStore)
{
    owner = sendObject;
    settings = settingsStore;
}

void TexCacheHandler::checkAndUploadFile(UploadFile file)
{
    if (owner)
        owner->uploadFiles(file);
}

void TexCacheHandler::texDbResultSlot(QString onlinePath, QString checksum, QString result)
{
    // No file waits for an answer yet.
    qDebug().noquote() << "texdbcache: file not found! " << onlinePath << checksum << result;
}

#include "statusfile.h"

#include <QSaveFile>

bool StatusFile::write(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    // Writing in place would bring back the half-file window this class exists to close.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

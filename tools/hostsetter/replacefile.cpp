/*
 * Replaces a file through QSaveFile, committing only when every byte was accepted; a short write
 * cancels like a failed open.
 */
#include "replacefile.h"

#include <QSaveFile>

bool replaceFile(const QString &path, const QByteArray &content, QString *error)
{
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    if (written)
        written = file.commit();
    else
        file.cancelWriting();
    if (!written && error)
        *error = file.errorString();
    return written;
}

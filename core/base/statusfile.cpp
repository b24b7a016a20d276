#include "statusfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cstdio>

namespace {

bool writeSynced(const QString &path, const QByteArray &content)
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

} // namespace

bool StatusFile::write(const QString &path, const QByteArray &content, Sync sync)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(sync)
    return writeSynced(path, content);
#else
    if (sync == Sync::ToDisk)
        return writeSynced(path, content);
    // As QSaveFile, without its sync: a link is followed (the file it names gets the new
    // content), the new file is written beside it and renamed over it.
    QFileInfo target(path);
    for (int hops = 0; hops < 32 && target.isSymLink(); ++hops)
        target.setFile(target.symLinkTarget());
    const QString finalPath = target.filePath();
    QFile file;
    for (int attempt = 0; attempt < 8 && !file.isOpen(); ++attempt) {
        file.setFileName(finalPath
                         + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // New, never an existing entry; made as any file of the user (0666 less the umask).
        file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    }
    if (!file.isOpen())
        return false;
    bool ok = file.write(content) == content.size();
    if (ok && target.isFile())
        ok = file.setPermissions(target.permissions()); // as the replaced file was
    file.close();
    ok = ok && file.error() == QFileDevice::NoError
         && std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(finalPath).constData()) == 0;
    if (!ok)
        file.remove();
    return ok;
#endif
}

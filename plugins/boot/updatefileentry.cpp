/*
 * Splits one update list entry at its first colon and derives from the file part every path that
 * later comparisons need.
 */
#include "updatefileentry.h"

#include "base/pathguard.h"

UpdateFileEntry::UpdateFileEntry(const QString &entry, const UpdateInstaller &installer, const QString &pluginFolder)
    : entry(entry)
{
    // "maya.zip?v=57:1024" gives listedFile "maya.zip?v=57", downloadedName "maya.zip" and
    // expectedSize 1024; a missing or unreadable size gives 0.
    const int colon = entry.indexOf(QLatin1Char(':'));
    const QString filePart = colon < 0 ? entry : entry.left(colon);
    bool ok = false;
    expectedSize = colon < 0 ? 0 : entry.mid(colon + 1).toLongLong(&ok);
    if (!ok)
        expectedSize = 0;

    listedFile = filePart;
    downloadedName = filePart.section(QLatin1Char('?'), 0, 0);
    kind = UpdateInstaller::kindOf(downloadedName);
    downloadedFile = PathGuard::strictChildPath(pluginFolder, downloadedName);
    if (!downloadedFile.isEmpty())
        downloadMarker = downloadedFile + QStringLiteral(".dlstarted");
    target = downloadedFile.isEmpty() ? QString() : installer.target(downloadedName);
    // A library or the tool was installed by the download side; an archive fills its folder.
    localCopy = isHostArchive() ? downloadedFile : target;
    // Cutting at ".zip" also drops the query, so "maya.zip?v=57" becomes "maya" under the plug-in
    // folder.
    const int zip = filePart.indexOf(QStringLiteral(".zip"));
    targetBeforeCut = pluginFolder + QLatin1Char('/') + (zip < 0 ? filePart : filePart.left(zip));
}

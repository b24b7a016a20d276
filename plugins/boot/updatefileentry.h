#pragma once

#include "transfer/updateinstaller.h"

#include <QString>

// One entry of the update list, "<file part>:<size>", as the installation sees it on
// disk: the copy the download side left (the library or tool it installed, or the host
// plug-in archive), the size the server announced, and what the archive fills.
class UpdateFileEntry
{
public:
    UpdateFileEntry(const QString &entry, const UpdateInstaller &installer, const QString &pluginFolder);

    QString entry;
    // The file part, query included ("maya.zip?v=57"): the name and build its
    // signature must be for.
    QString listedFile;
    // The file part up to "?": the name the download side stored the file under.
    QString downloadedName;
    UpdateInstaller::Kind kind = UpdateInstaller::Kind::HostArchive;
    // The downloaded file in the plug-in folder, and its marker while it is incomplete.
    // Empty when the name would leave the folder.
    QString downloadedFile;
    QString downloadMarker;
    // The copy compared: the installed library or tool, else the archive itself.
    QString localCopy;
    qint64 expectedSize = 0;
    // The folder (or file) the archive fills, and that path before the "_QF3" cut.
    QString target;
    QString targetBeforeCut;

    bool isTool() const { return kind == UpdateInstaller::Kind::Tool; }
    bool isHostArchive() const { return kind == UpdateInstaller::Kind::HostArchive; }
};

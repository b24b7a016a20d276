#pragma once

#include <QByteArray>
#include <QString>

// Small state files that other programs read at any moment (the host plug-ins read
// the tray's job counts): written whole beside the target and renamed over it, so a
// reader sees the old content or the new one, never an empty or half file. The
// folder is not created: a missing folder is a failed write. A link is followed.
class StatusFile
{
public:
    // ToDisk: on the disk before the rename (a host application's configuration).
    // Skipped: a file rewritten on every refresh, in the GUI thread, where a sync
    // behind a busy disk holds the thread for a tenth of a second; a power cut may
    // lose its last content, and the next refresh writes it again.
    enum class Sync { ToDisk, Skipped };

    // true when the file now holds exactly content; on false the old file is unchanged.
    static bool write(const QString &path, const QByteArray &content, Sync sync = Sync::ToDisk);
};

#pragma once

#include <QByteArray>
#include <QString>

// Small state files that other programs read at any moment (the host plug-ins read
// the tray's job counts): written whole beside the target and renamed over it, so a
// reader sees the old content or the new one, never an empty or half file. The
// folder is not created: a missing folder is a failed write.
class StatusFile
{
public:
    // true when the file now holds exactly content; on false the old file is unchanged.
    static bool write(const QString &path, const QByteArray &content);
};

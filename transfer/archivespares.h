#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <vector>

// Archives already sent, kept for the next pack to write over. Their pages are still in
// the page cache, so a job of many files is packed without allocating and clearing a
// fresh copy of each file and freeing it again once it is sent: a third of what the
// pack costs for a job of 200 files. The spares lie in one folder of their own, never
// under a name the farm or a scan could take for a file; at most `maxCount` of them, each
// at most `maxBytes`, and only while the disk has room to spare. A sent archive that
// does not fit, or lies on another file system, is removed as before.
class ArchiveSpares
{
public:
    using Remove = std::function<void(const QString &path)>;
    // The bytes free on the file system of a path; -1 when not known.
    using FreeBytes = std::function<qint64(const QString &path)>;
    // Below this much free space sent archives are removed at once, as they were.
    static constexpr qint64 minFreeBytes = qint64(2) * 1024 * 1024 * 1024;

    // `remove` deletes a spare that goes (empty: QFile::remove). Spares an earlier run
    // left in `folder` are removed at once.
    explicit ArchiveSpares(QString folder, Remove remove = {}, int maxCount = 4,
                           qint64 maxBytes = 256 * 1024 * 1024);
    // Removes the spares.
    ~ArchiveSpares();
    ArchiveSpares(const ArchiveSpares &) = delete;
    ArchiveSpares &operator=(const ArchiveSpares &) = delete;

    // A sent archive: true when it is kept as a spare (its name is gone then); false
    // when the caller is to remove it.
    bool keep(const QString &archive);
    // Any thread. A spare moved to a new name beside `archive`, one no file had; empty
    // when there is none, or none that can be moved there (another file system).
    QString takeFor(const QString &archive);
    // Removes every spare: the uploads are done.
    void clear();
    int count() const;
    // In place of the system's answer (tests).
    void setFreeBytes(FreeBytes freeBytes);

    static QString spareName(); // the names spares have in the folder start so

private:
    const QString m_folder;
    const Remove m_remove;
    const int m_maxCount;
    const qint64 m_maxBytes;
    FreeBytes m_freeBytes;
    mutable std::mutex m_mutex;
    std::vector<QString> m_spares; // the newest last
    quint64 m_serial = 0;
    bool m_folderMade = false;
};

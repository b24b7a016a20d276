#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <mutex>

// Sent archives kept for the next packs to write over. A new archive's pages must be
// allocated and cleared, and a deleted one's freed again: for a job of many files that
// costs about as much as copying the data. A spare is an archive that has been sent: it
// leaves its name at once for a hidden one beside it ("." + its name + ".spare"), and a
// pack takes it in place of a new file. Only a few, none above maxBytes; those no
// longer kept are handed back to be deleted. Safe to use from any thread.
class ArchiveSpares
{
public:
    static const int maxSpares = 2;
    static const qint64 maxBytes = qint64(256) * 1024 * 1024;

    // The sent archive's name goes: true when it became a spare (*drop then holds
    // spares pushed out, to delete); false when it is not kept (too large, not a
    // regular file, a name taken): the caller deletes it as before.
    bool keep(const QString &archive, QStringList *drop);
    // A spare given the name `path`, which must not exist; false when there is none
    // that can be (another file system, gone meanwhile: those are forgotten).
    bool take(const QString &path);
    // The spares' paths, all forgotten: to delete.
    QStringList takeAll();

    static QString spareName(const QString &archive);

private:
    std::mutex m_mutex;
    std::deque<QString> m_spares; // oldest first
};

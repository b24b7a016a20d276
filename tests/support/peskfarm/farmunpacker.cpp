/*
 * Replaces uploaded archives with the file they hold, from a background thread and on direct
 * calls. Both ways go through unpackAll(), where m_unpacking lets one look at a time walk the
 * root. m_stopping guards just the stop flag, so the destructor can set it during a long unpacking
 * and then wait for the thread to end.
 */
#include "farmunpacker.h"

#include "farmaccount.h"
#include "farmevents.h"
#include "farmstate.h"
#include "transfer/zipstream.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <limits>

FarmUnpacker::FarmUnpacker(FarmState &state, const FarmAccount &account, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_account(account)
{
}

FarmUnpacker::~FarmUnpacker()
{
    {
        std::lock_guard<std::mutex> lock(m_stopping);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_looker.joinable())
        m_looker.join();
}

void FarmUnpacker::start(int intervalMs)
{
    if (m_looker.joinable())
        return;
    m_looker = std::thread([this, intervalMs] {
        std::unique_lock<std::mutex> lock(m_stopping);
        // wait_for gives false on a timeout, which means another look, and true once m_stop is
        // set, which ends the loop without waiting out the interval.
        while (!m_stopped.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return m_stop; })) {
            lock.unlock();
            unpackAll();
            lock.lock();
        }
    });
}

int FarmUnpacker::unpackAll()
{
    std::lock_guard<std::mutex> lock(m_unpacking);
    int count = 0;
    QDirIterator it(m_state.root(), {QStringLiteral("*") + ZipStream::suffix()}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        count += unpack(it.next()) ? 1 : 0;
    return count;
}

bool FarmUnpacker::unpack(const QString &archive)
{
    const QString target = archive.left(archive.size() - ZipStream::suffix().size());
    const QString relative = QDir(m_state.root()).relativeFilePath(target);
    // The one entry is the file itself, without its folder.
    const QStringList entries = ZipStream::entryNames(archive);
    // For "a/scene.max.zipstream" the one entry must be named "scene.max"; a second entry, another
    // name or a target outside the root leaves the archive alone.
    if (entries != QStringList{QFileInfo(target).fileName()} || m_state.rootPath(relative).isEmpty())
        return false;
    // A block at a time: an archive of several GiB is not held in memory.
    qint64 size = 0;
    const bool copied = m_account.writeInPlace(target, [&](QFile &file) {
        size = 0;
        return ZipStream::copyEntry(archive, entries.first(), [&](const char *data, qint64 bytes) {
            size += bytes;
            return file.write(data, bytes) == bytes;
        }, std::numeric_limits<qint64>::max());
    });
    if (!copied)
        return false;
    // The size has to be taken before the archive is removed. A failed copy does not get this far,
    // so its archive stays for the next look.
    const qint64 archiveSize = QFileInfo(archive).size();
    QFile::remove(archive);
    FarmEvents::report(QStringLiteral("unpacked %1").arg(relative), QStringLiteral("unpacked"),
                       {{QStringLiteral("file"), relative}, {QStringLiteral("size"), double(size)},
                        {QStringLiteral("archive"), double(archiveSize)}});
    return true;
}

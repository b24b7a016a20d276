#include "archivespares.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

ArchiveSpares::ArchiveSpares(QString folder, Remove remove, int maxCount, qint64 maxBytes)
    : m_folder(std::move(folder))
    , m_remove(remove ? std::move(remove) : Remove([](const QString &path) { QFile::remove(path); }))
    , m_maxCount(maxCount)
    , m_maxBytes(maxBytes)
    , m_freeBytes([](const QString &path) {
        struct statvfs status {};
        return ::statvfs(QFile::encodeName(path).constData(), &status) == 0
            ? qint64(status.f_bavail) * qint64(status.f_frsize)
            : qint64(-1);
    })
{
    // Only our own names: the folder is ours, but nothing else in it is touched.
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList({spareName() + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System))
        m_remove(dir.filePath(name));
}

ArchiveSpares::~ArchiveSpares()
{
    clear();
}

QString ArchiveSpares::spareName()
{
    return QStringLiteral("spare-");
}

bool ArchiveSpares::keep(const QString &archive)
{
    if (m_folder.isEmpty() || m_maxCount <= 0)
        return false;
    const QByteArray from = QFile::encodeName(archive);
    struct stat status {};
    if (::lstat(from.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1
        || qint64(status.st_size) > m_maxBytes)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (int(m_spares.size()) >= m_maxCount)
        return false;
    // A spare holds its disk space: not where the next archives may need it.
    if (m_freeBytes(archive) < minFreeBytes)
        return false;
    if (!m_folderMade) {
        if (!QDir().mkpath(m_folder))
            return false;
        // The user's files are copied here: the folder is the owner's alone.
        if (!QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        m_folderMade = true;
    }
    const QString spare = m_folder + QLatin1Char('/') + spareName() + QString::number(m_serial++);
    if (::rename(from.constData(), QFile::encodeName(spare).constData()) != 0)
        return false; // another file system among them
    m_spares.push_back(spare);
    return true;
}

QString ArchiveSpares::takeFor(const QString &archive)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_spares.empty()) {
        const QString spare = m_spares.back();
        const QByteArray from = QFile::encodeName(spare);
        // A link, not a rename: it never replaces a file that has the name already.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const QString target = archive + QStringLiteral(".spare")
                + QString::number(QRandomGenerator::global()->generate() % 1000000);
            const QByteArray to = QFile::encodeName(target);
            if (::link(from.constData(), to.constData()) == 0) {
                ::unlink(from.constData());
                m_spares.pop_back();
                return target;
            }
            if (errno != EEXIST)
                break;
        }
        if (errno != ENOENT)
            return {}; // another file system, or one without links: a fresh file then
        m_spares.pop_back(); // gone from the folder meanwhile
    }
    return {};
}

void ArchiveSpares::clear()
{
    std::vector<QString> spares;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        spares.swap(m_spares);
    }
    for (const QString &spare : spares)
        m_remove(spare);
}

void ArchiveSpares::setFreeBytes(FreeBytes freeBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_freeBytes = std::move(freeBytes);
}

int ArchiveSpares::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_spares.size());
}

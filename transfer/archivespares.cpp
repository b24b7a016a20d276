#include "archivespares.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Renames without replacing anything: a link under the new name, then the old one goes.
// 0, or the errno of the step that failed.
int moveNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    return 0;
}

} // namespace

QString ArchiveSpares::spareName(const QString &archive)
{
    const QFileInfo info(archive);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".spare");
}

bool ArchiveSpares::keep(const QString &archive, QStringList *drop)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(archive).constData(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_nlink != 1 || status.st_size > maxBytes)
        return false;
    const QString spare = spareName(archive);
    if (moveNoReplace(archive, spare) != 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_spares.push_back(spare);
    while (m_spares.size() > size_t(maxSpares)) {
        drop->append(m_spares.front());
        m_spares.pop_front();
    }
    return true;
}

bool ArchiveSpares::take(const QString &path)
{
    for (;;) {
        QString spare;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_spares.empty())
                return false;
            // The newest: its pages are the likeliest to be in memory still.
            spare = m_spares.back();
            m_spares.pop_back();
        }
        const int error = moveNoReplace(spare, path);
        if (error == 0)
            return true;
        // Gone meanwhile: the next one. Otherwise it stays where it is (another file
        // system, a name taken, a folder gone), kept for its own folder's packs.
        if (error != ENOENT || QFileInfo::exists(spare)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_spares.push_front(spare);
            return false;
        }
    }
}

QStringList ArchiveSpares::takeAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList spares(m_spares.begin(), m_spares.end());
    m_spares.clear();
    return spares;
}

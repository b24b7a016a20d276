/*
 * Unpacks a zip archive in passes, so that a refusal or a read error comes before any old file is
 * replaced. doUnpack() runs unpack(), stores its error text and lets finish() emit the signal and
 * schedule the deletion. unpack() first collects and checks all entries, then compares their total
 * size with the free space, then writes each file to a temporary name, and finally renames them
 * into place. The list of entries carries the state between the passes, and the staged name in
 * each tells removeStaged() what to clean up.
 */
#include "unpacker.h"

#include "core/base/pathguard.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QVector>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <sys/stat.h>

namespace {

struct ZipCloser
{
    // Discarding closes the archive without writing anything back, which suits one opened
    // read-only.
    void operator()(zip_t *z) const { zip_discard(z); }
};

struct ZipFileCloser
{
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

struct Entry
{
    zip_uint64_t index = 0;
    QString path; // absolute, inside the target folder
    qint64 size = 0; // as announced
    bool folder = false;
    bool executable = false;
    // Empty before the temporary file exists and again once it has been renamed.
    QString staged; // temporary file beside path
};

// Catches "C:\x" and "C:x" alike, and also a plain name such as "a:b".
bool hasDriveLetter(const QString &name)
{
    return name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter();
}

// A folder on the way that is already a link on disk would carry the entry elsewhere.
bool crossesLink(const QString &target, const QString &path)
{
    QString dir = QFileInfo(path).path();
    const QString base = QDir::cleanPath(target);
    // Walks up from the entry's parent and stops at the target folder, which may itself be a link.
    // For target "/t" and path "/t/a/b/c" it tests "/t/a/b" and "/t/a", then the path itself
    // below.
    while (dir.size() > base.size()) {
        if (QFileInfo(dir).isSymLink())
            return true;
        dir = QFileInfo(dir).path();
    }
    return QFileInfo(path).isSymLink();
}

// Deletes only files still under their temporary names. Files already renamed and folders already
// created stay.
void removeStaged(const QVector<Entry> &entries)
{
    for (const Entry &e : entries) {
        if (!e.staged.isEmpty())
            QFile::remove(e.staged);
    }
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

QString noSpace(const QString &folder)
{
    return QStringLiteral("no space left on the disk of ") + folder;
}

} // namespace

qint64 Unpacker::freeSpaceOf(const QString &folder)
{
    // The nearest folder that exists stands for the disk the new files land on.
    QString dir = QDir::cleanPath(folder);
    // The length test ends the walk at "/" or ".", which have no shorter parent.
    while (!QFileInfo(dir).isDir() && dir.size() > 1)
        dir = QFileInfo(dir).path();
    const QStorageInfo storage(dir);
    // -1 means unknown, and unpack() then skips the space check.
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

Unpacker::Unpacker(const QString &archivePath, const QString &targetFolder, QObject *parent)
    : QObject(parent)
    , m_archivePath(archivePath)
    , m_targetFolder(targetFolder.endsWith(QLatin1Char('/')) ? targetFolder : targetFolder + QLatin1Char('/'))
{
}

void Unpacker::doUnpack()
{
    if (m_done)
        return;
    qDebug().noquote() << "unzip: " + m_archivePath + " to: " + m_targetFolder;
    QString error;
    const bool ok = unpack(&error);
    // Set before finish() emits, so a slot can already read errorString().
    m_error = ok ? QString() : error;
    if (ok)
        qDebug().noquote() << "55 unpack Success!";
    else
        qDebug().noquote() << "unzip error: " + error;
    finish(ok);
}

void Unpacker::finish(bool ok)
{
    // Set before the signal, so a slot that calls doUnpack() again returns at once and no second
    // signal follows.
    m_done = true;
    emit unpackingFinished(ok);
    // Deletion waits for the event loop, so the object is still valid while directly connected
    // slots run.
    deleteLater();
}

bool Unpacker::unpack(QString *error)
{
    int code = 0;
    // ZIP_CHECKCONS makes the opening fail when the archive's own records disagree with each
    // other.
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open(QFile::encodeName(m_archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        *error = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }

    // First every name, before anything is written.
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    QVector<Entry> entries;
    QHash<QString, QString> seen; // folded path, name
    qint64 announced = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        // libzip guesses the stored encoding and hands back UTF-8. A null name becomes an empty
        // one and is refused below.
        const char *raw = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
            || hasDriveLetter(name)) {
            *error = QStringLiteral("refused entry name: ") + name;
            return false;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(zip.get(), zip_uint64_t(i), 0, &opsys, &attributes);
        // Unix archives keep the file mode in the upper 16 bits: 0x81ED0000 gives 0x81ED, octal
        // 100755, a regular executable file. For other systems the mode is 0, so the entry is
        // neither a link nor executable.
        const mode_t mode = opsys == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        if (S_ISLNK(mode)) {
            *error = QStringLiteral("refused symbolic link: ") + name;
            return false;
        }
        Entry e;
        e.index = zip_uint64_t(i);
        e.folder = name.endsWith(QLatin1Char('/'));
        e.executable = (mode & S_IXUSR) != 0;
        e.path = PathGuard::strictChildPath(m_targetFolder, name);
        if (e.path.isEmpty() || crossesLink(m_targetFolder, e.path)) {
            *error = QStringLiteral("refused entry name: ") + name;
            return false;
        }
        // Folder entries name their folders with a final "/": one key for both forms.
        const QString folded = QDir::cleanPath(e.path).toCaseFolded();
        const auto earlier = seen.constFind(folded);
        // Only a folder entry following another folder entry may share a key, since creating a
        // folder twice does no harm. A file "lib" beside a folder "lib/" is refused.
        if (earlier != seen.constEnd() && !(e.folder && earlier.value().endsWith(QLatin1Char('/')))) {
            *error = earlier.value() == name
                ? QStringLiteral("duplicate entry: ") + name
                : QStringLiteral("two entries differ only in letter case, one file on a case-blind disk: ")
                      + earlier.value() + QStringLiteral(" and ") + name;
            return false;
        }
        seen.insert(folded, name);
        if (!e.folder) {
            zip_stat_t st;
            zip_stat_init(&st);
            // The size must be known here, because it counts towards the space check and later
            // limits how much may be written.
            if (zip_stat_index(zip.get(), e.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
                || st.size > zip_uint64_t(std::numeric_limits<qint64>::max() / 2)) {
                *error = QStringLiteral("entry without a size: ") + name;
                return false;
            }
            e.size = qint64(st.size);
            announced += e.size;
        }
        entries.append(e);
    }
    // A file entry that another entry needs as its folder, in any letter case.
    QSet<QString> folders;
    const QString base = QDir::cleanPath(m_targetFolder);
    for (const Entry &e : entries) {
        // Collects each parent below the target: "a/b/c.txt" adds "a/b" and "a", so a file entry
        // named "A" is refused in the next loop.
        for (QString dir = QFileInfo(e.path).path(); dir.size() > base.size(); dir = QFileInfo(dir).path())
            folders.insert(dir.toCaseFolded());
    }
    for (const Entry &e : entries) {
        if (!e.folder && folders.contains(QDir::cleanPath(e.path).toCaseFolded())) {
            *error = QStringLiteral("entry used as a folder: ") + e.path;
            return false;
        }
    }
    // The sizes the entries announce must fit before the first byte is written.
    const qint64 free = m_freeSpace ? m_freeSpace(m_targetFolder) : -1;
    // Old files about to be replaced are not counted as free, since they stay on disk beside the
    // new ones until the renames.
    if (free >= 0 && announced > free) {
        *error = noSpace(base) + QStringLiteral(": the archive needs ") + megabytes(announced)
                 + QStringLiteral(", ") + megabytes(free) + QStringLiteral(" are free");
        return false;
    }

    // Then every file to a temporary name beside its place, read in full (libzip checks
    // the CRC at the end of each entry).
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (Entry &e : entries) {
        const QString dir = e.folder ? e.path : QFileInfo(e.path).path();
        if (!QDir().mkpath(dir)) {
            *error = QStringLiteral("cannot create folder ") + dir;
            removeStaged(entries);
            return false;
        }
        // A folder is finished once created. Its staged name stays empty, so the rename loop
        // passes over it.
        if (e.folder)
            continue;
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(zip.get(), e.index, 0));
        // Staging in the destination folder keeps both names on one file system, which rename()
        // needs.
        QTemporaryFile out(dir + QLatin1String("/.unzip-XXXXXX"));
        // The file must outlive this object until the rename, so from here on removeStaged() has
        // to delete it on failure.
        out.setAutoRemove(false);
        if (!in || !out.open()) {
            *error = !in ? QString::fromUtf8(zip_strerror(zip.get())) : out.errorString();
            removeStaged(entries);
            return false;
        }
        // Recorded before the first byte is written, so each later error path finds the file.
        e.staged = out.fileName();
        zip_int64_t n = 0;
        qint64 written = 0;
        while ((n = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()))) > 0) {
            // A stream that yields more than its entry announced is no honest archive.
            if (written + n > e.size) {
                *error = QStringLiteral("entry larger than it announced (") + megabytes(e.size)
                         + QStringLiteral("): ") + QDir(base).relativeFilePath(e.path);
                removeStaged(entries);
                return false;
            }
            // Cleared first, so that an old ENOSPC is not mistaken for the cause of this failure.
            errno = 0;
            if (out.write(buffer.constData(), n) != n) {
                *error = errno == ENOSPC || errno == EDQUOT ? noSpace(base) : out.errorString();
                removeStaged(entries);
                return false;
            }
            written += n;
        }
        errno = 0;
        // A negative count is a read or CRC error. The flush matters because buffered bytes may
        // meet a full disk only now.
        if (n < 0 || !out.flush()) {
            *error = n < 0 ? QString::fromUtf8(zip_file_strerror(in.get()))
                           : errno == ENOSPC || errno == EDQUOT ? noSpace(base) : out.errorString();
            removeStaged(entries);
            return false;
        }
        // Temporary files are created for the owner alone, so the rights are widened to 0644, or
        // 0755 for an executable entry.
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                   | QFile::ReadGroup | QFile::ReadOther;
        if (e.executable)
            perms |= QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
        out.setPermissions(perms);
    }

    // rename(2) replaces the old file by a new inode: an open or loaded old file keeps
    // its content.
    for (Entry &e : entries) {
        if (e.staged.isEmpty())
            continue;
        // std::rename() overwrites an existing file, whereas QFile::rename() would refuse to.
        if (std::rename(QFile::encodeName(e.staged).constData(), QFile::encodeName(e.path).constData()) != 0) {
            *error = QStringLiteral("cannot replace ") + e.path;
            removeStaged(entries);
            return false;
        }
        // The temporary name is gone now, so a later failure must not try to remove it.
        e.staged.clear();
    }
    return true;
}

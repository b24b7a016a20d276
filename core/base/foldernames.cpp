#include "foldernames.h"

#include "fileworkqueue.h"
#include "pathguard.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Past this many entries a folder is not listed: memory stays bounded.
constexpr int kMaxListed = 200000;

struct Folder
{
    int asks = 0;
    qint64 asksToList = 0; // set at the first few asks, from the folder's size
    bool listed = false;
    bool usable = false;
    QSet<QString> names;   // by key
    QSet<QString> changed; // made or removed during the pass
};

struct State
{
    int depth = 0;
    QHash<QString, Folder> folders;
    // The two folders asked about last: a pass asks in turn about a job's .cfg in the
    // user folder and its download folder in another.
    QString lastPath;
    Folder *last = nullptr;
    QString otherPath;
    Folder *other = nullptr;

    // The name asked about, pointing into the path it came in: a pass asks for
    // thousands of names, each looked up without a copy of its own.
    QString asked;

    // The path's folder, made when new, and its name where it lies in the path. Null
    // for a path without both.
    Folder *folderOf(const QString &path, QStringView *name)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || slash == path.size() - 1)
            return nullptr;
        *name = QStringView(path).mid(slash + 1);
        if (*name == QLatin1String(".") || *name == QLatin1String(".."))
            return nullptr;
        const QStringView folder = QStringView(path).left(slash);
        if (last && folder == QStringView(lastPath))
            return last;
        std::swap(lastPath, otherPath);
        std::swap(last, other);
        if (!last || folder != QStringView(lastPath)) {
            lastPath = path.left(slash);
            last = &folders[lastPath]; // a node of the hash keeps its place
        }
        return last;
    }
};

State &state()
{
    static auto *instance = new State;
    return *instance;
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Names that any file system might take for one another share a key: compatibility
// decomposition covers the normalising ones, the case probe the case-blind ones.
QString keyOf(const QString &name)
{
    return isAscii(name) ? name : name.normalized(QString::NormalizationForm_KD);
}

// The key of a name as a look at the path would ask for it: its bytes as the listing
// gives them back.
QString nameKey(const QString &name)
{
    return isAscii(name) ? name : keyOf(QFile::decodeName(QFile::encodeName(name)));
}

// A listing costs about a tenth of a look per entry: a large folder is listed only once
// it has been asked about often enough to gain. Its size in bytes stands for its entries.
qint64 asksWorthAListing(const QString &folder)
{
    qint64 asks = FolderNames::kAsksBeforeListing;
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::stat(QFile::encodeName(folder).constData(), &status) == 0)
        asks = qMax(asks, qint64(status.st_size) / 128);
#else
    Q_UNUSED(folder)
#endif
    return asks;
}

#ifdef Q_OS_UNIX
// The name with its ASCII letters in the other case, empty when it has none.
QString otherCase(const QString &name)
{
    QString other = name;
    bool changed = false;
    for (QChar &c : other) {
        const ushort u = c.unicode();
        if (u >= 'a' && u <= 'z') {
            c = QChar(u - 'a' + 'A');
            changed = true;
        } else if (u >= 'A' && u <= 'Z') {
            c = QChar(u - 'A' + 'a');
            changed = true;
        }
    }
    return changed ? other : QString();
}

// The folder's file system finds a name only as it is written.
bool namesAsWritten(const QByteArray &folder, const QSet<QString> &keys, const QString &probe)
{
#ifdef _PC_CASE_SENSITIVE
    if (::pathconf(folder.constData(), _PC_CASE_SENSITIVE) != 1)
        return false;
#endif
    const QString other = otherCase(probe);
    if (other.isEmpty() || keys.contains(keyOf(other)))
        return false;
    struct stat status = {};
    const QByteArray path = folder + '/' + QFile::encodeName(other);
    return ::lstat(path.constData(), &status) != 0 && errno == ENOENT;
}

void list(const QString &folderPath, Folder &folder)
{
    folder.listed = true;
    // What the file work queue still makes there (a folder's missing parents too) may
    // come after the listing: those names are looked at.
    const QString below = PathGuard::cleanPath(folderPath) + QLatin1Char('/');
    for (const QString &pending : FileWorkQueue::instance().pendingPaths()) {
        const QString clean = PathGuard::cleanPath(pending);
        if (clean.startsWith(below))
            folder.changed.insert(nameKey(clean.mid(below.size()).section(QLatin1Char('/'), 0, 0)));
    }
    const QByteArray native = QFile::encodeName(folderPath);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return;
    QSet<QString> keys;
    QString probe;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (++count > kMaxListed) {
            ::closedir(dir);
            return;
        }
        const QString name = QFile::decodeName(raw);
        keys.insert(keyOf(name));
        if (probe.isEmpty() && !otherCase(name).isEmpty())
            probe = name;
    }
    ::closedir(dir);
    // In an empty folder no name is taken, whatever the file system compares.
    folder.usable = keys.isEmpty() || namesAsWritten(native, keys, probe);
    if (folder.usable)
        folder.names = std::move(keys);
}
#else
void list(const QString &, Folder &folder)
{
    folder.listed = true;
}
#endif

} // namespace

bool FolderNames::surelyMissing(const QString &path)
{
    State &kept = state();
    if (kept.depth == 0)
        return false;
    QStringView nameView;
    Folder *found = kept.folderOf(path, &nameView);
    if (!found)
        return false;
    Folder &folder = *found;
    const QString folderPath = kept.lastPath;
    // Set anew without an allocation while no copy of it lives on.
    const QString &name = kept.asked.setRawData(nameView.data(), int(nameView.size()));
    const QString key = nameKey(name);
    if (folder.changed.contains(key))
        return false;
    if (!folder.listed) {
        if (++folder.asks < kAsksBeforeListing)
            return false;
        if (folder.asksToList == 0)
            folder.asksToList = asksWorthAListing(folderPath);
        if (folder.asks < folder.asksToList)
            return false;
        list(folderPath, folder);
    }
    if (!folder.usable)
        return false;
    return !folder.names.contains(key);
}

void FolderNames::changed(const QString &path)
{
    State &kept = state();
    if (kept.depth == 0)
        return;
    QStringView name;
    if (Folder *folder = kept.folderOf(path, &name))
        folder->changed.insert(nameKey(name.toString()));
}

void FolderNames::beginPass()
{
    ++state().depth;
}

void FolderNames::endPass()
{
    State &kept = state();
    if (--kept.depth == 0) {
        kept.last = nullptr;
        kept.lastPath.clear();
        kept.other = nullptr;
        kept.otherPath.clear();
        kept.asked.clear();
        kept.folders.clear();
    }
}

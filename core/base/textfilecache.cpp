#include "textfilecache.h"

#include "filetimes.h"
#include "foldernames.h"
#include "lastfound.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#else
#include <QFileInfo>
#endif

namespace {

// What says that a file is unchanged; `exists` false for a missing one.
struct Stamp
{
    bool exists = false;
    bool missing = false; // nothing at all at the path
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Stamp &o) const
    {
        return exists == o.exists && size == o.size && modified == o.modified && changed == o.changed
            && device == o.device && inode == o.inode;
    }
};

Stamp stampOf(const QString &path)
{
    Stamp stamp;
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        stamp.missing = errno == ENOENT;
        return stamp;
    }
    if (!S_ISREG(info.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.size = info.st_size;
    stamp.modified = FileTimes::modifiedNs(info);
    stamp.changed = FileTimes::changedNs(info);
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
#else
    const QFileInfo info(path);
    if (!info.isFile()) {
        stamp.missing = !info.exists() && !info.isSymLink();
        return stamp;
    }
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modified = info.lastModified().toMSecsSinceEpoch();
    stamp.changed = info.metadataChangeTime().toMSecsSinceEpoch();
#endif
    return stamp;
}

// The pass that a kept entry was last checked in: this copy's and the queue's.
struct PassKey
{
    quint64 cache = 0;
    quint64 queue = 0;
    bool active() const { return cache != 0 && queue != 0; }
    bool operator==(const PassKey &o) const { return cache == o.cache && queue == o.queue; }
};

struct Entry
{
    Stamp stamp;
    QByteArray bytes;
    // Split once asked for; the bytes appended since (past splitBytes) are split when
    // the lines are asked for again, only the last line and what follows it afresh.
    QStringList lines;
    bool split = false;
    int splitBytes = 0;
    // Holds appends that wait in the FileWorkQueue: shown as they will be, the stamp
    // being that of the file before them (none when they make the file).
    bool queued = false;
    bool madeByQueue = false;
    quint64 lastAppend = 0;
    // Checked during this pass, when the last append queued for the file in it had
    // this number (0: none): valid without a look at the disk.
    PassKey trustedIn;
    quint64 trustedAppend = 0;
};

// Bounded: past either figure everything is dropped and read again as needed.
constexpr int kMaxEntries = 20000;
constexpr qint64 kMaxBytes = 64LL * 1024 * 1024;

struct Store
{
    QHash<QString, Entry> entries;
    qint64 bytes = 0;
    int passDepth = 0;
    quint64 passSerial = 0;
    // Files found missing during the pass `missingIn`.
    QSet<QString> missing;
    PassKey missingIn;

    PassKey pass(const FileWorkQueue &queue) const
    {
        PassKey key;
        if (passDepth > 0 && queue.passNumber() != 0) {
            key.cache = passSerial;
            key.queue = queue.passNumber();
        }
        return key;
    }
    QSet<QString> &missingDuring(const PassKey &key)
    {
        if (!(missingIn == key)) {
            missing.clear();
            missingIn = key;
        }
        return missing;
    }

    LastFound<Entry> last;

    Entry *find(const QString &path) { return last.find(entries, path); }
    void drop(const QString &path)
    {
        const auto it = entries.find(path);
        if (it == entries.end())
            return;
        bytes -= it->bytes.size();
        last.erasing(&*it);
        entries.erase(it);
    }
    void clearEntries()
    {
        entries.clear();
        bytes = 0;
        last.forget();
    }
    Entry &put(const QString &path, const Stamp &stamp, const QByteArray &content)
    {
        drop(path);
        if (entries.size() >= kMaxEntries || bytes + content.size() > kMaxBytes)
            clearEntries();
        Entry &entry = entries[path];
        entry.stamp = stamp;
        entry.bytes = content;
        bytes += content.size();
        last.remember(path, &entry);
        return entry;
    }
};

Store &store()
{
    // Never freed: plug-in objects may read during the library's teardown.
    static auto *instance = new Store;
    return *instance;
}

// Found missing earlier in the pass, or missing from its folder's listing, and nothing
// queued makes it.
// `pending` as the queue told it a moment ago: steps end, none begins meanwhile.
bool knownMissing(Store &kept, const PassKey &pass, bool pending, const QString &path)
{
    QSet<QString> &missing = kept.missingDuring(pass);
    if (missing.contains(path))
        return true;
    if (pending || !FolderNames::surelyMissing(path))
        return false;
    missing.insert(path);
    return true;
}

bool trusted(const Entry &entry, const PassKey &pass, quint64 lastInPass)
{
    return pass.active() && entry.trustedIn == pass && entry.trustedAppend == lastInPass;
}

void trust(Entry &entry, const PassKey &pass, quint64 lastInPass)
{
    entry.trustedIn = pass;
    entry.trustedAppend = lastInPass;
}

// The lines of ASCII text as splitLines makes them, each line made at once; false,
// with nothing added, for any other text.
bool appendAsciiLines(QStringList &lines, const char *start, int size)
{
    if (!TextFileCache::isAscii(start, size))
        return false;
    int count = 1;
    for (const char *at = start, *end = start + size;
         (at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)))) != nullptr; ++at)
        ++count;
    lines.reserve(lines.size() + count);
    TextFileCache::forEachAsciiLine(start, size,
                                    [&lines](const char *line, int length) { lines.append(QString::fromLatin1(line, length)); });
    return true;
}

// The bytes go on at the end; kept lines follow when they are asked for next.
void addBytes(Entry &entry, const QByteArray &added)
{
    // A file the queue makes gets its lines one after another in a pass: room for the
    // next few at once, not a larger copy for each.
    if (entry.bytes.isEmpty())
        entry.bytes.reserve(qMax(200, 2 * added.size())); // with its header, one 256-byte block
    entry.bytes += added;
}

// The kept lines made to follow the bytes appended since they were split: only the
// last line is split again, with them.
void catchUpLines(Entry &entry)
{
    if (!entry.split || entry.splitBytes == entry.bytes.size())
        return;
    const int from = entry.splitBytes > 0 ? entry.bytes.lastIndexOf('\n', entry.splitBytes - 1) + 1 : 0;
    entry.splitBytes = entry.bytes.size();
    const char *start = entry.bytes.constData() + from;
    const int size = entry.bytes.size() - from;
    // A byte-order mark counts only at the start of the whole text.
    const bool mark = size >= 3 && uchar(start[0]) == 0xEF && uchar(start[1]) == 0xBB && uchar(start[2]) == 0xBF;
    if (from == 0 || mark || entry.lines.isEmpty()) {
        entry.split = false;
        entry.lines.clear();
        return;
    }
    entry.lines.removeLast();
    if (!appendAsciiLines(entry.lines, start, size))
        entry.lines += TextFileCache::splitLines(QByteArray::fromRawData(start, size));
}

void give(Entry &entry, QStringList *lines, QByteArray *bytes)
{
    if (lines) {
        catchUpLines(entry);
        if (!entry.split) {
            entry.lines = TextFileCache::splitLines(entry.bytes);
            entry.split = true;
            entry.splitBytes = entry.bytes.size();
        }
        *lines = entry.lines;
    }
    if (bytes)
        *bytes = entry.bytes;
}

// The queued appends of a kept entry are written: the file holds the kept bytes now,
// unless someone else changed it meanwhile.
void settleQueued(Store &kept, const QString &path, const Stamp &now)
{
    Entry *found = kept.find(path);
    if (!found || !found->queued)
        return;
    const bool same = now.exists && now.size == found->bytes.size()
        && (found->madeByQueue || (now.device == found->stamp.device && now.inode == found->stamp.inode));
    if (!same) {
        kept.drop(path);
        return;
    }
    found->stamp = now;
    found->queued = false;
    found->madeByQueue = false;
}

} // namespace

TextFileCache::Read TextFileCache::read(const QString &path, qint64 maxBytes, QStringList *lines, QByteArray *bytes)
{
    if (path.isEmpty())
        return Read::Missing;
    Store &kept = store();
    FileWorkQueue &queue = FileWorkQueue::instance();
    const PassKey pass = kept.pass(queue);
    if (pass.active()) {
        const FileWorkQueue::PathLook seen = queue.look(path);
        Entry *found = kept.find(path);
        if (found && trusted(*found, pass, seen.lastAppendInPass)) {
            if (found->bytes.size() > maxBytes)
                return Read::TooLarge;
            give(*found, lines, bytes);
            return Read::Read;
        }
        if (seen.lastAppendInPass == 0 && knownMissing(kept, pass, seen.pending, path))
            return Read::Missing;
    }
    // One look: the worker may finish the last append at any time.
    const quint64 last = queue.lastAppend(path);
    if (last != 0) {
        Entry *found = kept.find(path);
        if (found && found->queued && found->lastAppend == last) {
            if (found->bytes.size() > maxBytes)
                return Read::TooLarge;
            if (pass.active())
                trust(*found, pass, queue.lastAppendInPass(path));
            give(*found, lines, bytes);
            return Read::Read;
        }
        // Asked for by another way or another copy of the core: the disk tells once done.
        queue.drain();
    } else {
        queue.settle(path);
    }
    // Nothing waits for the path now: the disk holds every append asked so far.
    const quint64 inPass = pass.active() ? queue.lastAppendInPass(path) : 0;
    const Stamp before = stampOf(path);
    settleQueued(kept, path, before);
    if (!before.exists) {
        kept.drop(path);
        if (before.missing) {
            if (pass.active())
                kept.missingDuring(pass).insert(path);
            return Read::Missing;
        }
        // Not a regular file (or gone): reading it tells as before.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Read::Missing;
        const QByteArray content = file.read(maxBytes + 1);
        if (content.size() > maxBytes)
            return Read::TooLarge;
        if (lines)
            *lines = splitLines(content);
        if (bytes)
            *bytes = content;
        return Read::Read;
    }
    if (before.size > maxBytes) {
        kept.drop(path);
        return Read::TooLarge;
    }
    Entry *found = kept.find(path);
    if (found && found->stamp == before) {
        if (pass.active())
            trust(*found, pass, inPass);
        give(*found, lines, bytes);
        return Read::Read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        kept.drop(path);
        return Read::Missing;
    }
    // Up to one byte past the limit: a file that grows while it is read is refused as
    // well, and nothing larger ever reaches memory.
    const QByteArray content = file.read(maxBytes + 1);
    file.close();
    if (content.size() > maxBytes) {
        kept.drop(path);
        return Read::TooLarge;
    }
    // Kept only when the file did not change while it was read.
    if (stampOf(path) == before && content.size() == before.size) {
        Entry &entry = kept.put(path, before, content);
        if (pass.active())
            trust(entry, pass, inPass);
        give(entry, lines, bytes);
    } else {
        kept.drop(path);
        if (lines)
            *lines = splitLines(content);
        if (bytes)
            *bytes = content;
    }
    return Read::Read;
}

void TextFileCache::appended(const QString &path, const QByteArray &bytes)
{
    Store &kept = store();
    kept.missing.remove(path);
    FolderNames::changed(path);
    Entry *found = kept.find(path);
    if (!found) {
        // A file this append made holds nothing else.
        const Stamp now = stampOf(path);
        if (now.exists && now.size == bytes.size())
            kept.put(path, now, bytes);
        return;
    }
    const Stamp now = stampOf(path);
    if (!now.exists || now.device != found->stamp.device || now.inode != found->stamp.inode
        || now.size != found->stamp.size + bytes.size()) {
        kept.drop(path);
        return;
    }
    found->stamp = now;
    addBytes(*found, bytes);
    kept.bytes += bytes.size();
    // Written outside the queue: the next read of a pass looks at the disk.
    found->trustedIn = PassKey();
}

void TextFileCache::forget(const QString &path)
{
    Store &kept = store();
    kept.missing.remove(path);
    FolderNames::changed(path);
    kept.drop(path);
}

void TextFileCache::appendQueued(const QString &path, const QByteArray &bytes, qint64 maxBytes,
                                 std::function<void(FileWorkQueue::Appended)> done)
{
    Store &kept = store();
    FileWorkQueue &queue = FileWorkQueue::instance();
    const PassKey pass = kept.pass(queue);
    const FileWorkQueue::PathLook seen = queue.look(path);
    const quint64 inPass = pass.active() ? seen.lastAppendInPass : 0;
    // The entry that shows the append; entries keep their place while others come and go.
    Entry *shown = nullptr;
    Entry *known = kept.find(path);
    if (known && trusted(*known, pass, inPass)) {
        shown = known;
    } else if (pass.active() && inPass == 0 && knownMissing(kept, pass, seen.pending, path)) {
        kept.missing.remove(path);
        shown = &kept.put(path, Stamp(), QByteArray());
        shown->queued = true;
        shown->madeByQueue = true;
    } else {
        const quint64 last = seen.lastAppend;
        if (last != 0 || seen.pending) {
            Entry *found = kept.find(path);
            if (last != 0 && found && found->queued && found->lastAppend == last)
                shown = found;
            else
                kept.drop(path); // read from disk once the queue is done
        } else {
            const Stamp now = stampOf(path);
            settleQueued(kept, path, now);
            if (now.missing) {
                shown = &kept.put(path, Stamp(), QByteArray());
                shown->queued = true;
                shown->madeByQueue = true;
            } else if (now.exists && now.size <= maxBytes) {
                Entry *found = kept.find(path);
                if (!found || !(found->stamp == now))
                    read(path, maxBytes, nullptr);
                Entry *again = kept.find(path);
                if (again && again->stamp == now)
                    shown = again;
            }
        }
    }
    if (shown) {
        if (shown->bytes.size() > maxBytes) {
            // The worker refuses the append: the disk tells what is there.
            kept.drop(path);
            shown = nullptr;
        } else {
            addBytes(*shown, bytes);
            kept.bytes += bytes.size();
            shown->queued = true;
        }
    }
    const bool deferred = queue.deferring();
    const quint64 number = queue.append(path, bytes, maxBytes, std::move(done));
    if (!shown)
        return;
    if (!deferred) {
        // Done at once: what it reported may have changed the kept entries.
        shown = kept.find(path);
        if (!shown)
            return;
    }
    shown->lastAppend = number;
    if (pass.active())
        trust(*shown, pass, number);
}

bool TextFileCache::isAscii(const char *text, qsizetype size)
{
    const char *end = text + size;
    // A word at a time: every .cfg line appended has its file looked at.
    for (; end - text >= 8; text += 8) {
        quint64 word;
        std::memcpy(&word, text, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; text < end; ++text) {
        if (uchar(*text) >= 0x80)
            return false;
    }
    return true;
}

QStringList TextFileCache::splitLines(const QByteArray &content)
{
    QStringList ascii;
    if (appendAsciiLines(ascii, content.constData(), content.size()))
        return ascii;
    // By length: the QByteArray overload stops at the first NUL.
    QStringList lines = QString::fromUtf8(content.constData(), content.size()).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

void TextFileCache::clear()
{
    store().clearEntries();
    store().missing.clear();
}

TextFileCache::Pass::Pass()
{
    Store &kept = store();
    if (kept.passDepth++ == 0)
        ++kept.passSerial;
    FolderNames::beginPass();
}

TextFileCache::Pass::~Pass()
{
    Store &kept = store();
    if (--kept.passDepth == 0)
        kept.missing.clear();
    FolderNames::endPass();
}

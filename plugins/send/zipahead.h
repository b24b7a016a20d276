#pragma once

#include "filehasher.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TransferCallback;

// Archives packed before their file's turn: while a slot sends one file, the
// ".zipstream" of the file it sends next is packed here, in a thread of its own, so
// that the slot finds it made. A claimed archive is the slot's, under the usual rules
// of a file's archive; one that is discarded (or never claimed before this object
// goes) is deleted. Packs run one after another, so no two write the same archive.
class ZipAhead
{
public:
    // Packs filePath into its archive; false when it failed or was stopped by the
    // callback's abort check (no archive left then).
    using Packer = std::function<bool(const QString &filePath, TransferCallback *callback)>;

    // `stopAll` is asked in the packing thread at every heartbeat: true stops the pack
    // under way (the exit, sync off). `packer` empty: ZipStream::pack.
    explicit ZipAhead(std::function<bool()> stopAll = {}, Packer packer = {});
    ~ZipAhead();
    ZipAhead(const ZipAhead &) = delete;
    ZipAhead &operator=(const ZipAhead &) = delete;

    // GUI thread. Queues the file's pack; false when its archive is held already.
    bool pack(const QString &filePath);
    // The archive is not wanted any more: a pack under way stops, a made one is deleted.
    void discard(const QString &filePath);
    void discardAll();
    // Files whose archive is queued, packed or made, and neither discarded nor claimed.
    QStringList held() const;

    // Worker threads. Waits while the file's archive is being packed ahead (or while a
    // discarded pack of it ends); true when it is made and the file is unchanged since
    // it was read: the archive is then the caller's. `stop` true ends the wait: the
    // pack is discarded. An archive of a file changed since is deleted. One whose pack
    // has not begun is dropped: the caller's own pack comes sooner.
    bool claim(const QString &filePath, const std::function<bool()> &stop);

private:
    enum class State { Queued, Packing, Made };
    struct Entry
    {
        State state = State::Queued;
        bool discarded = false;
        FileHasher::Stamp stamp; // of the file when it was read; invalid: it changed meanwhile
    };
    class Callback;

    void run();
    bool stopWanted(const QString &filePath);
    static void removeArchive(const QString &filePath);

    std::function<bool()> m_stopAll;
    Packer m_packer;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QString, Entry> m_entries;
    std::deque<QString> m_queue;
    bool m_quit = false;
    std::thread m_thread;
};

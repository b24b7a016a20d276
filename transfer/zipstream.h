#pragma once

#include "transfer/transfercallback.h"
#include "transfer/transferresult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class ArchiveSpares;

// The one-entry archive "<file>.zipstream" that a file is packed into before it is
// sent; the server unpacks it beside the archive. The entry is the file itself, named
// after the file without its folder.
class ZipStream
{
public:
    static QString suffix(); // ".zipstream"
    static QString archivePath(const QString &filePath);

    // The entry name for a file: its name without the folder; empty when the name is
    // unusable in an archive ("", ".", "..", a backslash, which unpackers take for a
    // folder, or a control character).
    static QString entryName(const QString &filePath);

    // Whether deflate shrinks the file worth the time: a few blocks spread over it are
    // deflated at the fast level. Data compressed already (most textures) is not.
    static bool compresses(const QString &filePath);

    // Packs the file into archivePath(filePath), replacing an old archive: deflated at
    // the fast level when it compresses, else stored as it is. The callback
    // gets zipBegin/zipEnd around the write and abortCheck every heartbeat; after a
    // failure or an abort no archive is left. A stored entry is written over one of
    // `spares` when it has one on the file's file system.
    static TransferResult pack(const QString &filePath, TransferCallback *callback = nullptr,
                               int heartbeatMs = 250, ArchiveSpares *spares = nullptr);

    // The entries of an archive, in order; empty and *error set when it cannot be read.
    static QStringList entryNames(const QString &archivePath, QString *error = nullptr);
    // The content of one entry, at most maxBytes; false when it cannot be read.
    static bool readEntry(const QString &archivePath, const QString &entry, QByteArray *data,
                          qint64 maxBytes = 64 * 1024 * 1024);
    // The same handed to `sink` a block at a time, for an entry too large to hold; false
    // when it cannot be read whole or the sink refuses a block.
    static bool copyEntry(const QString &archivePath, const QString &entry,
                          const std::function<bool(const char *data, qint64 size)> &sink, qint64 maxBytes);
};

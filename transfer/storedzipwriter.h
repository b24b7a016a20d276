#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <vector>

class QFile;

// Writes a one-entry archive whose entry is stored, byte for byte as libzip writes it
// for a file source on a seekable output (Zip64 fields as libzip sets them), without
// libzip's passes over the data: each block is read once, its CRC taken with a SIMD
// CRC-32 and written from the same buffer.
class StoredZipWriter
{
public:
    struct Entry
    {
        QByteArray name; // UTF-8
        qint64 size = 0;
        qint64 modified = 0; // seconds since the epoch
        quint32 externalAttributes = 0;
    };

    // Called after each block with the bytes written so far; false stops the write.
    using Progress = std::function<bool(qint64 done)>;

    // Writes the archive of entry to output (from its start) from input (from its
    // position), which must hold entry.size bytes; buffer is the block to move them
    // through. False on a read or write error, a file that is not entry.size bytes or
    // whose size or time changed while it was written, or when progress said stop;
    // *error says which. Both files are used through their descriptors.
    static bool write(QFile *input, QFile *output, const Entry &entry, std::vector<char> *buffer,
                      const Progress &progress, QByteArray *error);

    // The CRC-32 of ZIP archives, continued from crc.
    static quint32 crc32(quint32 crc, const char *data, qint64 size);

    // The headers alone, as the archive has them around the data.
    static QByteArray localHeader(const Entry &entry, quint32 crc);
    static QByteArray centralDirectoryAndEnd(const Entry &entry, quint32 crc, qint64 directoryOffset);
};

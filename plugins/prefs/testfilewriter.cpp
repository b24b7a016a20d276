#include "testfilewriter.h"

#include <QFile>
#include <QRandomGenerator>

#include <vector>

bool TestFileWriter::write(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Whole numbers per chunk: the file is written in the GUI thread while the window
    // waits, so it goes out in large blocks.
    constexpr qint64 kNumbersPerChunk = 1 << 18;
    std::vector<char> chunk(size_t(kNumbersPerChunk * 7));
    QRandomGenerator random(QRandomGenerator::global()->generate());
    qint64 left = size;
    while (left > 0) {
        const qint64 bytes = qMin<qint64>(left, qint64(chunk.size()));
        for (qint64 at = 0; at < bytes; at += 7) {
            quint32 number = random.bounded(9000000u) + 1000000u;
            char digits[7];
            for (int i = 6; i >= 0; --i) {
                digits[i] = char('0' + number % 10);
                number /= 10;
            }
            const qint64 n = qMin<qint64>(7, bytes - at);
            for (qint64 i = 0; i < n; ++i)
                chunk[size_t(at + i)] = digits[i];
        }
        if (file.write(chunk.data(), bytes) != bytes)
            return false;
        left -= bytes;
    }
    return file.flush();
}

#include "testfilewriter.h"

#include <QFile>
#include <QRandomGenerator>

#include <array>
#include <cstring>
#include <vector>

namespace {

// splitmix64: the file is written while the window waits, and Qt's generators take
// several times as long as the disk; the numbers need no more than to be varied.
struct FastRandom
{
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
};

// "000" to "999".
std::array<char, 3000> threeDigitTable()
{
    std::array<char, 3000> table{};
    for (int i = 0; i < 1000; ++i) {
        table[size_t(i * 3)] = char('0' + i / 100);
        table[size_t(i * 3 + 1)] = char('0' + i / 10 % 10);
        table[size_t(i * 3 + 2)] = char('0' + i % 10);
    }
    return table;
}

} // namespace

bool TestFileWriter::write(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    static const std::array<char, 3000> digits = threeDigitTable();
    FastRandom random{QRandomGenerator::global()->generate64()};
    // Whole numbers per chunk, so every seven-character group of the file is one number.
    constexpr size_t kNumbersPerChunk = 1 << 16;
    std::vector<char> chunk(kNumbersPerChunk * 7);
    qint64 left = size;
    while (left > 0) {
        // A number from 1000000 to 9999999 is a first digit 1-9 and two groups of three
        // digits, all uniform; each comes from 21 bits of one random value.
        char *at = chunk.data();
        for (size_t n = 0; n < kNumbersPerChunk; ++n, at += 7) {
            const quint64 r = random.next();
            const quint64 mask = (1u << 21) - 1;
            *at = char('1' + (((r & mask) * 9) >> 21));
            std::memcpy(at + 1, digits.data() + (((r >> 21 & mask) * 1000) >> 21) * 3, 3);
            std::memcpy(at + 4, digits.data() + (((r >> 42 & mask) * 1000) >> 21) * 3, 3);
        }
        const qint64 bytes = qMin<qint64>(left, qint64(chunk.size()));
        if (file.write(chunk.data(), bytes) != bytes)
            return false;
        left -= bytes;
    }
    return file.flush();
}

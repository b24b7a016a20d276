#pragma once

// What the download benchmarks share: their output and the median of their rounds.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QTextStream>

#include <algorithm>

namespace benchstats {

inline QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The machine is shared: single rounds are noisy, the median round counts.
inline qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

inline double mibPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / (1024.0 * 1024.0) / (double(ms) / 1000.0) : 0.0;
}

// A file of random bytes, written a MiB at a time; false when it cannot be written.
inline bool makeRandomFile(const QString &path, qint64 size)
{
    const qint64 mib = 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(int(mib), Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += mib) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), qMin(mib, size - written)) < 0)
            return false;
    }
    return file.flush();
}

} // namespace benchstats

#pragma once

// What the download benchmarks share: their output and the median of their rounds.

#include <QList>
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

} // namespace benchstats

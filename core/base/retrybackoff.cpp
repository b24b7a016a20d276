/*
 * Turns a count of failures in a row into a wait: ceilingMs doubles and caps it, delayMs takes a
 * random part off.
 */
#include "retrybackoff.h"

#include <QRandomGenerator>
#include <QtGlobal>

RetryBackoff::RetryBackoff(int baseMs, int maxMs)
    : m_baseMs(qMax(0, baseMs))
    , m_maxMs(qMax(0, maxMs))
{
}

int RetryBackoff::ceilingMs(int failures) const
{
    if (failures < 1 || m_baseMs == 0)
        return 0;
    // 64 bits keep the last doubling from overflowing: with 1000 and 300000, the tenth failure
    // reaches 512000 and is cut to 300000.
    qint64 wait = m_baseMs;
    for (int i = 1; i < failures && wait < m_maxMs; ++i)
        wait *= 2;
    return int(qMin<qint64>(wait, m_maxMs));
}

int RetryBackoff::delayMs(int failures) const
{
    const int ceiling = ceilingMs(failures);
    const int spread = ceiling / 5;
    return spread > 0 ? ceiling - int(QRandomGenerator::global()->bounded(spread + 1)) : ceiling;
}

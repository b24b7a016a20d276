#pragma once

#include <QString>

// Mostly the very string kept before (a job's name, the user folder, the log's name):
// equal without comparing characters when both share their data.
inline bool sameText(const QString &kept, const QString &asked)
{
    if (kept.constData() == asked.constData() && kept.size() == asked.size())
        return true;
    return kept == asked;
}

#pragma once

#include <QString>
#include <QStringView>

// Mostly the very string kept before (a job's name, the user folder, the log's name):
// equal without comparing characters when both share their data.
inline bool sameText(const QString &kept, const QString &asked)
{
    if (kept.constData() == asked.constData() && kept.size() == asked.size())
        return true;
    return kept == asked;
}

// `text` begins with the ASCII characters of `prefix`, compared where they lie: a .cfg or
// reply key is tested against a few names per line, thousands of times a pass.
inline bool beginsWithAscii(QStringView text, QLatin1String prefix)
{
    if (text.size() < prefix.size())
        return false;
    const QChar *chars = text.data();
    for (int i = 0; i < prefix.size(); ++i) {
        if (chars[i].unicode() != uchar(prefix.data()[i]))
            return false;
    }
    return true;
}

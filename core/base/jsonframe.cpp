#include "jsonframe.h"

QString JsonFrame::lastTopLevelObject(const QString &text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool firstSeen = false;
    int lastMark = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            if (depth == 0) {
                if (firstSeen)
                    lastMark = i;
                firstSeen = true;
            }
            ++depth;
        } else if (c == QLatin1Char('}')) {
            --depth;
        }
    }
    return lastMark > 0 ? text.mid(lastMark) : text;
}

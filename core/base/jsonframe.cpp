#include "jsonframe.h"

QString JsonFrame::lastTopLevelObject(const QString &text)
{
    // A frame of thousands of jobs: each character looked at once, a string's run to
    // its closing quote in a loop of its own.
    const ushort *const chars = text.utf16();
    const int size = text.size();
    int depth = 0;
    bool firstSeen = false;
    int lastMark = -1;
    for (int i = 0; i < size; ++i) {
        const ushort c = chars[i];
        if (c == '"') {
            // To the closing quote; a backslash takes the character after it along.
            for (++i; i < size && chars[i] != '"'; ++i) {
                if (chars[i] == '\\')
                    ++i;
            }
        } else if (c == '{') {
            if (depth == 0) {
                if (firstSeen)
                    lastMark = i;
                firstSeen = true;
            }
            ++depth;
        } else if (c == '}') {
            --depth;
        }
    }
    return lastMark > 0 ? text.mid(lastMark) : text;
}

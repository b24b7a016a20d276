#include "jsonframe.h"

#include <QJsonParseError>

int JsonFrame::lastTopLevelStart(const QString &text)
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
    return lastMark > 0 ? lastMark : -1;
}

QString JsonFrame::lastTopLevelObject(const QString &text)
{
    const int start = lastTopLevelStart(text);
    return start < 0 ? text : text.mid(start);
}

QJsonDocument JsonFrame::parseLast(const QString &text, QJsonParseError *error)
{
    // A text that parses whole as one object has no second top-level "{": the scan
    // would hand it back unchanged. Anything else (an array, several objects, an
    // error) takes the scan's cut, as before.
    QJsonParseError local;
    QJsonParseError &result = error ? *error : local;
    QJsonDocument whole = QJsonDocument::fromJson(text.toUtf8(), &result);
    if (result.error == QJsonParseError::NoError && whole.isObject())
        return whole;
    const int start = lastTopLevelStart(text);
    if (start < 0)
        return whole;
    return QJsonDocument::fromJson(text.mid(start).toUtf8(), &result);
}

#pragma once

#include "standincalls.h"

// A tool call as the stand-in logs it, in every role: the access word (the first word)
// only as "<word>" or "<wrong word>".
inline void logToolCall(QStringList words, const QString &logPath = QString())
{
    if (!words.isEmpty())
        words[0] = words.at(0) == QLatin1String(PESK_TOOL_ACCESS_WORD) ? QStringLiteral("<word>")
                                                                       : QStringLiteral("<wrong word>");
    Standin::logCall(words, logPath);
}

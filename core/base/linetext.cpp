/*
 * Deletes line-ending characters and NUL without leaving a space, so "a\r\nb" becomes "ab".
 */
#include "linetext.h"

QString LineText::withoutLineBreaks(QString text)
{
    // Built on the first call, then only read.
    static const QString breaks = QStringLiteral("\n\r\v\f\x1c\x1d\x1e") + QChar(0) + QChar(0x85) + QChar(0x2028)
                                  + QChar(0x2029);
    for (const QChar c : breaks)
        text.remove(c);
    return text;
}

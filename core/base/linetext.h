#pragma once

#include <QString>

// Text bound for files that host plug-ins read line by line.
namespace LineText {

// The text without any character that a common line reader takes for the end of a
// line: LF, CR, VT, FF, the file, group and record separators, NEL, U+2028, U+2029,
// and NUL, which ends a line for a C reader.
QString withoutLineBreaks(QString text);

} // namespace LineText

#pragma once

#include <QString>

// Cutting of server frames: the queue server sometimes sends several JSON objects
// one after the other in one frame, and only the last one counts.
class JsonFrame
{
public:
    // The text from the last top-level "{" on, when the frame holds more than one
    // top-level object; otherwise the text unchanged. Braces inside JSON strings
    // (escaped quotes included) do not count.
    static QString lastTopLevelObject(const QString &text);
};

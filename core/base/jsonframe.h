#pragma once

#include <QJsonDocument>
#include <QString>

struct QJsonParseError;

// Cutting of server frames: the queue server sometimes sends several JSON objects
// one after the other in one frame, and only the last one counts.
class JsonFrame
{
public:
    // The text from the last top-level "{" on, when the frame holds more than one
    // top-level object; otherwise the text unchanged. Braces inside JSON strings
    // (escaped quotes included) do not count.
    static QString lastTopLevelObject(const QString &text);
    // The frame's last top-level object parsed, as fromJson(lastTopLevelObject(text))
    // gives it: a frame of one object (nearly every one) is parsed without that scan.
    static QJsonDocument parseLast(const QString &text, QJsonParseError *error);

private:
    // Where lastTopLevelObject's text starts, -1 for the whole text.
    static int lastTopLevelStart(const QString &text);
};

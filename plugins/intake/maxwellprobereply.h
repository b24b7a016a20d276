#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct MaxwellProjectInfo;

// The scene probe's reply: one "key|value" a line, keys in any case. Every line is
// lower-cased before it is read, except where the case matters: the camera names of
// "cam" and "activecam" and the texture paths of "tex" keep the reply's case (a
// lower-cased texture name exists only on a case-insensitive disk).
class MaxwellProbeReply
{
public:
    // Standard error, then standard output, each UTF-8 and cut at its first NUL.
    static QString text(const QByteArray &standardError, const QByteArray &standardOutput);
    // Reads the reply into the record (which the caller has cleared). False at a line
    // "error": the probe could not read the scene, and the lists stay as they were
    // (the values of earlier lines stay set).
    static bool read(const QString &reply, MaxwellProjectInfo *info);
    // The "err" text of an "extensions|0" line.
    static QString extensionsError();
};

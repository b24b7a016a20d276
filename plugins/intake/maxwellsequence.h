#pragma once

#include <QString>
#include <QStringList>

// The rules of a Maxwell sequence: one scene per frame in one folder, named as one
// prefix, n frame digits and ".mxs" (shot_0001.mxs, shot_0002.mxs …). Pure functions
// of a path and the digit count n; the scene page and the sequence settings page call
// them with their own n.
class MaxwellSequence
{
public:
    // What a candidate whose digit field is no number does to the search.
    enum NonNumber {
        SkipNonNumber,      // the scene page passes over it
        NonNumberEndsSearch // the sequence settings page stops there
    };

    // The n characters before the last four (the extension); fewer when the path is
    // shorter.
    static QString digitField(const QString &path, int digits);
    // Every character of the digit field is "0" … "9" (also when there is none).
    static bool validateSequenceDigits(const QString &path, int digits);
    // The file name without its frame digits and extension: at most n digits before
    // the last "." are cut ("shot_0001.mxs" -> "shot_", "take12345.mxs" -> "take1").
    static QString filterMaxwellSequenceName(const QString &nameOrPath, int digits);
    // A digit field as a frame number: leading "0" removed, decimal; 0 when nothing is
    // left, -1 when the rest is no number.
    static int frameNumber(const QString &digits);
    // The frame of a scene path: its digit field as a number, 0 when it is none.
    static int startFrame(const QString &path, int digits);
    // The absolute paths of the frames from the chosen one up to the first gap, in
    // ascending order; only names ending in ".mxs" (in lower case) count.
    static QStringList findMaxwellSequenceFiles(const QString &scenePath, int digits, NonNumber rule);
};

/*
 * Splits a scene's file name into prefix and frame number, then collects the scenes that continue
 * it. The search takes prefix and start frame from the chosen path, walks the folder in sorted
 * order and stops at the first gap. Both parts must be taken with the same digit count.
 */
#include "maxwellsequence.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

const QString kSceneSuffix = QStringLiteral(".mxs");

} // namespace

QString MaxwellSequence::digitField(const QString &path, int digits)
{
    // For "shot_0001.mxs" and 4 digits, end is 9 and start is 5, which gives "0001".
    const int end = qMax(0, path.size() - 4);
    const int start = qMax(0, end - qMax(0, digits));
    return path.mid(start, end - start);
}

bool MaxwellSequence::validateSequenceDigits(const QString &path, int digits)
{
    const QString field = digitField(path, digits);
    return std::all_of(field.begin(), field.end(), isAsciiDigit);
}

QString MaxwellSequence::filterMaxwellSequenceName(const QString &nameOrPath, int digits)
{
    const QString name = nameOrPath.mid(nameOrPath.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return name;
    int k = 0;
    while (k < dot && isAsciiDigit(name.at(dot - 1 - k)))
        ++k;
    if (k >= digits)
        return name.left(dot - qMax(0, digits));
    // Fewer digits than asked for are all cut: "shot_01.mxs" with 4 gives "shot_". A name of
    // nothing but such digits has no prefix and is returned whole.
    if (dot > k)
        return name.left(dot - k);
    return name;
}

int MaxwellSequence::frameNumber(const QString &digits)
{
    int first = 0;
    while (first < digits.size() && digits.at(first) == QLatin1Char('0'))
        ++first;
    const QString rest = digits.mid(first);
    if (rest.isEmpty())
        return 0;
    // Needed because toInt alone would also accept a sign, as in "+12".
    if (!std::all_of(rest.begin(), rest.end(), isAsciiDigit))
        return -1;
    bool ok = false;
    const int number = rest.toInt(&ok);
    // A number too large for an int counts as no number.
    return ok ? number : -1;
}

int MaxwellSequence::startFrame(const QString &path, int digits)
{
    return qMax(0, frameNumber(digitField(path, digits)));
}

QStringList MaxwellSequence::findMaxwellSequenceFiles(const QString &scenePath, int digits, NonNumber rule)
{
    const QString base = filterMaxwellSequenceName(scenePath, digits);
    const int start = startFrame(scenePath, digits);
    const QDir folder(QFileInfo(scenePath).absolutePath());
    // Name filters match in any case; the order compares character codes, so the
    // frames of one sequence, all of n digits, come in ascending order.
    QStringList names = folder.entryList({QStringLiteral("*.mxs"), QStringLiteral("*.MXS")}, QDir::Files, QDir::Unsorted);
    std::sort(names.begin(), names.end());

    QStringList frames;
    int last = -1;
    for (const QString &name : qAsConst(names)) {
        const QString path = folder.absoluteFilePath(name);
        // The length check leaves exactly the digit field between prefix and suffix: with "shot_"
        // and 4 digits, "shot_00010.mxs" is one character too long.
        if (!QFileInfo(path).isFile() || !name.startsWith(base) || !name.endsWith(kSceneSuffix)
            || name.size() != base.size() + digits + 4)
            continue;
        const int frame = frameNumber(name.mid(base.size(), digits));
        if (frame < 0 && rule == NonNumberEndsSearch)
            break;
        // Under SkipNonNumber this also drops the -1 of a non-number, since start is at least 0.
        if (frame < start)
            continue;
        // Starting at 3, the frames 3, 4, 6 give 3 and 4.
        if (!frames.isEmpty() && frame != last + 1)
            break;
        frames << path;
        last = frame;
    }
    return frames;
}

/*
 * Joins the probe's two output streams into one text, then reads that text line by line into the
 * Maxwell project record. Single values are stored as their lines come, while lists gather in
 * local variables and reach the record only after the last line. A bare "error" line ends the
 * reading before that point.
 */
#include "maxwellprobereply.h"

#include "maxwellprojectinfo.h"

#include <QDebug>

namespace {

QString decodeUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

bool containsIgnoringCase(const QStringList &list, const QString &value)
{
    return list.contains(value, Qt::CaseInsensitive);
}

} // namespace

QString MaxwellProbeReply::text(const QByteArray &standardError, const QByteArray &standardOutput)
{
    // Each stream is cut by itself, so a NUL in standard error does not hide what standard output
    // says.
    return decodeUpToNul(standardError) + decodeUpToNul(standardOutput);
}

QString MaxwellProbeReply::extensionsError()
{
    return QStringLiteral("Extension check was not successfull, please install at least Maxwell 2.7");
}

bool MaxwellProbeReply::read(const QString &reply, MaxwellProjectInfo *info)
{
    QString text = reply;
    // With a "\r" left at its end, a line "error" or "gpu|1" would fail the exact comparisons
    // below.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList textures, cameras, errors, resolutions;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        qDebug().noquote() << line;
        if (line.isEmpty())
            continue;
        const QString lower = line.toLower();
        qDebug().noquote() << "527 line: " + lower;
        if (lower == QLatin1String("error"))
            return false;
        const QStringList pieces = lower.split(QLatin1Char('|'));
        if (pieces.size() < 2)
            continue;
        const QString &key = pieces.first();
        const int bar = line.indexOf(QLatin1Char('|'));
        const QString value = lower.mid(bar + 1);
        const QString originalValue = line.mid(bar + 1);
        // The value runs to the end of the line, but this piece stops at a second bar:
        // "cam|Front|2" gives "front|2" as value and "Front" here.
        const QString originalSecond = line.split(QLatin1Char('|')).at(1);
        // A key that matches no branch has no effect, and a number that cannot be parsed is stored
        // as 0.
        if (key == QLatin1String("activecam"))
            info->activeCamera = originalSecond;
        else if (key == QLatin1String("rgbfile"))
            info->rgbFile = value;
        else if (key == QLatin1String("sl"))
            info->samplingLevel = value.toFloat();
        else if (key == QLatin1String("xres"))
            info->xRes = value.toInt();
        else if (key == QLatin1String("yres"))
            info->yRes = value.toInt();
        else if (key == QLatin1String("version"))
            info->version = value;
        else if (key == QLatin1String("success"))
            info->success = true;
        else if (key == QLatin1String("gpu"))
            info->gpu = value == QLatin1String("1");
        else if (key == QLatin1String("rendercmds"))
            continue;
        else if (key == QLatin1String("cam"))
            cameras << originalSecond;
        else if (key == QLatin1String("err"))
            errors << value;
        else if (key == QLatin1String("extensions")) {
            if (value == QLatin1String("0"))
                errors << extensionsError();
        } else if (key == QLatin1String("tex")) {
            // One entry per file: the same path in another case is the same file on
            // the disks scenes come from.
            if (!containsIgnoringCase(textures, originalValue))
                textures << originalValue;
        } else if (key.startsWith(QLatin1String("camres_"))) {
            // The rest of the key is not read; a resolution finds its camera by order of arrival
            // alone.
            resolutions << value;
        }
    }
    info->textures = textures;
    info->cameras = cameras;
    info->errors = errors;
    info->cameraResolutions = resolutions;
    return true;
}

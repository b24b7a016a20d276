/*
 * Formats a JSON array of teams as comma-separated text and writes small text files, with the two
 * steps kept apart: teamLines touches no file, and writeLines takes whatever strings it is given.
 */
#include "accountfiles.h"

#include "base/linetext.h"

#include <QDebug>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QTextStream>

namespace {

QString textOf(const QJsonValue &value)
{
    // A number, null or missing key becomes the empty string, so an id sent as 7 instead of "7"
    // leaves its field empty.
    return value.isString() ? value.toString() : QString();
}

} // namespace

QStringList AccountFiles::teamLines(const QJsonArray &teams)
{
    QStringList lines;
    for (const QJsonValue &value : teams) {
        const QJsonObject team = value.toObject();
        // An element that is not an object turns into an empty one and is skipped here too, as is
        // a team without a boolean "active".
        if (!team.value(QStringLiteral("active")).toBool(false))
            continue;
        const QString name = LineText::withoutLineBreaks(textOf(team.value(QStringLiteral("name"))));
        const QString id = textOf(team.value(QStringLiteral("id")));
        QString points = textOf(team.value(QStringLiteral("approxrp")));
        // The match is on the text: "0.0" switches to rp_available, while "0" or an empty value is
        // kept.
        if (points == QLatin1String("0.0"))
            points = textOf(team.value(QStringLiteral("rp_available")));
        lines << id + QLatin1Char(',') + name + QLatin1Char(',') + points;
        qDebug().noquote() << "1710 team name: " << name;
        qDebug().noquote() << "1710 team id: " << id;
        qDebug().noquote() << "1710 team rp: " << points;
    }
    return lines;
}

bool AccountFiles::writeLines(const QStringList &lines, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out.setGenerateByteOrderMark(false);
    for (const QString &line : lines)
        out << line << '\n';
    out.flush();
    file.close();
    return true;
}

bool AccountFiles::writeLicenseInfo(const QString &path, int count, int limit)
{
    // Binary mode: the host plug-ins expect CR LF on macOS as well.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << QString::number(count) << "\r\n" << QString::number(limit) << "\r\n";
    out.flush();
    file.close();
    return true;
}

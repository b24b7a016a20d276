#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The account files in the local projects folder that the host plug-ins read.
class AccountFiles
{
public:
    // The lines of accounts.txt: "<id>,<name>,<render points>" for each active team, in
    // array order. Fields are not quoted; line breaks in a name are dropped, since every
    // line is one team for the readers.
    static QStringList teamLines(const QJsonArray &teams);

    // Replaces the file's content by the lines, each followed by a line feed (text mode:
    // CR LF on Windows only), UTF-8 without byte-order mark. False when it cannot be opened.
    static bool writeLines(const QStringList &lines, const QString &path);

    // The licence file: the count and the limit in decimal, each followed by CR LF on
    // every platform. False when it cannot be opened.
    static bool writeLicenseInfo(const QString &path, int count, int limit);
};

#pragma once

#include <QByteArray>
#include <QString>

// The command rule of the single-instance socket. A later start writes "CMD:showUp"
// or "CMD:exit"; anything else a peer writes is ignored.
class LauncherCommand
{
public:
    enum Kind {
        NoCommand,      // no "CMD:" marker: plain data
        UnknownCommand, // has the marker, but the name is neither of the two
        ShowUp,
        Exit
    };

    // The marker "CMD:" anywhere, in any letter case, makes the text a command; the
    // first four characters are then cut off and the rest must be exactly one name.
    static Kind parse(const QString &text);

    // What the server hands on for one read: the bytes up to the first NUL, as Latin-1.
    static QString textFromBytes(const QByteArray &data);

    static QByteArray showUpBytes() { return QByteArrayLiteral("CMD:showUp"); }
    static QByteArray exitBytes() { return QByteArrayLiteral("CMD:exit"); }
};

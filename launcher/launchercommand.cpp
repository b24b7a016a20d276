/*
 * Turns the raw bytes read from a peer into text, and that text into one command kind.
 */
#include "launchercommand.h"

LauncherCommand::Kind LauncherCommand::parse(const QString &text)
{
    if (!text.contains(QLatin1String("CMD:"), Qt::CaseInsensitive))
        return NoCommand;
    // The name is matched case-sensitively: "cmd:exit" gives Exit, "CMD:EXIT" gives
    // UnknownCommand.
    const QString name = text.mid(4);
    if (name == QLatin1String("showUp"))
        return ShowUp;
    if (name == QLatin1String("exit"))
        return Exit;
    return UnknownCommand;
}

QString LauncherCommand::textFromBytes(const QByteArray &data)
{
    const int nul = data.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? data : data.left(nul));
}

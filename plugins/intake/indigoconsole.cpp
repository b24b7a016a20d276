#include "indigoconsole.h"

#include "base/platform.h"
#include "toolprogress.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kUnpackStartLimitMs = 30000;

} // namespace

QString IndigoConsole::consolePath(const QString &indigoFolder)
{
    return indigoFolder + QLatin1Char('/') + Platform::indigoConsoleRelativePath();
}

bool IndigoConsole::isConsole(const QString &path)
{
    const QFileInfo console(path);
    return console.isAbsolute() && console.isFile();
}

QStringList IndigoConsole::unpackArguments(const QString &packedScene, const QString &targetFolder)
{
    return {QStringLiteral("--unpack"), packedScene, targetFolder};
}

QStringList IndigoConsole::packArguments(const QString &scene, const QString &packedScene)
{
    return {QStringLiteral("--pack"), scene, packedScene};
}

QString IndigoConsole::output(const ProcessRunner::Result &result)
{
    return QString::fromUtf8(result.standardOutput) + QString::fromUtf8(result.standardError);
}

bool IndigoConsole::reportsError(const QString &output)
{
    return output.contains(QLatin1String("error code"));
}

QStringList IndigoConsole::missingFiles(const QString &output)
{
    QString text = output;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList missing;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        qDebug().noquote() << line;
        if (!line.contains(QLatin1String("fileutilsexcep: could not open"), Qt::CaseInsensitive))
            continue;
        // Without an opening quote the path runs from the start of the line, without
        // a closing one to its end.
        const int start = line.indexOf(QLatin1Char('\'')) + 1;
        const int end = line.indexOf(QLatin1Char('\''), start);
        missing << line.mid(start, end < 0 ? -1 : end - start);
    }
    return missing;
}

QString IndigoConsole::tempFolder(const QString &userFolder)
{
    return userFolder + QStringLiteral("/indigo_temp");
}

bool IndigoConsole::removeTempFolder(const QString &userFolder)
{
    const QString path = tempFolder(userFolder);
    const QFileInfo temp(path);
    if (temp.isSymLink())
        return QFile::remove(path);
    if (temp.isDir())
        return QDir(path).removeRecursively();
    return !temp.exists() || QFile::remove(path);
}

QString IndigoConsole::expectedUnpackedScene(const QString &folder, const QString &packedScene)
{
    return QDir(folder).absolutePath() + QLatin1Char('/') + QFileInfo(packedScene).completeBaseName()
           + QStringLiteral(".igs");
}

QString IndigoConsole::unpackedScene(const QString &folder, const QString &packedScene)
{
    const QString expected = expectedUnpackedScene(folder, packedScene);
    if (QFileInfo(expected).isFile())
        return expected;
    const QDir dir(folder);
    const QStringList scenes = dir.entryList({QStringLiteral("*.igs")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return scenes.isEmpty() ? QString() : dir.absoluteFilePath(scenes.first());
}

ProcessRunner::Outcome IndigoConsole::unpack(QWidget *page, const QString &console, const QString &packedScene,
                                             const QString &folder, int timeLimitMs)
{
    ProcessRunner runner(timeLimitMs);
    const ProcessRunner::Result result =
        runWithProgress(runner, page,
                        QCoreApplication::translate("IndigoSelectSettings", "Unpacking %1 ...")
                            .arg(QFileInfo(packedScene).fileName()),
                        QCoreApplication::translate("IndigoSelectSettings", "Cancel"), QStringLiteral("unpackProgress"),
                        console, unpackArguments(packedScene, folder), kUnpackStartLimitMs);
    if (result.outcome != ProcessRunner::NotStarted)
        qDebug().noquote() << QString::fromUtf8(result.standardOutput);
    if (result.outcome == ProcessRunner::TimedOut || result.outcome == ProcessRunner::Crashed
        || result.outcome == ProcessRunner::TooLarge)
        qDebug().noquote() << "unpacking" << packedScene << "failed:" << result.outcome;
    return result.outcome;
}

QString IndigoConsole::boxText(const QString &output)
{
    QStringList lines = output.split(QLatin1Char('\n'));
    bool cut = lines.size() > kBoxLines;
    QString text = lines.mid(0, kBoxLines).join(QLatin1Char('\n'));
    if (text.size() > kBoxCharacters) {
        text.truncate(kBoxCharacters);
        cut = true;
    }
    return cut ? text + QStringLiteral("\n...") : text;
}

QString IndigoConsole::frameNumber(int frame)
{
    return QStringLiteral("%1").arg(frame, 4, 10, QLatin1Char('0'));
}

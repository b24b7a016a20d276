// The host configuration edits of PluginInstaller: Maya's userSetup.py and Houdini's
// houdini.env. Both files are the user's: only the plug-in's block changes, and a
// rewrite replaces the file in one step.

#include "plugininstaller.h"

#include "base/statusfile.h"

#include <QDebug>
#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

const char *const kMarker = "#quilm_installed";
const char *const kMayaPathCall = "sys.path.append( importable_path(";
const char *const kShelfInit = "quilmshelf.init()";
const char *const kDeferredCall = "maya.utils.executeDeferred(\"searchTab()\")";
const char *const kPlaceholders[] = {"__scriptpath__", "__scriptPath__", "__ScriptPath__"};

// A line break would end the string literal or the value and let the rest of the path
// run as code or as a setting of its own.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// The folder inside a Python string literal: backslashes first, so that a path ending
// in "\" or holding "\'" cannot close the literal.
QString pythonEscaped(const QString &folder)
{
    QString escaped = folder;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return escaped;
}

QString withPlaceholdersFilled(QString text, const QString &escapedFolder)
{
    for (const char *placeholder : kPlaceholders)
        text.replace(QLatin1String(placeholder), escapedFolder);
    return text;
}

// Every line of a text file, without line ends; false when it does not open.
bool readLines(const QString &path, QStringList *lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd())
        lines->append(in.readLine());
    return true;
}

QByteArray joinedLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + '\n';
    return out;
}

QByteArray readAllOrEmpty(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The template as a fresh block is written: each of its lines with the placeholders
// filled and a "\n".
QByteArray filledTemplate(const QString &templatePath, const QString &escapedFolder)
{
    QStringList lines;
    if (!readLines(templatePath, &lines))
        return QByteArray();
    for (QString &line : lines)
        line = withPlaceholdersFilled(line, escapedFolder);
    return joinedLines(lines);
}

// The file with the plug-in's block replaced by the filled template: the block runs
// from the marker's line (and the template's own lines before the marker when they
// stand right before it, as a fresh block left them) to the deferred call (and the
// template's text after the call when it follows as written). Everything else stays
// byte for byte, so a second run with the same template changes nothing.
QByteArray mergedBlock(const QByteArray &current, int markerAt, int callEnd, const QByteArray &block)
{
    const int blockMarker = block.indexOf(kMarker);
    const int blockMarkerLine = blockMarker < 0 ? 0 : block.lastIndexOf('\n', blockMarker) + 1;
    const QByteArray before = block.left(blockMarkerLine);
    const int blockCall = block.indexOf(kDeferredCall, blockMarker < 0 ? 0 : blockMarker);
    const int blockCallEnd = blockCall < 0 ? block.size() : blockCall + int(qstrlen(kDeferredCall));
    const QByteArray tail = block.mid(blockCallEnd);

    // The marker's line, unless the user's own text stands before the marker on it.
    int start = current.lastIndexOf('\n', markerAt) + 1;
    if (!current.mid(start, markerAt - start).trimmed().isEmpty())
        start = markerAt;
    if (!before.isEmpty() && current.left(start).endsWith(before))
        start -= before.size();
    const QByteArray after = current.mid(callEnd);
    if (after.startsWith(tail))
        return current.left(start) + block + after.mid(tail.size());
    // Text of the user's after the call on its line stays there.
    return current.left(start) + block.left(blockCallEnd) + after;
}

} // namespace

int PluginInstaller::copyMayaUserSetup(const QString &templatePath, const QString &targetFolder)
{
    if (hasControlCharacter(targetFolder)) {
        qDebug() << "target folder holds a control character, not written into userSetup.py:" << targetFolder;
        return 1;
    }
    const QString userSetup = targetFolder + QStringLiteral("/../userSetup.py");
    const QString escapedFolder = pythonEscaped(targetFolder);

    QStringList lines;
    bool markerFound = false;
    QString oldPathLine;
    if (readLines(userSetup, &lines)) {
        for (const QString &line : qAsConst(lines)) {
            if (line.contains(QLatin1String(kMarker)))
                markerFound = true;
            if (markerFound && line.contains(QLatin1String(kMayaPathCall)))
                oldPathLine = line;
        }
    }

    if (markerFound && !oldPathLine.isEmpty()) {
        const QString templateText = QString::fromUtf8(readAllOrEmpty(templatePath));
        const QByteArray current = readAllOrEmpty(userSetup);
        if (templateText.contains(QLatin1String(kShelfInit)) && current.contains(kDeferredCall)) {
            // The whole block, from the marker to the end of the deferred call; the call
            // is looked for after the marker, so text before the block is never repeated.
            const int markerAt = current.indexOf(kMarker);
            const int callAt = markerAt < 0 ? -1 : current.indexOf(kDeferredCall, markerAt);
            if (callAt < 0) {
                qDebug() << "old positions not found";
                return 1;
            }
            const QByteArray content = mergedBlock(current, markerAt, callAt + int(qstrlen(kDeferredCall)),
                                                   filledTemplate(templatePath, escapedFolder));
            if (content == current)
                return 0;
            if (!StatusFile::write(userSetup, content)) {
                qDebug() << "Could not open target file2";
                return 1;
            }
            return 0;
        }

        const QString newPathLine = QStringLiteral("sys.path.append( importable_path(u'") + escapedFolder
                                    + QStringLiteral("'))");
        if (oldPathLine.contains(newPathLine))
            return 0;
        for (QString &line : lines)
            line.replace(oldPathLine, QLatin1Char('\t') + newPathLine);
        if (!StatusFile::write(userSetup, joinedLines(lines))) {
            qDebug() << "Could not open target file";
            return 1;
        }
        return 0;
    }

    const QString backup = targetFolder + QStringLiteral("/userSetup.py.quilmbackup");
    if (!QFile::exists(backup) && QFile::exists(userSetup))
        QFile::copy(userSetup, backup);

    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "1635 error " + templatePath;
        return 1;
    }
    templateFile.close();
    const QByteArray block = filledTemplate(templatePath, escapedFolder);
    if (block.isEmpty())
        return 0;
    // A last line without its line end would run into the block's first line.
    const QByteArray current = readAllOrEmpty(userSetup);
    QFile target(userSetup);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qDebug() << "Could not open target file" << target.errorString();
        return 1;
    }
    const QByteArray text = (!current.isEmpty() && !current.endsWith('\n') ? QByteArray("\n") : QByteArray()) + block;
    if (target.write(text) != text.size() || !target.flush()) {
        qDebug() << "Could not write target file" << target.errorString();
        return 1;
    }
    return 0;
}

int PluginInstaller::editHoudiniEnv(const QString &pluginPath, const QString &envFilePath)
{
    // The path goes between double quotes.
    if (pluginPath.contains(QLatin1Char('"')) || hasControlCharacter(pluginPath)) {
        qDebug() << "plug-in path not written into houdini.env:" << pluginPath;
        return 1;
    }
    const QString houdiniLine = QStringLiteral("HOUDINI_PATH = \"") + pluginPath + QStringLiteral(";$HOUDINI_PATH\"");

    QStringList lines;
    bool markerFound = false;
    int captured = -1;
    if (readLines(envFilePath, &lines)) {
        for (int i = 0; i < lines.size(); ++i) {
            const bool marker = lines.at(i).contains(QLatin1String(kMarker));
            if (markerFound && !marker) {
                captured = i;
                break;
            }
            markerFound = markerFound || marker;
        }
    }

    if (markerFound && captured >= 0 && !lines.at(captured).isEmpty()) {
        if (lines.at(captured) == houdiniLine)
            return 0;
        // That one line only: a short line of the user's must not rewrite others.
        lines[captured] = houdiniLine;
        if (!StatusFile::write(envFilePath, joinedLines(lines))) {
            qDebug() << "Could not open target file";
            return 1;
        }
        return 0;
    }

    QFile file(envFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return 1;
    file.write("\n" + QByteArray(kMarker) + "\n" + houdiniLine.toUtf8() + "\n");
    return 0;
}

/*
 * Keeps the tool's log and error file in the application folder and reads back an installed
 * version number. Both files are only appended to, so removeRunFiles is what separates one run's
 * lines from the next.
 */
#include "toolfiles.h"

#include "base/appfolder.h"

#include <QFile>

#include <cstdlib>

namespace {

const char *const kLogName = "plugin.log";
const char *const kErrorName = "pluginError.txt";

// Opened anew for every line; a file that cannot be opened loses the line.
void appendLine(const char *name, const QString &text)
{
    QFile file(AppFolder::filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(text.toUtf8() + '\n');
}

} // namespace

void removeRunFiles()
{
    QFile::remove(AppFolder::filePath(QString::fromLatin1(kLogName)));
    QFile::remove(AppFolder::filePath(QString::fromLatin1(kErrorName)));
}

// Has the signature qInstallMessageHandler expects, so qDebug output can be routed into the log.
void myMessageOutput(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    switch (type) {
    case QtDebugMsg:
        appendLine(kLogName, QStringLiteral("Debug: ") + message);
        break;
    case QtInfoMsg:
        appendLine(kLogName, QStringLiteral("Info: ") + message);
        break;
    case QtWarningMsg:
        appendLine(kLogName, QStringLiteral("Warning: ") + message);
        break;
    case QtCriticalMsg:
        appendLine(kLogName, QStringLiteral("Critical: ") + message);
        break;
    case QtFatalMsg:
        appendLine(kLogName, QStringLiteral("Fatal: ") + message);
        // appendLine has closed its file by now, so the fatal line is written before the process
        // ends.
        std::abort();
    }
}

void writeErrorFile(const QString &text)
{
    appendLine(kErrorName, text);
}

// Only the first line counts: "28\r\n" gives 28. A missing file, an empty line or other text gives
// -1, which keeps them apart from version 0.
int readVersionTxt(const QString &folder)
{
    QFile file(folder + QStringLiteral("/version.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    bool ok = false;
    const int version = QString::fromUtf8(line).toInt(&ok, 10);
    return ok ? version : -1;
}

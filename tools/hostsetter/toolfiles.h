#pragma once

#include <QString>
#include <QtGlobal>

// The tool's own files in the application folder: plugin.log, pluginError.txt and
// the plug-in version file of a target folder.

// Removes plugin.log and pluginError.txt at start-up, before anything is logged.
void removeRunFiles();

// Message handler: one "Debug: ", "Warning: " ... line per message appended to
// plugin.log; a fatal message is written, then the process aborts.
void myMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Appends text and "\n" to pluginError.txt, the lines the client shows the user.
void writeErrorFile(const QString &text);

// The first line of <folder>/version.txt as a decimal number; -1 when the file cannot
// be opened or the line is no number.
int readVersionTxt(const QString &folder);

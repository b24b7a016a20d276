#pragma once

// Shared by the stand-in programs of the tests (tests/support/*/main.cpp): the call log
// the fixtures read back, and output that reaches the client before a crash or a hang.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace Standin {

// The words the program was called with (after a QCoreApplication exists).
QStringList arguments();

// Appends the words as one JSON array a line to logPath, or to <program>.log when it
// is empty.
void logCall(const QStringList &words, const QString &logPath = QString());

// Written and flushed at once, so a crash or a hang leaves what came before it with
// the client.
void writeNow(FILE *stream, const QByteArray &bytes);

[[noreturn]] void hang();

// Writes `bytes` of reply-looking lines ("texfound|/f/<n>.png") to the stream, as a
// tool with a runaway answer does; a write that fails (the reader is gone) ends it.
void flood(FILE *stream, qint64 bytes);

// Starts a child that hangs in the same process group and writes its process id to
// pidFile, as a tool that runs helpers does.
void startHangingChild(const QString &pidFile);

} // namespace Standin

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

} // namespace Standin

#pragma once

#include <QByteArray>
#include <QString>

// Writes content into a temporary file beside the file and renames it over the file,
// so a reader sees the old content or the new, never half of it, and a failed write
// leaves the old file as it was. An existing file keeps its permissions; for a symbolic
// link the file it points to is replaced and the link stays. False on any failure, with
// the system's reason in error when given.
bool replaceFile(const QString &path, const QByteArray &content, QString *error = nullptr);

#pragma once

#include <QByteArray>
#include <QString>

// Test data and local files, the same way in every transfer test.
namespace TestBytes {

// Bytes that differ from block to block (xorshift), so a resume at the wrong offset shows.
QByteArray content(qint64 size, quint32 seed = 2463534242u);
QByteArray readFile(const QString &path);
// Writes the file whole, its folders made.
bool writeFile(const QString &path, const QByteArray &data);

} // namespace TestBytes

#pragma once

#include <QString>
#include <QtGlobal>

// The optimizer's upload test file: seven-digit decimal numbers from 1000000 to
// 9999999, one after another without separators, cut at the requested size.
class TestFileWriter
{
public:
    // Writes (truncating) the file; false when it cannot be opened or written whole.
    static bool write(const QString &path, qint64 size);
};

#pragma once

#include <QString>

// The MD5 of a file as the farm's texture cache names it: 32 upper-case hexadecimal
// digits. Read in 8 MiB blocks with the GUI's pending events processed after each, so
// the menu stays responsive on large files. Empty when the file cannot be read to its
// end: a digest of no data would name another file.
class FileChecksum
{
public:
    static QString md5(const QString &path);
};

#pragma once

#include <QString>

// The MD5 of a file as the farm's texture cache names it: 32 upper-case hexadecimal
// digits, read in 1 MiB blocks. It blocks for the whole file: the texture cache runs it
// in threads of its own (FileHasher). Empty when the file cannot be read to its end: a
// digest of no data would name another file.
class FileChecksum
{
public:
    static QString md5(const QString &path);
};

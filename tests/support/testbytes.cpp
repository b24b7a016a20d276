/*
 * Makes repeatable test bytes and reads or writes whole files.
 */
#include "testbytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestBytes {

QByteArray content(qint64 size, quint32 seed)
{
    QByteArray data;
    data.reserve(int(size));
    // The same seed gives the same bytes on every run. The seed must not be 0: shifts and XOR keep
    // 0 at 0, so all bytes would be zero.
    quint32 x = seed;
    while (data.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data.append(char(x & 0xff));
    }
    return data;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

} // namespace TestBytes

#include "filechecksum.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

QString FileChecksum::md5(const QString &path)
{
    constexpr qint64 kBlock = 8388608;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = file.size();
    qint64 read = 0;
    while (!file.atEnd()) {
        const QByteArray block = file.read(kBlock);
        if (block.isEmpty())
            break;
        read += block.size();
        hash.addData(block);
        QCoreApplication::processEvents();
    }
    if (file.error() != QFileDevice::NoError || read < size)
        return QString();
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

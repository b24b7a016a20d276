#include "filechecksum.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

QString FileChecksum::md5(const QString &path)
{
    constexpr qint64 kBlock = 8388608;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            const QByteArray block = file.read(kBlock);
            if (block.isEmpty())
                break;
            hash.addData(block);
            QCoreApplication::processEvents();
        }
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

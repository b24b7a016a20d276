#include "filechecksum.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

QString FileChecksum::md5(const QString &path)
{
    // 1 MiB reads: as fast as larger ones, and several files are hashed at once.
    constexpr qint64 kBlock = 1048576;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // OpenSSL's MD5 keeps up with md5sum(1); one buffer serves every block.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        return QString();
    QByteArray block(int(kBlock), Qt::Uninitialized);
    const qint64 size = file.size();
    qint64 total = 0;
    for (;;) {
        const qint64 read = file.read(block.data(), kBlock);
        if (read < 0)
            return QString();
        if (read == 0)
            break;
        total += read;
        EVP_DigestUpdate(context.get(), block.constData(), size_t(read));
    }
    if (total < size)
        return QString();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex().toUpper());
}

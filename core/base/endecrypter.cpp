/*
 * Turns text into hex cipher text and back, with both directions going through one routine that
 * differs only by a flag. Each call that reaches the cipher first loads key and IV from the
 * settings, so a changed setting counts from the next call, and text written under the old pair
 * then no longer decrypts as before. Input is checked before the cipher runs, and the byte buffers
 * that held plain text are overwritten before they are released.
 */
#include "endecrypter.h"

#include "settingsfile.h"

#include <QByteArray>
#include <QSettings>
#include <QTextCodec>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace {

const char kDefaultKey[] = "B6E29F4C7A38D5E1F96B2C8A4E73D9F5C2B8E64A9D37F1C5E8B26A94F3D7C1E8";
const char kDefaultIv[] = "E7C94BF2A86D3E5B97F4C2A6D8B3E95F";
constexpr int kBlockSize = 16;

bool isHex(const QByteArray &text)
{
    for (const char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!digit)
            return false;
    }
    return true;
}

// Bytes from exactly `digits` hex digits, or empty.
QByteArray strictFromHex(const QByteArray &text, int digits)
{
    // QByteArray::fromHex skips characters that are not hex, so a mistyped value would give a
    // shorter key without notice; the cipher reads 32 key bytes and 16 IV bytes whatever the array
    // holds.
    if (text.size() != digits || !isHex(text))
        return QByteArray();
    return QByteArray::fromHex(text);
}

struct CipherParams
{
    QByteArray key;
    QByteArray iv;
};

// Key and IV fall back separately: a valid key beside an IV of 31 digits is used with the built-in
// IV.
CipherParams cipherParams()
{
    const std::unique_ptr<QSettings> ini = SettingsFile::open();
    CipherParams params;
    params.key = strictFromHex(ini->value(QStringLiteral("System/cipherKey")).toString().toLatin1(), 64);
    if (params.key.isEmpty())
        params.key = QByteArray::fromHex(kDefaultKey);
    params.iv = strictFromHex(ini->value(QStringLiteral("System/cipherIv")).toString().toLatin1(), 32);
    if (params.iv.isEmpty())
        params.iv = QByteArray::fromHex(kDefaultIv);
    return params;
}

struct CtxDeleter
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// Runs the whole cipher in one direction; false on any failure (bad padding included).
bool runCipher(bool encrypt, const QByteArray &input, QByteArray *output)
{
    const CipherParams params = cipherParams();
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    const auto *key = reinterpret_cast<const unsigned char *>(params.key.constData());
    const auto *iv = reinterpret_cast<const unsigned char *>(params.iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return false;

    // Padding adds 1 to 16 bytes, so one extra block is always enough: 20 bytes in get a buffer of
    // 36 and fill 32 of it, 16 bytes in fill all 32.
    output->resize(input.size() + kBlockSize);
    auto *out = reinterpret_cast<unsigned char *>(output->data());
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &written,
                         reinterpret_cast<const unsigned char *>(input.constData()), input.size())
        != 1)
        return false;
    int last = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &last) != 1)
        return false;
    output->resize(written + last);
    return true;
}

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

// UTF-8 is what we write; a byte sequence that is not UTF-8 came from an 8-bit
// writer and is taken as Latin-1 so that its characters survive.
QString fromEightBit(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars catches a sequence cut off at the end: a lone last byte E9 is not counted as
    // invalid, yet must be read as Latin-1.
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

EnDeCrypter::EnDeCrypter(QObject *parent)
    : QObject(parent)
{
}

QString EnDeCrypter::encryptStringAES(const QString &plain)
{
    if (plain.isEmpty())
        return QString();
    QByteArray bytes = plain.toUtf8();
    QByteArray cipher;
    const bool done = runCipher(true, bytes, &cipher);
    wipe(bytes);
    if (!done)
        return QString();
    return QString::fromLatin1(cipher.toHex().toUpper());
}

QString EnDeCrypter::decryptStringAES(const QString &hex, bool *ok)
{
    if (ok)
        *ok = false;
    if (hex.isEmpty()) {
        if (ok)
            *ok = true;
        return QString();
    }
    const QByteArray digits = hex.toLatin1();
    // One block is 32 digits, so 64 digits pass and 48 are refused.
    if (digits.size() != hex.size() || digits.size() % (2 * kBlockSize) != 0 || !isHex(digits))
        return QString();

    QByteArray plain;
    if (!runCipher(false, QByteArray::fromHex(digits), &plain)) {
        // Decrypted blocks may already be in the buffer when the padding check fails.
        wipe(plain);
        return QString();
    }
    const QString text = fromEightBit(plain);
    wipe(plain);
    if (ok)
        *ok = true;
    return text;
}

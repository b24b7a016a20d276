/*
 * Checks a detached Ed25519 signature over a prefix made of a tag, a name and a build, followed by
 * the update's bytes. identity() yields the name and build from a listed file; verify() takes
 * content in memory and verifyFile() reads it from disk, and both put the prefix in front and end
 * in verifyMessage(). There the built-in key is tried first, then the optional one the constructor
 * read. A failed load of that second key is not reported at once: its text is added to the message
 * of a later mismatch.
 */
#include "updateverifier.h"

#include "settingsfile.h"
#include "updatekeypem.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>
#include <memory>

namespace {

// Deleters for unique_ptr, so that the early returns below still free their OpenSSL objects.
struct BioFree { void operator()(BIO *b) const { BIO_free(b); } };
struct KeyFree { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };
struct MdFree { void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); } };

using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Only an Ed25519 public key counts: another kind of key in the file would make
// EVP_DigestVerify pick another scheme.
Key readEd25519Key(const QByteArray &pem)
{
    if (pem.isEmpty())
        return Key();
    // The BIO reads the bytes of pem in place, without a copy, so pem has to outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!bio)
        return Key();
    Key key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return Key();
    return key;
}

bool verifyWith(const QByteArray &pem, const uchar *data, qint64 size, const QByteArray &signature)
{
    const Key key = readEd25519Key(pem);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    // No digest is named, because Ed25519 hashes the message itself and OpenSSL refuses the init
    // when one is given.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Gives the call a valid address when data is null, which goes with a size of 0.
    static const uchar empty = 0;
    // Only 1 is a match. 0 is a mismatch and a negative value another error, which a plain truth
    // test would take for success.
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const uchar *>(signature.constData()),
                            size_t(signature.size()),
                            data ? data : &empty, size_t(size)) == 1;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

UpdateVerifier::UpdateVerifier(const QString &extraKeyFile)
    : m_makerKeyPem(kMakerUpdateKeyPem)
{
    if (extraKeyFile.isEmpty())
        return;
    QFile file(extraKeyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_extraKeyError = QStringLiteral("update key file %1 unreadable: %2").arg(extraKeyFile, file.errorString());
        return;
    }
    m_extraKeyPem = file.read(64 * 1024);
    // Parsed here only to learn whether the key is usable. The PEM text is what is kept, and
    // verifyWith() parses it again for each check.
    if (!readEd25519Key(m_extraKeyPem)) {
        m_extraKeyPem.clear();
        m_extraKeyError = QStringLiteral("update key file %1 holds no Ed25519 public key").arg(extraKeyFile);
    }
}

UpdateVerifier::Identity UpdateVerifier::identity(const QString &listedFile)
{
    const int query = listedFile.indexOf(QLatin1Char('?'));
    Identity id;
    id.name = query < 0 ? listedFile : listedFile.left(query);
    if (query >= 0) {
        const QUrlQuery items(listedFile.mid(query + 1));
        if (items.hasQueryItem(QStringLiteral("v")))
            id.build = items.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
    }
    // An empty "v" counts as none: "tool7.2.zip?v=" falls back to the digits before the first dot
    // and gives "7", while "tool.zip?v=" gives "0".
    if (id.build.isEmpty()) {
        static const QRegularExpression trailingDigits(QStringLiteral("(\\d+)\\z"));
        const QRegularExpressionMatch match = trailingDigits.match(id.name.section(QLatin1Char('.'), 0, 0));
        id.build = match.hasMatch() ? match.captured(1) : QStringLiteral("0");
    }
    return id;
}

// For "maya.zip" and build "57" the tag line is followed by "maya.zip", a line feed, "57" and a
// line feed. Signatures cover these exact bytes, so changing the layout makes existing ones fail.
QByteArray UpdateVerifier::messagePrefix(const Identity &identity)
{
    return QByteArrayLiteral("QuilmPesk update file v2\n") + identity.name.toUtf8() + '\n' + identity.build.toUtf8()
           + '\n';
}

QString UpdateVerifier::signaturePath(const QString &filePath)
{
    return filePath + QStringLiteral(".sig");
}

QString UpdateVerifier::installationKeyFile()
{
    return SettingsFile::open()->value(QStringLiteral("System/updateKeyFile")).toString();
}

bool UpdateVerifier::verify(const QByteArray &data, const QByteArray &signature, const Identity &identity,
                            QString *error) const
{
    return verifyMessage(messagePrefix(identity) + data, signature, identity, error);
}

bool UpdateVerifier::verifyMessage(const QByteArray &message, const QByteArray &signature, const Identity &identity,
                                   QString *error) const
{
    if (signature.size() != signatureSize) {
        setError(error, QStringLiteral("signature has %1 bytes, not %2").arg(signature.size()).arg(signatureSize));
        return false;
    }
    // A line feed inside a field would blur where the name ends: name "a\nb" with build "1" and
    // name "a" with build "b\n1" give the same prefix.
    if (identity.name.isEmpty() || identity.name.contains(QLatin1Char('\n')) || identity.build.contains(QLatin1Char('\n'))) {
        setError(error, QStringLiteral("no name to check the signature against"));
        return false;
    }
    const auto *bytes = reinterpret_cast<const uchar *>(message.constData());
    // Either key is enough. Without a usable extra key its PEM is empty, and verifyWith() then
    // returns false.
    if (verifyWith(m_makerKeyPem, bytes, message.size(), signature)
        || verifyWith(m_extraKeyPem, bytes, message.size(), signature))
        return true;
    const QString what = QStringLiteral("signature does not match %1 build %2").arg(identity.name, identity.build);
    setError(error, m_extraKeyError.isEmpty() ? what : QStringLiteral("%1 (%2)").arg(what, m_extraKeyError));
    return false;
}

bool UpdateVerifier::verifyFile(const QString &filePath, const QString &signaturePath, const Identity &identity,
                                QString *error) const
{
    QFile signatureFile(signaturePath);
    if (!signatureFile.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("signature %1 unreadable: %2").arg(signaturePath, signatureFile.errorString()));
        return false;
    }
    // One byte more than a signature shows a longer file.
    const QByteArray signature = signatureFile.read(signatureSize + 1);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("update file %1 unreadable: %2").arg(filePath, file.errorString()));
        return false;
    }
    const qint64 size = file.size();
    // QByteArray sizes are handled as int here; the 4096 bytes held back leave room for the prefix
    // in front of the content.
    if (size > INT_MAX - 4096) {
        setError(error, QStringLiteral("update file %1 too large").arg(filePath));
        return false;
    }
    // Ed25519 signs the whole message in one pass: the file is read once, whole,
    // behind the prefix.
    QByteArray message = messagePrefix(identity);
    const int prefix = message.size();
    message.resize(prefix + int(size));
    // A short read, as when the file shrank after size() was asked, fails here instead of leaving
    // unset bytes at the end of the message.
    if (file.read(message.data() + prefix, size) != size) {
        setError(error, QStringLiteral("update file %1 unreadable: %2").arg(filePath, file.errorString()));
        return false;
    }
    return verifyMessage(message, signature, identity, error);
}

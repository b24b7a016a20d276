#pragma once

#include <QByteArray>
#include <QString>

// Update files are code the client later loads or runs: each one carries a detached
// Ed25519 signature ("<file>.sig", 64 raw bytes) that must match the maker's key
// compiled into the client or the key file the installation names. The signed message
// is a domain tag, the file's listed name and its build, each ending in a line feed,
// then the file's bytes: a file is accepted only under the name and build it was
// signed for, so a signed archive of one host served under another's name, or an old
// build served as a new one, is refused.
class UpdateVerifier
{
public:
    // Who a file claims to be, from the update list's file part: the name with the
    // query cut ("maya.zip" of "maya.zip?v=57"), and the build: the query's "v" value,
    // else the digits that end the name before its first dot ("18" of
    // "libVaneFetch18.dylib.zip"), else "0".
    struct Identity
    {
        QString name;
        QString build;
    };
    static Identity identity(const QString &listedFile);
    // The bytes signed before the file's own.
    static QByteArray messagePrefix(const Identity &identity);

    // extraKeyFile: an optional PEM Ed25519 public key ("System/updateKeyFile"),
    // trusted besides the maker's key. A named file that cannot be read is no key.
    explicit UpdateVerifier(const QString &extraKeyFile = QString());

    bool verify(const QByteArray &data, const QByteArray &signature, const Identity &identity,
                QString *error = nullptr) const;
    bool verifyFile(const QString &filePath, const QString &signaturePath, const Identity &identity,
                    QString *error = nullptr) const;

    static constexpr int signatureSize = 64;
    // "<file>.sig"
    static QString signaturePath(const QString &filePath);
    // The key file the installation names in settings.ini ("System/updateKeyFile"); the
    // client never writes it. Empty: the maker's key alone.
    static QString installationKeyFile();

private:
    bool verifyMessage(const QByteArray &message, const QByteArray &signature, const Identity &identity,
                       QString *error) const;

    QByteArray m_makerKeyPem;
    QByteArray m_extraKeyPem;
    QString m_extraKeyError;
};

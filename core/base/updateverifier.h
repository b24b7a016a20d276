#pragma once

#include <QByteArray>
#include <QString>

// Update files are code the client later loads or runs: each one carries a detached
// Ed25519 signature (64 raw bytes over the whole file, "<file>.sig") that must match
// the maker's key compiled into the client or the key file the installation names.
class UpdateVerifier
{
public:
    // extraKeyFile: an optional PEM Ed25519 public key ("System/updateKeyFile"),
    // trusted besides the maker's key. A named file that cannot be read is no key.
    explicit UpdateVerifier(const QString &extraKeyFile = QString());

    bool verify(const QByteArray &data, const QByteArray &signature, QString *error = nullptr) const;
    bool verifyFile(const QString &filePath, const QString &signaturePath, QString *error = nullptr) const;

    static constexpr int signatureSize = 64;
    // "<file>.sig"
    static QString signaturePath(const QString &filePath);
    // The key file the installation names in settings.ini ("System/updateKeyFile"); the
    // client never writes it. Empty: the maker's key alone.
    static QString installationKeyFile();

private:
    QByteArray m_makerKeyPem;
    QByteArray m_extraKeyPem;
    QString m_extraKeyError;
};

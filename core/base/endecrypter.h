#pragma once

#include <QObject>
#include <QString>

// Password cipher for settings.ini: AES-256-CBC with PKCS#7 padding, cipher text as
// upper-case hex. Key and IV are the installation's ("System/cipherKey" and
// "System/cipherIv" in settings.ini), with built-in defaults so that files written by
// any installation using the defaults stay readable. Stateless: each call builds its
// own cipher context and reads the key afresh.
class EnDeCrypter : public QObject
{
    Q_OBJECT
public:
    explicit EnDeCrypter(QObject *parent = nullptr);

    // Empty in, empty out; empty as well when encryption fails.
    QString encryptStringAES(const QString &plain);

    // *ok is false when the input is not hex, not whole cipher blocks, or does not
    // decrypt; the result is then empty. An empty input, or a cipher text of padding
    // only, decrypts to the empty text with *ok true.
    QString decryptStringAES(const QString &hex, bool *ok = nullptr);
};

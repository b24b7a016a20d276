#pragma once

#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Blanks secrets in texts that are about to be logged: the values of credential keys
// in JSON texts ("pass", "customFtpPass", "token", "ql_token", ...) and token
// parameters in addresses ("?ql_token=..."). Every log line that carries a JSON text
// or an address from the server goes through it.
class SecretFilter
{
public:
    // The text put in place of a secret.
    static QString mask();
    // Keys whose values are secrets, compared exactly.
    static QStringList secretKeys();

    // A JSON text with every secret value replaced by mask(). A text that holds no
    // secret comes back unchanged; a filtered JSON text comes back compact. A text
    // that is not JSON is filtered by pattern, so a broken or cut message is safe too.
    static QString filter(const QString &text);

    // A parsed JSON document with every secret value replaced by mask(). Keys are
    // compared as decoded, so a key written with JSON escapes ("p\u0061ss") is found too.
    static QJsonDocument filterDocument(const QJsonDocument &document);

    // Token parameters of addresses inside the text ("ql_token=abc&x" -> "ql_token=***&x").
    static QString filterAddressTokens(const QString &text);

private:
    static QJsonDocument filterDocument(const QJsonDocument &document, bool *changed);
    static QJsonValue filterValue(const QJsonValue &value, bool *changed);
    static QString filterByPattern(const QString &raw);
};

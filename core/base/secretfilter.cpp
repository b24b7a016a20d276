/*
 * Replaces secrets in text by a fixed mask. filter tries to parse the text as JSON: a parsed
 * document is walked by filterValue, which calls filter again for strings that look like JSON
 * themselves, while text that does not parse goes to filterByPattern. Both ways also mask token
 * parameters in addresses. One changed flag is handed down the whole walk and decides whether
 * filter returns the caller's own text or a newly written one.
 */
#include "secretfilter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

QString SecretFilter::mask()
{
    return QStringLiteral("***");
}

QStringList SecretFilter::secretKeys()
{
    return {QStringLiteral("pass"), QStringLiteral("password"), QStringLiteral("customFtpPass"),
            QStringLiteral("passwordFiles"), QStringLiteral("token"), QStringLiteral("ql_token")};
}

QString SecretFilter::filterAddressTokens(const QString &text)
{
    // The value ends at the next parameter, a fragment, white space, a quote or a backslash, so a
    // match inside a quoted string leaves its closing quote in place.
    static const QRegularExpression tokenParameter(
        QStringLiteral("([?&](?:ql_token|token)=)[^&#\\s\"\\\\]*"));
    // Both parameter names end in "token=", so text without it can skip the expression.
    if (!text.contains(QLatin1String("token=")))
        return text;
    QString result = text;
    result.replace(tokenParameter, QStringLiteral("\\1") + mask());
    return result;
}

QJsonValue SecretFilter::filterValue(const QJsonValue &value, bool *changed)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        const QStringList secrets = secretKeys();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The value is replaced whatever its type: an object or array under such a key becomes
            // the mask and is not walked.
            if (secrets.contains(it.key())) {
                // A value already masked does not count as a change, so filtering a text twice
                // does not rewrite it.
                if (it.value() != QJsonValue(mask())) {
                    it.value() = mask();
                    *changed = true;
                }
            } else {
                it.value() = filterValue(it.value(), changed);
            }
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = filterValue(*it, changed);
        return array;
    }
    if (value.isString()) {
        const QString text = value.toString();
        // A JSON text inside a string (a relayed message) is filtered as well.
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
            // The comparison works because filter hands back the same text when it changed
            // nothing.
            const QString inner = filter(text);
            if (inner != text) {
                *changed = true;
                return inner;
            }
            return value;
        }
        const QString filtered = filterAddressTokens(text);
        if (filtered != text) {
            *changed = true;
            return filtered;
        }
    }
    return value;
}

namespace {

// JSON may write any letter of a key as an escape ("p\u0061ss", or "p\\u0061ss" inside
// a string): a text that is not JSON is matched with such letters written out, so no
// key hides behind them.
QString writeOutEscapedLetters(const QString &text)
{
    if (!text.contains(QLatin1String("u00"), Qt::CaseInsensitive))
        return text;
    // A run of backslashes is taken as one escape, since each level of nesting in strings adds
    // more of them.
    static const QRegularExpression escaped(QStringLiteral(R"(\\+[uU]00([0-9A-Fa-f]{2}))"));
    QString result;
    int done = 0;
    QRegularExpressionMatchIterator it = escaped.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QChar c(m.capturedRef(1).toUShort(nullptr, 16));
        // Only ASCII letters, digits and the underscore are written out. An escaped quote (0022)
        // stays as it is, since a bare one would move the string ends that the pattern looks for.
        if (c.unicode() >= 0x80 || !(c.isLetterOrNumber() || c == QLatin1Char('_')))
            continue;
        // Copies from the end of the last replaced escape, which takes along the skipped ones in
        // between.
        result += text.midRef(done, m.capturedStart() - done);
        result += c;
        done = m.capturedEnd();
    }
    if (done == 0)
        return text;
    result += text.midRef(done);
    return result;
}

} // namespace

QString SecretFilter::filterByPattern(const QString &raw)
{
    const QString text = writeOutEscapedLetters(raw);
    // Group 1 is the key up to its value, group 2 the backslash of the escaped form, group 3 the
    // value. Group 2 decides which kind of closing quote is expected.
    static const QRegularExpression secretPair = [] {
        QStringList keys = secretKeys();
        for (QString &key : keys)
            key = QRegularExpression::escape(key);
        // "key" : "value" or a bare value; also the escaped form \"key\":\"value\"
        // of a message carried inside another message's string.
        const QString pattern =
            QStringLiteral(R"re(((\\)?"(?:%1)(?(2)\\)"\s*:\s*)((?(2)\\".*?\\"|"(?:[^"\\]|\\.)*")|[^,}\]\s]*))re")
                .arg(keys.join(QLatin1Char('|')));
        return QRegularExpression(pattern);
    }();
    QString result = text;
    QRegularExpressionMatchIterator it = secretPair.globalMatch(text);
    // Replace from the back so earlier offsets stay valid.
    QList<QRegularExpressionMatch> matches;
    while (it.hasNext())
        matches.prepend(it.next());
    for (const QRegularExpressionMatch &m : matches) {
        // The mask gets the quotes of the form found, and a bare value gains them: "pass":123
        // becomes "pass":"***".
        const QString quote = m.captured(2) + QLatin1Char('"');
        result.replace(m.capturedStart(3), m.capturedLength(3), quote + mask() + quote);
    }
    return filterAddressTokens(result);
}

QJsonDocument SecretFilter::filterDocument(const QJsonDocument &document)
{
    bool changed = false;
    return filterDocument(document, &changed);
}

QJsonDocument SecretFilter::filterDocument(const QJsonDocument &document, bool *changed)
{
    // A null document is not an object and so comes back as an empty array.
    const QJsonValue filtered = filterValue(
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), changed);
    return filtered.isObject() ? QJsonDocument(filtered.toObject()) : QJsonDocument(filtered.toArray());
}

QString SecretFilter::filter(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return filterByPattern(text);
    bool changed = false;
    const QJsonDocument filtered = filterDocument(document, &changed);
    // Writing the document again would lose the spacing and key order, so unchanged text is
    // returned as it came.
    if (!changed)
        return text;
    return QString::fromUtf8(filtered.toJson(QJsonDocument::Compact));
}

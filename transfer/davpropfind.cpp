/*
 * Streams through a PROPFIND answer and returns at the first matching size element, so XML errors
 * after it go unnoticed; an error before that leads to a text search.
 */
#include "davpropfind.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

qint64 number(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

qint64 DavPropfind::contentLength(const QByteArray &body)
{
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.namespaceUri() == QLatin1String("DAV:")
            && reader.name() == QLatin1String("getcontentlength")) {
            const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            // After an error atEnd() is true, so the loop ends and the search below takes over.
            if (!reader.hasError())
                return number(text);
        }
    }
    if (!reader.hasError())
        return -1;
    static const QRegularExpression farm(QStringLiteral("<ns0:getcontentlength>(.*)<\\/ns0:getcontentlength>"));
    // For example, a captured " 1024 " is trimmed and gives 1024.
    const QRegularExpressionMatch match = farm.match(QString::fromUtf8(body));
    return match.hasMatch() ? number(match.captured(1)) : -1;
}

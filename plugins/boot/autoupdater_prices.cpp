// The price lists that the host plug-ins read from the local projects folder.
#include "autoupdater.h"

#include "base/linetext.h"
#include "pesksettings.h"
#include "updatedatavalue.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QSaveFile>

namespace {

// Six significant digits, as the host plug-ins have always read them: 0.5, 2, 1.23457e+06.
QString price(const QJsonValue &value)
{
    return QString::number(value.isDouble() ? value.toDouble() : 0.0, 'g', 6);
}

// The inside of a JSON string: a name with a quote must not end it early.
QString jsonEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// "renderers" and "programs": {"name", "price"} per element; anything else in the array
// reads as an element without members.
struct PricedName
{
    QString name;
    QString price;
};

QList<PricedName> pricedNames(const QJsonValue &list)
{
    QList<PricedName> result;
    const QJsonArray array = list.toArray();
    for (const QJsonValue &element : array) {
        const QJsonObject entry = element.toObject();
        result.append({UpdateDataValue::text(entry.value(QStringLiteral("name"))),
                       price(entry.value(QStringLiteral("price")))});
    }
    return result;
}

QStringList nameAndPriceLines(const QJsonValue &list)
{
    QStringList lines;
    // A line break in a name would start a new name/price pair.
    for (const PricedName &entry : pricedNames(list))
        lines << LineText::withoutLineBreaks(entry.name) << entry.price;
    return lines;
}

const char *const kPriceKeys[] = {"cpu_price", "cpu_price_step", "gpu_price", "gpu_price_step"};

} // namespace

void AutoUpdater::writePriceLists(const QJsonObject &prices)
{
    if (prices.isEmpty())
        return;
    const QDir folder(settings->localProjectsFolder);

    QStringList json{QStringLiteral("{")};
    QStringList priority;
    for (const char *key : kPriceKeys) {
        const QString name = QString::fromLatin1(key);
        const QString number = price(prices.value(name));
        json << QLatin1Char('"') + name + QStringLiteral("\":") + number + QLatin1Char(',');
        priority << name << number << QString();
    }
    // Program prices go to their own file only.
    json << QStringLiteral("\"programs\": [],") << QStringLiteral("\"renderers\":[");
    const QJsonValue renderers = prices.value(QStringLiteral("renderers"));
    const QList<PricedName> rendererPrices = pricedNames(renderers);
    for (const PricedName &entry : rendererPrices) {
        json << QStringLiteral("{\"name\": \"") + jsonEscaped(entry.name) + QStringLiteral("\",")
             << QStringLiteral("\"price\": ") + entry.price + QLatin1Char('}') << QStringLiteral(",");
    }
    if (!rendererPrices.isEmpty())
        json.removeLast();
    json << QStringLiteral("]}");

    writeTextLinesToFile(folder.filePath(QStringLiteral("ghzprices.json")), json);
    writeTextLinesToFile(folder.filePath(QStringLiteral("priorityPrices.txt")), priority);
    if (UpdateDataValue::isPresent(renderers))
        writeTextLinesToFile(folder.filePath(QStringLiteral("extracostrenderers.txt")), nameAndPriceLines(renderers));
    const QJsonValue programs = prices.value(QStringLiteral("programs"));
    if (UpdateDataValue::isPresent(programs))
        writeTextLinesToFile(folder.filePath(QStringLiteral("extracostprograms.txt")), nameAndPriceLines(programs));
}

bool AutoUpdater::writeTextLinesToFile(QString path, QStringList lines)
{
    // Through a temporary file renamed into place: a host plug-in never reads half a
    // list, and a failed write leaves the old one. Unbuffered, so that a short write
    // shows here: a buffered one that fails in the closing flush is still committed.
    QSaveFile file(path);
    bool committed = false;
    if (file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        QByteArray bytes;
        for (const QString &line : qAsConst(lines))
            bytes += line.toUtf8() + '\n';
        if (file.write(bytes) != bytes.size())
            file.cancelWriting();
        committed = file.commit();
    }
    if (committed && !lines.isEmpty())
        return true;
    const QString text = QStringLiteral("could not write price list file or nothing to write ");
    qDebug().noquote() << text + path;
    qDebug().noquote() << text << lines;
    return false;
}

/*
 * Writes the farm's sentences and events to standard output and its failures to standard error,
 * one flushed line at a time.
 */
#include "farmevents.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cstdio>

namespace {

void write(FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Output to a pipe is buffered in blocks, so without the flush a test waiting for an event
    // would not see it until much later.
    fflush(stream);
}

} // namespace

namespace FarmEvents {

void say(const QString &text)
{
    write(stdout, QStringLiteral("farm: ") + text);
}

void event(const QString &name, const QJsonObject &fields)
{
    // Stamped when it happened: a reader that polls its pipe sees it later.
    QJsonObject stamped = fields;
    stamped.insert(QStringLiteral("farmAtMs"), double(QDateTime::currentMSecsSinceEpoch()));
    write(stdout, QStringLiteral("event ") + name + QLatin1Char(' ')
                      + QString::fromUtf8(QJsonDocument(stamped).toJson(QJsonDocument::Compact)));
}

void report(const QString &text, const QString &name, const QJsonObject &fields)
{
    say(text);
    event(name, fields);
}

void complain(const QString &text)
{
    write(stderr, QStringLiteral("pesk-farm: ") + text);
}

} // namespace FarmEvents

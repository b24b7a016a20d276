#pragma once

#include <QJsonObject>
#include <QString>

// What the farm says on standard output: plain sentences for a person ("farm: ..."),
// and one line per event for tests ("event <name> <json>", the JSON stamped with
// "farmAtMs", the moment in ms since the epoch). Never a secret.
namespace FarmEvents {

void say(const QString &text);
void event(const QString &name, const QJsonObject &fields = QJsonObject());
// Both: the sentence, then the event.
void report(const QString &text, const QString &name, const QJsonObject &fields = QJsonObject());
// On standard error, for failures.
void complain(const QString &text);

} // namespace FarmEvents

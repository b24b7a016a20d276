#pragma once

#include <QMetaObject>
#include <QString>
#include <QVector>

class QObject;

// The objects that the starter wires together.
enum class BootEndpoint { Boot, Prefs, Link, Status, Send, Fetch, Intake, Updater };

// One signal/slot connection between two plug-ins. Signatures are normalized; a
// method of the receiver may itself be a signal (a relay that re-emits).
struct ConnectionRow
{
    int number;
    BootEndpoint sender;
    const char *signal;
    BootEndpoint receiver;
    const char *method;
};

// What applying one row gave.
struct MadeConnection
{
    int number = 0;
    QMetaObject::Connection connection;
    QString error; // empty when connected
    bool isValid() const { return bool(connection); }
};

class ConnectionTable
{
public:
    // Every cross-plug-in connection, in the order in which they are made. Nothing
    // else crosses between plug-ins.
    static const QVector<ConnectionRow> &rows();
    // The status menu is started (and the automatic login sent) after this row.
    static constexpr int menuAfterRow = 30;

    static QString endpointName(BootEndpoint endpoint);

    // Connects the two signatures of a row by name (automatic connection).
    static MadeConnection connectRow(const ConnectionRow &row, QObject *sender, QObject *receiver);
};

#pragma once

#include <QJsonValue>

// A limit of concurrent transfers as the server sends it. A fraction is cut to its whole
// part: rounding it to 0 would stop every transfer until the server sent the next value.
class TransferLimit
{
public:
    // The whole part of a JSON number, held within the int range; 0 for anything else.
    static int fromJson(const QJsonValue &value);
};

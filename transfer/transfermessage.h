#pragma once

#include "transfer/transfererror.h"

#include <QString>

// What a failed transfer means for the user and for the next attempt, read from the
// layer's error: one sentence in plain words, and whether waiting can mend it.
class TransferMessage
{
public:
    enum class Direction { Upload, Download };

    // A sentence a user can read ("The disk is full: ..."), followed by the layer's own
    // text and the server's reply code; the layer's text alone when no sentence fits.
    static QString plainWords(const TransferError &error, Direction direction);

    // An upload failure that no later attempt mends by itself: what the layer calls
    // permanent (TransferError::isPermanent) and any error reading the local file.
    static bool uploadRetryCannotMend(const TransferError &error);

    // The local disk has no room left (or the user's disk quota is used up).
    static bool localDiskFull(const TransferError &error);
};

#pragma once

#include "transfer/transfererror.h"

#include <QMetaType>
#include <QtGlobal>

// How one operation of a transfer client ended.
enum class TransferOutcome {
    Succeeded,
    Aborted,      // stopped by the abort check: neither sent nor a connection failure
    NoConnection, // connect, proxy, TLS, host key or login failed
    Failed        // connected, but the transfer itself failed
};

class TransferResult
{
public:
    TransferOutcome outcome = TransferOutcome::Succeeded;
    TransferError error;
    // Size query: the remote size, -1 when the server does not know the file.
    // Upload or download: the whole size of the file being sent.
    qint64 size = -1;
    qint64 offset = 0;            // where the transfer started (resume), 0 for a whole file
    qint64 bytesTransferred = 0;  // bytes moved by this operation, the offset not counted
    bool nothingLeft = false;     // resume found the copy complete: nothing was sent
    bool newConnection = false;   // the operation had to connect (and log in) first

    bool succeeded() const { return outcome == TransferOutcome::Succeeded; }
    bool aborted() const { return outcome == TransferOutcome::Aborted; }

    static TransferResult failure(TransferOutcome outcome, const TransferError &error);
    static QString outcomeName(TransferOutcome outcome);
};

Q_DECLARE_METATYPE(TransferResult)

/*
 * Builds the result of a failed operation and gives each outcome a name.
 */
#include "transferresult.h"

TransferResult TransferResult::failure(TransferOutcome outcome, const TransferError &error)
{
    // The remaining fields keep their defaults, so size stays -1 (unknown) until the caller sets
    // it.
    TransferResult result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

QString TransferResult::outcomeName(TransferOutcome outcome)
{
    switch (outcome) {
    case TransferOutcome::Succeeded: return QStringLiteral("succeeded");
    case TransferOutcome::Aborted: return QStringLiteral("aborted");
    case TransferOutcome::NoConnection: return QStringLiteral("no connection");
    case TransferOutcome::Failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

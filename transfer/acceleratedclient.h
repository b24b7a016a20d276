#pragma once

#include "expedat.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

// What the accelerated-transport workers of both directions do around the client's
// calls: the one initialisation per process, the server's address, and the wait for the
// end of a delivery.
class AcceleratedClient
{
public:
    // EXP_Init unless it has worked before in this process; a failure is tried again by
    // the next call. The client's code (negative: refused), 0 when already initialised.
    static int initialiseOnce(const QString &caCertificatesFile, ExpLogCallback log, int idleTimeoutMs);
    static bool initialised();
    // Tests: the next file initialises the client again.
    static void forgetInitialisation();

    // The last IPv4 address among a name's addresses, in network byte order; 0: none.
    static uint32_t pickAddress(const QList<QHostAddress> &addresses);
    // The address of `host` by a blocking lookup, chosen as above.
    static uint32_t resolve(const QString &host);

    // Sleeps in MTP_Select until `finished` holds; it is asked with the client blocked
    // (MTP_Block), `woken` runs unblocked after each wake.
    static void waitForEnd(const std::function<bool()> &finished, const std::function<void()> &woken = {});

    // The code a delivery's end record keeps when `code` ends it after `recorded`: the
    // abort code 32 does not replace a positive code reported before.
    static int endCodeAfter(int recorded, int code) { return code == MTP_ERR_ABORTED && recorded > 0 ? recorded : code; }

    // Ends all deliveries (asked to stop for 32 rounds of pollMs, then cut) and closes the
    // client; also when it never ran. Tests shorten the rounds.
    static void shutdown(int pollMs = 100);
};

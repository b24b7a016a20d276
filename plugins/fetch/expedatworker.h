#pragma once

#include "downloadworker.h"

#include <atomic>
#include <cstdint>

struct ExpDelivery;
struct ExpStatistics;

namespace fetch {

// Fetches files whole over the accelerated transport ("TORVA") from "Network/serverUdp"
// on "Network/serverUdpPort", whatever the job's data centre: the local file is always
// truncated first, never resumed. The client is initialised once per process (tried
// again per file until it works); the worker waits in the client's MTP_Select until the
// delivery callback, which runs in the client's own thread, records the end in the
// progress object and wakes it. A pause (or exit, synchronisation off) aborts the
// document at the next callback; end code 32 is "stopped", the file waits with its
// marker. The client's own idle time-out ends a transfer from a silent server.
class ExpedatWorker : public DownloadWorker
{
    Q_OBJECT
public:
    // idleTimeoutMs: the client's limit for a silent server, taken at its initialisation
    // (0: the client's default).
    explicit ExpedatWorker(PeskSettings *settings, QObject *parent = nullptr, int idleTimeoutMs = 0);

    // Initialises the client once per process.
    void connectFtp();
    // Ends all of the client's transfers and closes it; at exit, also when it never ran.
    static void shutdown();

    static int downloadProcCallback(ExpDelivery *delivery, const ExpStatistics *statistics, void *context,
                                    int finished, int errorCode, int detailCode, int64_t unused);
    static void downloadLogCallback(const char *text);

    // The client's document of the running transfer; -1 when none.
    int documentId() const { return m_document; }

public slots:
    void disconnectFtpSlot() override;

protected:
    int transfer() override;

private:
    int m_idleTimeoutMs;
    std::atomic<int> m_document{-1};
};

} // namespace fetch

/*
 * Wraps the process-wide steps around the accelerated-transport client: initialising it, finding
 * the server's address, waiting for an end and closing down. An atomic flag ties them together:
 * initialiseOnce sets it after a successful EXP_Init and shutdown clears it, so a later call
 * initialises again.
 */
#include "acceleratedclient.h"

#include <QFile>
#include <QHostInfo>

#include <atomic>
#include <thread>

#include <arpa/inet.h>

namespace {
std::atomic<bool> g_initialised{false};
constexpr int kGentleShutdownCalls = 32;
} // namespace

int AcceleratedClient::initialiseOnce(const QString &caCertificatesFile, ExpLogCallback log, int idleTimeoutMs)
{
    if (g_initialised)
        return 0;
    // Must outlive the EXP_Init call, because params only points into it.
    const QByteArray caFile = QFile::encodeName(caCertificatesFile);
    ExpInitParams params;
    params.caCertificatesFile = caFile.isEmpty() ? nullptr : caFile.constData();
    if (idleTimeoutMs > 0)
        params.idleTimeoutMs = idleTimeoutMs;
    const int code = EXP_Init(&params, log);
    if (code >= 0)
        g_initialised = true;
    return code;
}

bool AcceleratedClient::initialised()
{
    return g_initialised;
}

void AcceleratedClient::forgetInitialisation()
{
    g_initialised = false;
}

uint32_t AcceleratedClient::pickAddress(const QList<QHostAddress> &addresses)
{
    uint32_t chosen = 0;
    for (const QHostAddress &address : addresses) {
        if (address.toString().contains(QLatin1Char('.')) && address.protocol() == QAbstractSocket::IPv4Protocol)
            chosen = htonl(address.toIPv4Address());
    }
    return chosen;
}

uint32_t AcceleratedClient::resolve(const QString &host)
{
    return host.isEmpty() ? 0 : pickAddress(QHostInfo::fromName(host).addresses());
}

void AcceleratedClient::waitForEnd(const std::function<bool()> &finished, const std::function<void()> &woken)
{
    MTP_Block();
    while (!finished()) {
        MTP_Unblock();
        MTP_Select(0, nullptr, -1);
        if (woken)
            woken();
        MTP_Block();
    }
    MTP_Unblock();
}

void AcceleratedClient::shutdown(int pollMs)
{
    // Calls 0 to 31 pass 2, later ones 3; at the default 100 ms the first phase takes about 3.2
    // seconds at most.
    for (int calls = 0; DOC_Shutdown(calls < kGentleShutdownCalls ? 2 : 3) > 0; ++calls)
        MTP_Select(0, nullptr, pollMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXP_Close();
    g_initialised = false;
}

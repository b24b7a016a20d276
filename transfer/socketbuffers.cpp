#include "socketbuffers.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>

#if defined(Q_OS_MACOS)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

namespace {

#if defined(Q_OS_LINUX)
// The numbers of a /proc/sys file ("4096 16384 4194304": least, default, ceiling); the
// one at index, counted from the end when negative; 0 when unreadable.
int numberIn(const char *path, int index)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (index < 0)
        index += fields.size();
    bool ok = false;
    const int value = index >= 0 && index < fields.size() ? fields.at(index).toInt(&ok) : 0;
    return ok && value > 0 ? value : 0;
}
#elif defined(Q_OS_MACOS)
int sysctlNumber(const char *name)
{
    int value = 0;
    size_t size = sizeof value;
    return sysctlbyname(name, &value, &size, nullptr, 0) == 0 && value > 0 ? value : 0;
}
#endif

} // namespace

bool SocketBuffers::applies(int requested, int autoCeiling, int coreMax)
{
    if (requested <= 0)
        return false;
    if (autoCeiling <= 0)
        return true;
    const int granted = coreMax > 0 ? std::min(requested, coreMax) : requested;
    return granted > autoCeiling;
}

int SocketBuffers::autoCeiling(Side side)
{
#if defined(Q_OS_LINUX)
    // Linux doubles what a program sets, for its bookkeeping, and grows the buffer in
    // those units: half its ceiling is what a program would have to ask for.
    if (side == Side::Send)
        return numberIn("/proc/sys/net/ipv4/tcp_wmem", -1) / 2;
    // Without receive tuning the buffer keeps its default.
    const bool tuned = numberIn("/proc/sys/net/ipv4/tcp_moderate_rcvbuf", 0) != 0;
    return numberIn("/proc/sys/net/ipv4/tcp_rmem", tuned ? -1 : 1) / 2;
#elif defined(Q_OS_MACOS)
    return sysctlNumber(side == Side::Send ? "net.inet.tcp.autosndbufmax" : "net.inet.tcp.autorcvbufmax");
#else
    Q_UNUSED(side)
    return 0;
#endif
}

int SocketBuffers::coreMax(Side side)
{
#if defined(Q_OS_LINUX)
    return numberIn(side == Side::Send ? "/proc/sys/net/core/wmem_max" : "/proc/sys/net/core/rmem_max", 0);
#elif defined(Q_OS_MACOS)
    Q_UNUSED(side)
    return sysctlNumber("kern.ipc.maxsockbuf");
#else
    Q_UNUSED(side)
    return 0;
#endif
}

bool SocketBuffers::appliesHere(Side side, int requested)
{
    static const int sendCeiling = autoCeiling(Side::Send);
    static const int sendMax = coreMax(Side::Send);
    static const int receiveCeiling = autoCeiling(Side::Receive);
    static const int receiveMax = coreMax(Side::Receive);
    return side == Side::Send ? applies(requested, sendCeiling, sendMax)
                              : applies(requested, receiveCeiling, receiveMax);
}

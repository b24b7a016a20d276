// Prints a short description of this machine for the host plug-ins, one "key=value"
// line each after a format line:
//   hwprobe 1
//   processor=<model name, or the architecture when the model is unknown>
//   logicalCores=<number>
//   memoryBytes=<number, 0 when unknown>
// Values never hold a line break. Exit code 0.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSysInfo>
#include <QThread>

#include <cstdio>

#if defined(Q_OS_MACOS)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

namespace {

QByteArray oneLine(QByteArray value)
{
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value.simplified();
}

#if defined(Q_OS_LINUX)
// The value of the first "name<spaces>: value" line of a /proc file.
QByteArray procValue(const char *file, const QByteArray &name)
{
    QFile proc(QString::fromLatin1(file));
    if (!proc.open(QIODevice::ReadOnly))
        return QByteArray();
    // /proc files report a size of 0: read to the end, not by atEnd().
    const QList<QByteArray> lines = proc.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == name)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}
#endif

QByteArray processorName()
{
    QByteArray name;
#if defined(Q_OS_LINUX)
    name = procValue("/proc/cpuinfo", "model name");
#elif defined(Q_OS_MACOS)
    char buffer[256] = {};
    size_t size = sizeof(buffer) - 1;
    if (sysctlbyname("machdep.cpu.brand_string", buffer, &size, nullptr, 0) == 0)
        name = QByteArray(buffer);
#endif
    if (name.isEmpty())
        name = QSysInfo::currentCpuArchitecture().toUtf8();
    return oneLine(name);
}

qulonglong memoryBytes()
{
#if defined(Q_OS_LINUX)
    // "MemTotal:       16318412 kB"
    const QByteArray value = procValue("/proc/meminfo", "MemTotal");
    bool ok = false;
    const qulonglong kib = value.split(' ').value(0).toULongLong(&ok);
    return ok ? kib * 1024 : 0;
#elif defined(Q_OS_MACOS)
    quint64 bytes = 0;
    size_t size = sizeof(bytes);
    if (sysctlbyname("hw.memsize", &bytes, &size, nullptr, 0) == 0)
        return bytes;
    return 0;
#else
    return 0;
#endif
}

} // namespace

int main()
{
    QByteArray out = "hwprobe 1\n";
    out += "processor=" + processorName() + '\n';
    out += "logicalCores=" + QByteArray::number(qMax(1, QThread::idealThreadCount())) + '\n';
    out += "memoryBytes=" + QByteArray::number(memoryBytes()) + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

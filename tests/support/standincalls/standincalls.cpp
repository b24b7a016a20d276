#include "standincalls.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace Standin {

QStringList arguments()
{
    return QCoreApplication::arguments().mid(1);
}

void logCall(const QStringList &words, const QString &logPath)
{
    QFile log(logPath.isEmpty() ? QCoreApplication::applicationFilePath() + QStringLiteral(".log") : logPath);
    // Append mode keeps the lines of earlier runs, so the log shows the calls in order.
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(QJsonDocument(QJsonArray::fromStringList(words)).toJson(QJsonDocument::Compact) + '\n');
}

void writeNow(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void hang()
{
    for (;;)
        QThread::sleep(60);
}

void flood(FILE *stream, qint64 bytes)
{
    // With the default action a write to a closed pipe ends the process, even if the parent had
    // SIGPIPE ignored.
    std::signal(SIGPIPE, SIG_DFL);
    QByteArray block;
    for (int n = 0; block.size() < (1 << 20); ++n)
        block += "texfound|/f/" + QByteArray::number(n) + ".png\n";
    for (qint64 done = 0; done < bytes;) {
        // The last block is cut, so exactly the requested number of bytes goes out.
        const QByteArray part = block.left(int(qMin<qint64>(block.size(), bytes - done)));
        if (std::fwrite(part.constData(), 1, size_t(part.size()), stream) != size_t(part.size()))
            return;
        done += part.size();
    }
    std::fflush(stream);
}

void startHangingChild(const QString &pidFile)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The child never leaves this loop; the parent alone writes the file.
        for (;;)
            ::pause();
    }
    QFile file(pidFile);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray::number(qint64(child)));
}

} // namespace Standin

#include "standincalls.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace Standin {

QStringList arguments()
{
    return QCoreApplication::arguments().mid(1);
}

void logCall(const QStringList &words, const QString &logPath)
{
    QFile log(logPath.isEmpty() ? QCoreApplication::applicationFilePath() + QStringLiteral(".log") : logPath);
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

} // namespace Standin

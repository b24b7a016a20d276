#include "logfilewriter.h"

#include "appfolder.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QTextStream>

namespace {
// Every writer of this library, so that a rotation can close the ones on its file.
// Never destroyed: plug-in objects holding writers go after the library's statics.
QList<LogFileWriter *> &writers()
{
    static auto *list = new QList<LogFileWriter *>;
    return *list;
}
} // namespace

LogFileWriter::LogFileWriter(const QString &name)
    : m_name(name)
{
    writers().append(this);
}

LogFileWriter::~LogFileWriter()
{
    writers().removeAll(this);
    close();
}

QString LogFileWriter::formatLine(const QString &message)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"))
           + QStringLiteral(": ") + message;
}

bool LogFileWriter::writeLine(const QString &line)
{
    const QString path = AppFolder::filePath(m_name);
    // The application folder can change under tests; follow it.
    if (m_file.isOpen() && m_file.fileName() != path)
        close();
    if (!m_file.isOpen()) {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            qDebug() << "Could not open logFile";
            return false;
        }
    }
    {
        QTextStream stream(&m_file);
        stream.setCodec("UTF-8");
        stream << line << '\n';
        stream.flush();
    }
    if (m_flushCounter++ > 99)
        close();
    return true;
}

void LogFileWriter::close()
{
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
    m_flushCounter = 0;
}

void LogFileWriter::rotate(const QString &name)
{
    for (LogFileWriter *writer : writers()) {
        if (writer->m_name == name)
            writer->close();
    }
    const QString path = AppFolder::filePath(name);
    const QString old = path + QStringLiteral(".old");
    const QString old2 = path + QStringLiteral(".old.2");
    QFile::remove(old2);
    QFile::rename(old, old2);
    QFile::rename(path, old);
}

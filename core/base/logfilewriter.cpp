#include "logfilewriter.h"

#include "appfolder.h"
#include "logqueue.h"

#include <QStringBuilder>
#include <QCoreApplication>
#include <QDateTime>
#include <QVariant>
#include <QDebug>
#include <QList>
#include <QThread>

#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
// Every writer of this library, so that a rotation can close the ones on its file.
// Never destroyed: plug-in objects holding writers go after the library's statics.
QList<LogFileWriter *> &writers()
{
    static auto *list = new QList<LogFileWriter *>;
    return *list;
}

// The list is shared with the LogQueue's thread, which makes writers of its own.
std::mutex &writersLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

qint64 g_rotationBound = 50LL * 1000 * 1000;

// Rotations in this process, counted where every copy of the core sees them: on the
// application object. Without one, each line checks the file itself.
const char *const kRotationsProperty = "_peskLogRotations";

int rotations()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app ? app->property(kRotationsProperty).toInt() : -1;
}

void countRotation()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The application's properties belong to its thread; a rotation in the LogQueue's
    // thread is counted there.
    if (QThread::currentThread() == app->thread())
        app->setProperty(kRotationsProperty, rotations() + 1);
    else
        QMetaObject::invokeMethod(app, [app] { app->setProperty(kRotationsProperty, rotations() + 1); }, Qt::QueuedConnection);
}

// Another process, or the user, may move the file too: looked at once a second.
constexpr qint64 kFileCheckMs = 1000;
} // namespace

LogFileWriter::LogFileWriter(const QString &name)
    : m_name(name)
{
    std::lock_guard<std::mutex> guard(writersLock());
    writers().append(this);
}

LogFileWriter::~LogFileWriter()
{
    {
        std::lock_guard<std::mutex> guard(writersLock());
        writers().removeAll(this);
    }
    close();
}

QString LogFileWriter::formatLine(const QString &message)
{
    return formatLine(QDateTime::currentMSecsSinceEpoch(), message);
}

QString LogFileWriter::formatLine(qint64 now, const QString &message)
{
    // The local date and time of a second is worked out once: a busy second logs
    // thousands of lines, and each conversion consults the time zone. Per thread:
    // workers log too.
    thread_local qint64 stampSecond = -1;
    thread_local QString stampText;
    const qint64 second = now / 1000;
    if (second != stampSecond) {
        stampSecond = second;
        stampText = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    const int millis = int(now % 1000);
    const char stamp[] = {':', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10), ':', ' '};
    return stampText % QLatin1String(stamp, int(sizeof stamp)) % message;
}

bool LogFileWriter::writeLine(const QString &line)
{
    return writeLineTo(AppFolder::filePath(m_name), line);
}

bool LogFileWriter::writeLineTo(const QString &path, const QString &line)
{
    // The application folder can change under tests, and another plug-in's core can
    // move the file aside: follow the path.
    if (m_file.isOpen() && (m_file.fileName() != path || !stillAt(path)))
        close();
    if (!m_file.isOpen()) {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            qDebug() << "Could not open logFile";
            return false;
        }
        m_rotationSeen = m_queueOwned ? 0 : rotations();
        m_checkedAt.start();
    }
    QByteArray bytes = escapeControls(line).toUtf8();
    bytes += '\n';
    m_file.write(bytes);
    m_file.flush();
    if (g_rotationBound > 0 && m_file.size() > g_rotationBound) {
        rotate(m_name);
        return true;
    }
    if (m_flushCounter++ > 99)
        close();
    return true;
}

void LogFileWriter::setRotationBound(qint64 bytes)
{
    g_rotationBound = bytes;
}

qint64 LogFileWriter::rotationBound()
{
    return g_rotationBound;
}

QString LogFileWriter::escapeControls(const QString &line)
{
    auto isControl = [](ushort c) {
        return (c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    };
    int first = 0;
    while (first < line.size() && !isControl(line.at(first).unicode()))
        ++first;
    if (first == line.size())
        return line;
    QString escaped = line.left(first);
    escaped.reserve(line.size() + 16);
    for (int i = first; i < line.size(); ++i) {
        const ushort c = line.at(i).unicode();
        if (!isControl(c))
            escaped += line.at(i);
        else if (c == '\n')
            escaped += QLatin1String("\\n");
        else if (c == '\r')
            escaped += QLatin1String("\\r");
        else if (c < 0x100)
            escaped += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            escaped += QStringLiteral("\\u%1").arg(c, 4, 16, QLatin1Char('0'));
    }
    return escaped;
}

bool LogFileWriter::stillAt(const QString &path)
{
    // Every rotation of a queue's file closes the queue's writer itself.
    const int seen = m_queueOwned ? 0 : rotations();
    if (seen < 0 || seen != m_rotationSeen || !m_checkedAt.isValid() || m_checkedAt.hasExpired(kFileCheckMs)) {
        m_rotationSeen = seen;
        m_checkedAt.start();
        return openFileIsAt(path);
    }
    return true;
}

bool LogFileWriter::openFileIsAt(const QString &path) const
{
#ifdef Q_OS_UNIX
    struct stat held = {};
    struct stat named = {};
    if (::fstat(m_file.handle(), &held) != 0)
        return false;
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false; // moved away, nothing there yet
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
#else
    // Elsewhere an open file cannot be renamed, so the rotation cannot move it.
    Q_UNUSED(path)
    return true;
#endif
}

void LogFileWriter::close()
{
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
    m_flushCounter = 0;
}

void LogFileWriter::closeWriters(const QString &name, bool queueOwnedToo)
{
    std::lock_guard<std::mutex> guard(writersLock());
    for (LogFileWriter *writer : writers()) {
        if (writer->m_name == name && (queueOwnedToo || !writer->m_queueOwned))
            writer->close();
    }
}

void LogFileWriter::rotate(const QString &name)
{
    // This library's own writers; the queue's, wherever it is, under its file lock.
    closeWriters(name, false);
    if (!LogQueue::rotate(name))
        rotateHere(name);
}

void LogFileWriter::rotateHere(const QString &name)
{
    closeWriters(name, true);
    countRotation();
    const QString path = AppFolder::filePath(name);
    const QString old = path + QStringLiteral(".old");
    const QString old2 = path + QStringLiteral(".old.2");
    QFile::remove(old2);
    QFile::rename(old, old2);
    QFile::rename(path, old);
}

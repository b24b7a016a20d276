/*
 * Points QUILMPESK_APP_DIR at a temporary folder and restores its earlier state at the end.
 * Reading and writing flush the log queue first, so queued log lines and a test's own file access
 * keep their order.
 */
#include "testappfolder.h"

#include "base/logqueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestAppFolder::TestAppFolder()
{
    m_hadPrevious = qEnvironmentVariableIsSet("QUILMPESK_APP_DIR");
    m_previous = qgetenv("QUILMPESK_APP_DIR");
    qputenv("QUILMPESK_APP_DIR", m_dir.path().toUtf8());
}

TestAppFolder::~TestAppFolder()
{
    LogQueue::flush(); // no line left for a folder that goes
    // A variable that was unset is removed again, not left behind as an empty one.
    if (m_hadPrevious)
        qputenv("QUILMPESK_APP_DIR", m_previous);
    else
        qunsetenv("QUILMPESK_APP_DIR");
}

bool TestAppFolder::writeFile(const QString &name, const QByteArray &content) const
{
    LogQueue::flush(); // the lines logged so far land before a test's own content
    const QString path = filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

QByteArray TestAppFolder::readFile(const QString &name) const
{
    LogQueue::flush(); // what was logged so far is in the log files
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool TestAppFolder::copyFixture(const QString &fixture, const QString &name) const
{
    QFile source(dataPath(fixture));
    // A fixture that cannot be opened returns false before the target file is touched.
    if (!source.open(QIODevice::ReadOnly))
        return false;
    return writeFile(name, source.readAll());
}

QString TestAppFolder::dataPath(const QString &name)
{
    // The environment variable wins; the path built in at compile time serves when it is unset or
    // empty.
    QString base = qEnvironmentVariable("PESK_TEST_DATA");
    if (base.isEmpty())
        base = QStringLiteral(PESK_SOURCE_DIR "/tests/data");
    return base + QLatin1Char('/') + name;
}

/*
 * Builds a disposable application folder and home for the installer tool, runs the tool there as a
 * child process and reads back what it leaves behind. A test first writes settings.ini and the
 * source trees, then calls run(), then looks at the log, the error file and the copied files. The
 * setters and the tool share state only through files on disk, so everything must be written
 * before run(). The static helpers take full paths and also serve tests that never start the tool.
 */
#include "hostsetterfixture.h"

#include "base/settingsfile.h"
#include "testbytes.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

// The probe's path comes from m_app, so m_app has to stay declared ahead of m_probe in the class.
HostsetterFixture::HostsetterFixture()
    : m_probe(m_app.filePath(QStringLiteral("hwprobe")))
{
    m_probe.setStdout(QByteArray("\xFB\xFF", 2));
    m_probe.install();
}

QString HostsetterFixture::appPath(const QString &name) const
{
    return name.isEmpty() ? m_app.path() : m_app.filePath(name);
}

QString HostsetterFixture::home(const QString &name) const
{
    return name.isEmpty() ? m_home.path() : m_home.path() + QLatin1Char('/') + name;
}

void HostsetterFixture::setValue(const QString &key, const QVariant &value) const
{
    const auto settings = SettingsFile::open(appPath(QStringLiteral("settings.ini")));
    settings->setValue(key, value);
}

void HostsetterFixture::setHosts(const QList<Host> &hosts) const
{
    const auto settings = SettingsFile::open(appPath(QStringLiteral("settings.ini")));
    // Dropping the old array first keeps a shorter list from leaving entries behind, for example
    // when two hosts replace six.
    settings->remove(QStringLiteral("pluginpaths"));
    settings->beginWriteArray(QStringLiteral("pluginpaths"), hosts.size());
    for (int i = 0; i < hosts.size(); ++i) {
        settings->setArrayIndex(i);
        settings->setValue(QStringLiteral("application"), hosts.at(i).first);
        settings->setValue(QStringLiteral("path"), hosts.at(i).second);
    }
    settings->endArray();
}

bool HostsetterFixture::addSourceTree(const QString &folder, int version) const
{
    const QString top = sourceFolder(folder);
    QByteArray binary;
    // All 256 byte values, zero, CR and LF among them, so a copy that treats the icons as text
    // would differ.
    for (int i = 0; i < 256; ++i)
        binary.append(char(i));
    // Stops at the first write that fails. For the folder "3ds" the script is named main_3ds.py.
    return writeFile(top + QStringLiteral("/version.txt"), QByteArray::number(version))
           && writeFile(top + QStringLiteral("/main_") + folder + QStringLiteral(".py"), "# " + folder.toUtf8() + "\n")
           && writeFile(top + QStringLiteral("/.hidden"), "not shipped")
           && writeFile(top + QStringLiteral("/quilm_uninstall.sh"), "#!/bin/sh\n")
           && writeFile(top + QStringLiteral("/.git/config"), "not shipped")
           && writeFile(top + QStringLiteral("/icons/icon.png"), binary)
           && writeFile(top + QStringLiteral("/icons/small/tiny.png"), folder.toUtf8() + binary);
}

int HostsetterFixture::run(const QStringList &arguments) const
{
    QProcess tool;
    // The environment carries the application folder and the home.
    tool.setProgram(QStringLiteral(PESK_HOSTSETTER_EXE));
    tool.setArguments(arguments);
    // As the client starts it: from the application folder.
    tool.setWorkingDirectory(appPath());
    tool.start();
    // A tool that could not be started also ends up here and gives -1.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        tool.waitForFinished();
        return -1;
    }
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QStringList HostsetterFixture::log() const
{
    return lines(readFile(appPath(QStringLiteral("plugin.log"))));
}

QByteArray HostsetterFixture::errors() const
{
    return readFile(appPath(QStringLiteral("pluginError.txt")));
}

bool HostsetterFixture::writeFile(const QString &path, const QByteArray &content)
{
    return TestBytes::writeFile(path, content);
}

QByteArray HostsetterFixture::readFile(const QString &path)
{
    return TestBytes::readFile(path);
}

QMap<QString, QByteArray> HostsetterFixture::files(const QString &folder)
{
    QMap<QString, QByteArray> result;
    const QDir base(folder);
    // Folders show up only through the files in them, so an empty folder leaves no trace in the
    // map.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        result.insert(base.relativeFilePath(path), readFile(path));
    }
    return result;
}

QMap<QString, QByteArray> HostsetterFixture::expectedCopy(const QString &source)
{
    QMap<QString, QByteArray> result;
    const QMap<QString, QByteArray> all = files(source);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('/'));
        // One dotted part anywhere hides the file: ".git/config" is dropped because of its folder,
        // "icons/icon.png" stays.
        const bool hidden = std::any_of(parts.cbegin(), parts.cend(),
                                        [](const QString &part) { return part.startsWith(QLatin1Char('.')); });
        if (!hidden)
            result.insert(it.key(), it.value());
    }
    return result;
}

bool HostsetterFixture::block(const QString &path)
{
    // A file already at this path has to be removed by the caller first.
    return writeFile(path + QStringLiteral("/keep"), "in the way");
}

bool HostsetterFixture::ageFile(const QString &path)
{
    QFile file(path);
    // ReadWrite does not truncate, so the content stays while the time changes.
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

QStringList HostsetterFixture::lines(const QByteArray &text)
{
    if (text.isEmpty())
        return QStringList();
    QStringList result = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and an empty string, and only that last one goes; empty lines
    // inside the text stay.
    if (result.last().isEmpty())
        result.removeLast();
    return result;
}

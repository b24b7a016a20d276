/*
 * Gives a test a settings object whose projects folder lies in a private temporary application
 * folder, with the user's folder made on disk. Jobs added here are listed in the settings and also
 * tracked by the fixture, so the destructor can unlist and delete them while the settings still
 * exist.
 */
#include "settingsfixture.h"

#include "base/fileworkqueue.h"
#include "peskproject.h"
#include "testbytes.h"

#include <QDir>
#include <QFile>

SettingsFixture::SettingsFixture(const QString &user)
{
    settings.localProjectsFolder = folder.filePath(QStringLiteral("projects"));
    settings.username = user;
    QDir().mkpath(userFolder());
}

SettingsFixture::~SettingsFixture()
{
    // A test may have deleted a job itself: its QPointer is then null, and deleting null does
    // nothing.
    for (const QPointer<PeskProject> &job : m_jobs) {
        settings.jobList.removeAll(job.data());
        delete job.data();
    }
}

QString SettingsFixture::userFolder() const
{
    return settings.localProjectsFolder + QLatin1Char('/') + settings.username;
}

QString SettingsFixture::userFilePath(const QString &name) const
{
    return userFolder() + QLatin1Char('/') + name;
}

PeskProject *SettingsFixture::addJob(const QString &name, const QString &id)
{
    auto *job = new PeskProject(&settings, name, id, nullptr);
    settings.jobList.append(job);
    m_jobs.append(job);
    return job;
}

QByteArray SettingsFixture::cfg(const QString &job) const
{
    // Lines that a pass queued reach the disk first.
    FileWorkQueue::instance().drain();
    return TestBytes::readFile(userFilePath(job + QStringLiteral(".cfg")));
}

bool SettingsFixture::writeCfg(const QString &job, const QByteArray &content) const
{
    return TestBytes::writeFile(userFilePath(job + QStringLiteral(".cfg")), content);
}

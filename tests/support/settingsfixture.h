#pragma once

#include "pesksettings.h"
#include "testappfolder.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

class PeskProject;

// A settings store on a private application folder, with a projects folder and the
// user's folder inside it. The tests of every area start from here and add what
// their area needs.
struct SettingsFixture
{
    explicit SettingsFixture(const QString &user);
    ~SettingsFixture();

    TestAppFolder folder;
    PeskSettings settings;

    // <projects>/<user>
    QString userFolder() const;
    QString userFilePath(const QString &name) const;

    // A job listed in the settings store, deleted with the fixture.
    PeskProject *addJob(const QString &name, const QString &id = QString());

    // The job's .cfg in the user folder (empty when missing) and its replacement.
    QByteArray cfg(const QString &job) const;
    bool writeCfg(const QString &job, const QByteArray &content = QByteArray("program=max\r\n")) const;

private:
    QList<QPointer<PeskProject>> m_jobs;
};

#pragma once

// Shared by the job tests: the common settings fixture with the values the job's menu,
// tickets and version texts need.

#include "peskproject.h"
#include "settingsfixture.h"
#include "testwindows.h"

#include <QDir>
#include <QFile>

struct JobFixture : SettingsFixture
{
    JobFixture()
        : SettingsFixture(QStringLiteral("tester"))
    {
        settings.syncActive = true;
        settings.firstRunDone = true;
        settings.oldMenu = true;
        settings.urlSupportTicket = QStringLiteral("https://portal.test/tickets/new");
        settings.urlControlCenter = QStringLiteral("https://portal.test/control");
        settings.quilmPeskVersion = QStringLiteral("1.4.");
        settings.quilmPeskVersionSub = 17;
    }

    QString outputFolder() const { return userFolder() + QStringLiteral("/QuilmPesk/Download/output"); }
    QString downloadFolder() const { return userFolder() + QStringLiteral("/QuilmPesk/Download"); }

    // A folder below the output folder holding one file (so it is not free).
    void makeUsedFolder(const QString &name) const
    {
        const QString dir = outputFolder() + QLatin1Char('/') + name;
        QDir().mkpath(dir);
        QFile file(dir + QStringLiteral("/frame_0001.exr"));
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
    }
};

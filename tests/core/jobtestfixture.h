#pragma once

// Shared by the job tests: a private application folder, a settings store pointed at
// a projects folder inside it, and helpers to find the job's non-blocking windows.

#include "pesksettings.h"
#include "peskproject.h"
#include "testappfolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

struct JobFixture
{
    TestAppFolder app;
    PeskSettings settings;

    JobFixture()
    {
        settings.localProjectsFolder = app.filePath(QStringLiteral("projects"));
        settings.username = QStringLiteral("tester");
        settings.syncActive = true;
        settings.firstRunDone = true;
        settings.oldMenu = true;
        settings.urlSupportTicket = QStringLiteral("https://portal.test/tickets/new");
        settings.urlControlCenter = QStringLiteral("https://portal.test/control");
        settings.quilmPeskVersion = QStringLiteral("1.4.");
        settings.quilmPeskVersionSub = 17;
        QDir().mkpath(userFolder());
    }

    QString userFolder() const { return settings.localProjectsFolder + QStringLiteral("/tester"); }
    QString outputFolder() const { return userFolder() + QStringLiteral("/QuilmPesk/Download/output"); }
    QString downloadFolder() const { return userFolder() + QStringLiteral("/QuilmPesk/Download"); }

    QByteArray cfg(const QString &job) const
    {
        QFile file(userFolder() + QLatin1Char('/') + job + QStringLiteral(".cfg"));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

    void writeCfg(const QString &job, const QByteArray &content = QByteArray("program=max\r\n")) const
    {
        QFile file(userFolder() + QLatin1Char('/') + job + QStringLiteral(".cfg"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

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

// The visible top-level window of type T with this object name, if any.
template<class T>
T *findWindow(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible()) {
            if (T *t = qobject_cast<T *>(w))
                return t;
        }
    }
    return nullptr;
}

template<class T>
int countWindows(const QString &objectName)
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible() && qobject_cast<T *>(w))
            ++n;
    }
    return n;
}

#pragma once

// An auto-updater on a settings store that was loaded from a private settings.ini.

#include "../prefs/boxanswerer.h"
#include "autoupdater.h"
#include "pesksettings.h"
#include "settingsfixture.h"
#include "urlrecorder.h"

#include <QDir>
#include <QJsonDocument>
#include <QSettings>
#include <QVariantMap>

struct UpdaterFixture
{
    // Writes the keys to settings.ini (the projects folder besides) and loads it.
    explicit UpdaterFixture(const QVariantMap &ini = QVariantMap())
    {
        {
            const auto file = PeskSettings::openSettingsFile(base.folder.filePath(QStringLiteral("settings.ini")));
            file->setValue(QStringLiteral("PathOptions/localProjectsFolder"), settings.localProjectsFolder);
            for (auto it = ini.cbegin(); it != ini.cend(); ++it)
                file->setValue(it.key(), it.value());
            file->sync();
        }
        settings.load();
        updater.applicationDataFolder = base.folder.filePath(QStringLiteral("appdata"));
    }

    // The texts of the main log, without their time stamps.
    QStringList logTexts() const
    {
        QStringList texts;
        const QStringList lines = QString::fromUtf8(base.folder.readFile(QStringLiteral("logFile.log")))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            texts << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        return texts;
    }

    // settings.ini as the next start reads it.
    std::unique_ptr<QSettings> storedSettings() const
    {
        return PeskSettings::openSettingsFile(base.folder.filePath(QStringLiteral("settings.ini")));
    }

    QString projectsFile(const QString &name) const { return QDir(settings.localProjectsFolder).filePath(name); }

    static QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

    SettingsFixture base{QStringLiteral("anna")};
    PeskSettings &settings = base.settings;
    AutoUpdater updater{&settings};
    // The updater's questions get Abort or the download page (which never opens) unless
    // a test scripts them: "Later" may be disabled.
    UrlRecorder browser;
    BoxAnswerer boxes{QStringList(), {QStringLiteral("Abort"), QStringLiteral(" Open Download Page ")}};
};

/*
 * Locates settings.ini through AppFolder and gives each caller its own QSettings, with the codec
 * set before any read.
 */
#include "settingsfile.h"

#include "appfolder.h"

QString SettingsFile::path()
{
    return AppFolder::filePath(QStringLiteral("settings.ini"));
}

std::unique_ptr<QSettings> SettingsFile::open(const QString &path)
{
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

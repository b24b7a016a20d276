#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// settings.ini beside the executable, opened as UTF-8. Every reader must go through
// here: Qt decodes an INI section once per process with the first reader's codec.
class SettingsFile
{
public:
    static QString path();
    static std::unique_ptr<QSettings> open(const QString &path = SettingsFile::path());
};

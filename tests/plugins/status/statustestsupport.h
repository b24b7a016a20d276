#pragma once

// Shared by the status-menu tests (header only: it needs the plug-in's library, which
// the common test support does not link).

#include "peskproject.h"
#include "pesksettings.h"
#include "recordingtraylayer.h"
#include "settingsfixture.h"
#include "vanestatus.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QString>
#include <QStringList>

// A settings.ini that names the fixture's user, its projects folder and one host
// application, so that the start reads back what the fixture set.
inline bool writeStartSettings(const SettingsFixture &f)
{
    return f.folder.writeFile(QStringLiteral("settings.ini"),
                              QStringLiteral("[UserData]\nusername=%1\n[PathOptions]\nlocalProjectsFolder=%2\n"
                                             "[pluginpaths]\n1\\application=maya2024\n1\\path=/opt/maya\nsize=1\n")
                                  .arg(f.settings.username, f.settings.localProjectsFolder)
                                  .toUtf8());
}

// User "anna" with a projects folder, logging everything, and the tray object on a
// recording tray. The menu is not built: call createMenu() or build() when needed.
struct StatusFixture : SettingsFixture
{
    explicit StatusFixture(bool trayAvailable = true, const VaneStatus::Timings &timings = VaneStatus::Timings())
        : SettingsFixture(QStringLiteral("anna"))
        , tray(new RecordingTrayLayer(trayAvailable))
        , status(tray, timings)
    {
        settings.logLevel = 10;
        settings.firstRunDone = true;
        status.SetPeskSettings(&settings);
    }

    // createMenu on the settings.ini of writeStartSettings.
    void build();

    QAction *action(const char *name) const { return status.findChild<QAction *>(QString::fromLatin1(name)); }
    QString log() const { return QString::fromUtf8(folder.readFile(QStringLiteral("logFile.log"))); }

    RecordingTrayLayer *tray;
    VaneStatus status;
};

// The built German translation, where the menu looks for it beside the "executable"
// (CTest names the build's plug-in folder).
inline bool installGermanTranslation(const TestAppFolder &folder)
{
    const QString built = qEnvironmentVariable("PESK_PLUGIN_DIR") + QStringLiteral("/quilmpesk_de.qm");
    QDir().mkpath(folder.filePath(QStringLiteral("plugins")));
    return QFile::copy(built, folder.filePath(QStringLiteral("plugins/quilmpesk_de.qm")));
}

inline void StatusFixture::build()
{
    writeStartSettings(*this);
    status.createMenu();
}

// One line per entry as the user sees it: "---" for a separator, else the text with
// "(hidden)", "(disabled)", "[x]" or "[ ]" for a checkable entry, and "> " before the
// entries of a submenu.
inline QStringList menuLines(const QMenu *menu, const QString &indent = QString())
{
    QStringList lines;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            lines << indent + QStringLiteral("---");
            continue;
        }
        QString line = indent + a->text();
        // A hidden action also reads as disabled.
        if (!a->isVisible())
            line += QStringLiteral(" (hidden)");
        else if (!a->isEnabled())
            line += QStringLiteral(" (disabled)");
        if (a->isCheckable())
            line += a->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
        lines << line;
        if (a->menu())
            lines << menuLines(a->menu(), indent + QStringLiteral("> "));
    }
    return lines;
}

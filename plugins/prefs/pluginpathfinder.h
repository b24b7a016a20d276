#pragma once

#include "base/platform.h"

#include <QObject>
#include <QString>
#include <QStringList>

// Finds the version folders that installed host applications keep in the user's
// preference and support folders; the installer tool puts the plug-in below them.
// Reads the file system only. Each operation returns absolute folder paths in the
// order found, repeats included (the Paths page skips them).
class PluginPathFinder : public QObject
{
    Q_OBJECT
public:
    // The running platform's folders below the user's home folder.
    explicit PluginPathFinder(QObject *parent = nullptr);
    // Another platform's folders below the given home (tests check the macOS layout too).
    PluginPathFinder(Platform::Os os, const QString &home, QObject *parent = nullptr);

    QStringList getInstalledMaxVersions() const;
    QStringList getInstalledMayaVersions() const;
    QStringList getInstalledXSIVersions() const;
    QStringList getInstalledCinema4D12to14Versions() const;
    QStringList getInstalledCinema4DVersions() const;
    QStringList getInstalledBlenderVersions() const;
    QStringList getInstalledBlender28Versions() const;
    QStringList getInstalledLightwaveVersions() const;
    QStringList getInstalledModoVersions() const;

    // Where the Blender detectors look: the data location + "/Blender/".
    static QString blenderBase(Platform::Os os, const QString &home);

private:
    QString location(int kind) const;
    // Before 2.8, or 2.8 and later with 3.x.
    QStringList blenderVersions(bool from28) const;

    Platform::Os m_os;
    QString m_home;
};

#pragma once

#include "processrunner.h"

#include <QString>
#include <QStringList>
#include <QWizardPage>

class PeskSettings;
class QFile;

namespace Ui {
class IndigoSelectSettings;
}

// Last page of the Indigo single-scene import (page 8): the two limits of the job
// (samples per pixel and render points), an optional resolution and download folder.
// Finish has the user's Indigo console pack the scene into the user folder, where the
// packed scene is the job file, and writes its description. The page's class-level
// operations pack a scene and stand in for its missing textures for the sequence
// import too.
class IndigoSelectSettings : public QWizardPage
{
    Q_OBJECT
public:
    explicit IndigoSelectSettings(PeskSettings *settings, QWidget *parent = nullptr);
    ~IndigoSelectSettings() override;

    int nextId() const override;
    bool validatePage() override;
    // Packs the scene (a packed one is unpacked first) and writes the description.
    bool createProject();

    // Packs sceneFile with the console into U/packedName, with the texture check:
    // true when the packed scene is in place without an error or a missing file,
    // possibly after Retry or Ignore. The run has no time limit; it waits under a
    // progress dialog over window whose Cancel ends it.
    static bool validateIndigoFiles(PeskSettings *settings, QFile &sceneFile, const QString &packedName,
                                    const QString &consolePath, QWidget *window = nullptr);
    // The plug-in folder's dummy.jpg under each missing name inside folder, never over
    // a file. Always true.
    static bool copyIndigoDummyTextures(PeskSettings *settings, const QStringList &missingTextures,
                                        const QString &folder);

    // The console of the user's Indigo installation, or empty after telling the user
    // that there is none.
    static QString findConsole(QWidget *page, PeskSettings *settings);
    // Unpacks a packed scene into U/indigo_temp; the scene to pack, or empty after any
    // message of its own (none when the console did not start).
    static QString unpackScene(QWidget *page, PeskSettings *settings, const QString &console,
                               const QString &packedScene, int timeLimitMs);

    // How long an unpack run may take before it is ended.
    int consoleTimeLimitMs = ProcessRunner::kDefaultTimeLimitMs;

public slots:
    void sppRpChanged();
    void on_pushButton_clicked();

private:
    Ui::IndigoSelectSettings *ui;
    PeskSettings *settings;
};

#pragma once

// Shared by the parser-tool import tests (header only): the import of a scene through
// the real pages, opened the way the tray opens it, with the stand-in tools, and the
// "[files]" to "[checksum]" part that the job writer must write for a job's copies.

#include "parserjobwriter.h"
#include "sceneparsertestsupport.h"
#include "sceneselectsettings.h"
#include "scenesubfilespage.h"
#include "vaneintake.h"

#include <QCryptographicHash>
#include <QPushButton>

#include <functional>

// The pages of an import: its tray type, scene file page with its path field,
// files-and-search-paths page (none for V-Ray) and settings page.
struct ImportRoute
{
    AppType app;
    int filePage;
    const char *pathField;
    int subfilesPage;
    int settingsPage;
};

inline ImportRoute importRoute(SceneParserTool::Family family)
{
    switch (family) {
    case SceneParserTool::MentalRay:
        return {AppMentalRay, 9, "miPath", 10, 11};
    case SceneParserTool::Vray:
        return {AppVRay, 12, "vrPath", -1, 13};
    case SceneParserTool::Arnold:
        return {AppArnold, 14, "assPath", 15, 16};
    case SceneParserTool::RenderMan:
        return {AppRenderMan, 17, "ribPath", 18, 19};
    case SceneParserTool::Octane:
        return {AppOctane, 20, "ocsPath", 21, 22};
    case SceneParserTool::KeyShot:
        return {AppKeyShot, 23, "kspPath", 24, 25};
    }
    return {};
}

// "[region]" to "localRend=2" and the family's own keys of a description: the lines
// from "program=" to "frames=" (and what follows it) as the family writes them.
inline QString expectedRegion(const QString &programToFrames, const QString &output, const QString &downloadPath,
                              const QString &own = QString())
{
    return QStringLiteral("[region]\nuser=anna\ndecimal=undef\nunits=undef\n") + programToFrames
           + QStringLiteral("gamma=undef\ngamma_bitmap_in=undef\ngamma_bitmap_out=undef\nfield_order=undef\nOS=Mac\n"
                            "Bits=undef\noutput=")
           + output + QStringLiteral("\ndownloadpath=") + downloadPath + QStringLiteral("\nlocalRend=2\n") + own;
}

// "[files]" to the end of a description for these copies in U/tex, from the files on
// disk and the job file U/<job>.
inline QString expectedFilesAndChecksum(const QString &userFolder, const QString &job, const QStringList &copies)
{
    QString text = QStringLiteral("[files]\n");
    for (int i = 0; i < copies.size(); ++i)
        text += QStringLiteral("path%1=tex/%2\npathsize%1=%3\n")
                    .arg(i)
                    .arg(copies.at(i))
                    .arg(QFileInfo(userFolder + QStringLiteral("/tex/") + copies.at(i)).size());
    const QByteArray stamp = readFile(userFolder + QLatin1Char('/') + job);
    return text + QStringLiteral("paths=%1\n\n[checksum]\ncheck=%2\nscenesize=%3\n")
                      .arg(copies.size())
                      .arg(QString::fromLatin1(QCryptographicHash::hash(stamp, QCryptographicHash::Md5).toHex().toUpper()))
                      .arg(stamp.size());
}

// User "anna" with every renderer installed, the stand-in tools, and the user's part of
// the imports in the wizards that come up.
struct ParserImportPages : IntakeSettings
{
    ParserImportPages()
        : tools(settings, folder)
    {
        QVERIFY(tools.installAll());
    }

    // A step on a page of the running wizard.
    using PageStep = std::function<void(QWizard *wizard)>;

    // The user's part of an import in the wizard that comes up next: the scene (or
    // pattern) on the file page, Next, onFiles on the files page (V-Ray: none), Next,
    // onSettings on the settings page, Finish. A wizard that does not get there, or is
    // still open after Finish, is closed. Tool runs are bounded for the test.
    void expectImport(SceneParserTool::Family family, const QString &scene, const PageStep &onSettings = {},
                      const PageStep &onFiles = {})
    {
        const ImportRoute route = importRoute(family);
        reachedSettings = false;
        script.then([this, route, scene, onSettings, onFiles](QWidget *modal) {
            auto *wizard = qobject_cast<QWizard *>(modal);
            if (!wizard)
                return;
            for (int id : wizard->pageIds()) {
                if (auto *files = qobject_cast<SceneSubfilesPage *>(wizard->page(id)))
                    files->toolTimeLimitMs = 20000;
                if (auto *last = qobject_cast<SceneSelectSettings *>(wizard->page(id)))
                    last->toolTimeLimitMs = 20000;
            }
            const QPointer<QWizard> guard(wizard);
            QMetaObject::invokeMethod(
                wizard,
                [this, guard, route, scene, onSettings, onFiles] {
                    QWizard *wizard = guard.data();
                    wizard->setField(QLatin1String(route.pathField), scene);
                    wizard->next();
                    if (route.subfilesPage > 0 && wizard->currentId() == route.subfilesPage) {
                        if (onFiles)
                            onFiles(wizard);
                        wizard->next();
                    }
                    if (wizard->currentId() == route.settingsPage) {
                        reachedSettings = true;
                        if (onSettings)
                            onSettings(wizard);
                        if (guard && guard->currentId() == route.settingsPage)
                            guard->button(QWizard::FinishButton)->click();
                    }
                    if (guard && guard->isVisible())
                        guard->reject();
                },
                Qt::QueuedConnection);
        });
    }

    QString tex(const QString &name) const { return userFilePath(QStringLiteral("tex/") + name); }
    QString expectedFiles(const QString &job, const QStringList &copies) const
    {
        return expectedFilesAndChecksum(userFolder(), job, copies);
    }

    StandinParserTools tools;
    ModalScript script;
    bool reachedSettings = false;
};

// The same with the import plug-in object, which opens the wizards as the tray does.
struct ParserImport : ParserImportPages
{
    ParserImport() { intake.setPeskSettings(&settings); }

    // The import of scene from the tray entry of its family; the boxes that came up.
    QStringList import(SceneParserTool::Family family, const QString &scene, const PageStep &onSettings = {},
                       const PageStep &onFiles = {})
    {
        script.boxes.clear();
        expectImport(family, scene, onSettings, onFiles);
        intake.openImporterDialog(importRoute(family).app);
        return script.boxes;
    }

    VaneIntake intake;
};

#pragma once

#include "processrunner.h"

#include <QString>
#include <QStringList>

class QWidget;

// What the Indigo imports need of the console of the user's Indigo installation: its
// place, its two command lines, what its output says, and the temporary folder in
// which a packed scene is unpacked before it is packed again. The pages show the
// messages.
class IndigoConsole
{
public:
    // The console below the user's Indigo folder.
    static QString consolePath(const QString &indigoFolder);
    // Only an absolute path names a console: an installation request leaves the
    // renderer's display name in the setting, which would name a program below the
    // client's working folder.
    static bool isConsole(const QString &path);

    static QStringList unpackArguments(const QString &packedScene, const QString &targetFolder);
    static QStringList packArguments(const QString &scene, const QString &packedScene);
    // The console's output as the checks read it: standard output, then standard error.
    static QString output(const ProcessRunner::Result &result);
    // A failed run says "error code" (in this case) somewhere.
    static bool reportsError(const QString &output);
    // The files the console could not open, one per line that holds the marker
    // "fileutilsexcep: could not open" in any case; the path between single quotes is
    // taken from the line as the console wrote it.
    static QStringList missingFiles(const QString &output);

    // U/indigo_temp.
    static QString tempFolder(const QString &userFolder);
    // Removes the temporary folder with its content: only a real folder; a link in its
    // place goes itself, its target stays untouched. True when nothing is left there.
    static bool removeTempFolder(const QString &userFolder);
    // The scene the unpack run left in the folder: <complete base name of the packed
    // scene>.igs when it is there, else the first ".igs" by name (ignoring case);
    // empty when there is none.
    static QString unpackedScene(const QString &folder, const QString &packedScene);
    // The scene as the unpack run should have written it.
    static QString expectedUnpackedScene(const QString &folder, const QString &packedScene);

    // Unpacks a packed scene into the folder and waits for the console to end: a
    // large scene would be packed again half extracted. The console has 30 s to
    // start; only Finished means that it ended by itself. The run is shown in a
    // progress dialog over `page` whose Cancel ends it.
    static ProcessRunner::Outcome unpack(QWidget *page, const QString &console, const QString &packedScene,
                                         const QString &folder, int timeLimitMs);

    // The start of the console's answer for a box: at most kBoxLines lines and
    // kBoxCharacters characters, "..." where it was cut.
    static constexpr int kBoxLines = 15;
    static constexpr int kBoxCharacters = 2000;
    static QString boxText(const QString &output);

    // "NNNN": the frame number of a sequence scene, four digits at least.
    static QString frameNumber(int frame);
};

#pragma once

#include "processrunner.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class PeskSettings;
class QWidget;
struct MiProjectInfo;
struct SceneProjectInfo;
struct VrayProjectInfo;

// The scene-parser tools of the six parser-tool imports: one per renderer, below the
// plug-in folder, run in check mode on a scene (it lists what the scene references)
// and in change mode on the job's copy of a scene (it rewrites the references for the
// farm). The tools get an argument list, so a blank or a quote in a path stays inside
// its word; the access word that proves us to the tool is a build setting and never
// reaches a log or debug line.
//
//   SceneParserTool tool(SceneParserTool::Arnold, settings);
//   SceneParserReply reply;
//   if (tool.check(scene, searchPaths, page, &reply)) SceneParserTool::addToRecord(reply, record);
//   ...
//   if (!tool.change(copyInTex, settings->username)) ... "Could not create Project"

// What one check reply says, after the family's column of the key table: keys that the
// family ignores leave nothing here.
struct SceneParserReply
{
    bool failed = false;          // a line "error": the tool could not process the scene
    QStringList problems;         // "err", in reply order
    QStringList texturesFound;    // "texfound"
    QStringList includesFound;    // "includefound"
    QStringList linksFound;       // "linkfound" (mental ray)
    QStringList meshesFound;      // "vrmeshfound" (V-Ray)
    QList<int> frameCounts;       // "frames" (mental ray); no number counts as 0
    QString minVersion;           // first non-empty "minversion" (mental ray)
    QString outputPath;           // last "output", even an empty one
    bool isBinary = false;        // an "isbinary" line came, whatever its value

    // The found files in the order the record takes them.
    QStringList foundFiles() const;
};

class SceneParserTool : public QObject
{
    Q_OBJECT
public:
    enum Family { MentalRay, Vray, Arnold, RenderMan, Octane, KeyShot };

    // One row of the tool table.
    struct FamilyInfo
    {
        Family family;
        const char *toolFolder;      // "arnold": the tool is <plug-ins>/arnold/<toolName>
        const char *toolName;        // "assprobe"
        const char *context;         // the class whose texts these are ("AssSelectSubfiles")
        const char *toolMissing;     // "assprobe application not found!"
        const char *checkFailed;     // "Could not validate arnold project!"
        // The family's column of the key table.
        bool readsLinks;             // "linkfound"
        bool readsMeshes;            // "vrmeshfound"
        bool readsFrames;            // "frames", "minversion"; a reply without frames fails
        bool readsOutput;            // "output", "isbinary"
    };
    static const FamilyInfo &familyInfo(Family family);

    // A large scene takes long, so the limit is generous; Cancel (or the end of the
    // client) ends the tool earlier. Tests pass a short one.
    static constexpr int kTimeLimitMs = 60 * 60 * 1000;
    explicit SceneParserTool(Family family, PeskSettings *settings, int timeLimitMs = kTimeLimitMs,
                             QObject *parent = nullptr);

    Family family() const { return m_family; }
    // <plug-in folder>/<folder>/<tool>
    QString toolPath() const;

    // The words after the access word.
    static QStringList checkArguments(const QString &scene, const QStringList &searchPaths);
    static QStringList changeArguments(const QString &sceneCopy, const QString &userName);

    // The reply's lines: standard error first, each cut at its first NUL; "\r\n" and a
    // lone "\r" end a line like "\n"; empty lines kept.
    static QStringList replyLines(const QByteArray &standardError, const QByteArray &standardOutput);
    // Reads a reply (standard error first, each cut at its first NUL) by the family's
    // column of the key table. Pure.
    static SceneParserReply parseReply(Family family, const QByteArray &standardError, const QByteArray &standardOutput);
    // The box text of a check that found problems: the first ten, "\n....." for more.
    static QString problemReport(Family family, const QString &scene, const QStringList &problems);

    // Check mode on one scene with the page's search paths (empty ones are passed
    // over). True: accepted, *reply holds what it said. False: refused; a box over
    // boxParent told why, except when the tool did not start or was cancelled. A tool
    // that crashed or was killed fails like one that answered "error".
    bool check(const QString &scene, const QStringList &searchPaths, QWidget *boxParent, SceneParserReply *reply);

    // Change mode on the job's copy of a scene. True only when the tool ran to its end
    // and did not answer "error"; shows nothing.
    bool change(const QString &sceneCopy, const QString &userName);

    // A successful check's results into the family's record.
    static void addToRecord(const SceneParserReply &reply, MiProjectInfo *record);
    static void addToRecord(const SceneParserReply &reply, VrayProjectInfo *record);
    static void addToRecord(const SceneParserReply &reply, SceneProjectInfo *record);

public slots:
    // Ends the tool of a check or change run under way (the progress dialog's Cancel).
    void cancel();

private:
    ProcessRunner::Result runTool(const QStringList &arguments);
    void criticalBox(QWidget *parent, const char *text) const;

    Family m_family;
    PeskSettings *m_settings;
    int m_timeLimitMs;
    QPointer<ProcessRunner> m_running;
};

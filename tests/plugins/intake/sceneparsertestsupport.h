#pragma once

// Shared by the parser-tool import tests (header only): the stand-in tool under the six
// tool names, and sample scenes from the project's script.

#include "intaketestsupport.h"
#include "sceneparsertool.h"

#include <QProcess>

// The stand-in scene-parser tool, copied under every tool name into the plug-in folder
// of the settings (<plug-ins>/arnold/assprobe …). Every call's words go to one log.
struct StandinParserTools
{
    StandinParserTools(PeskSettings &settings, const TestAppFolder &folder)
        : settings(settings)
        , logPath(folder.filePath(QStringLiteral("sceneparser-calls.log")))
    {
        settings.pluginDir = folder.filePath(QStringLiteral("plugins"));
        qputenv("PESK_SCENEPARSER_LOG", logPath.toUtf8());
        qunsetenv("PESK_SCENEPARSER_FAULT");
    }
    ~StandinParserTools()
    {
        qunsetenv("PESK_SCENEPARSER_LOG");
        qunsetenv("PESK_SCENEPARSER_FAULT");
    }

    static QList<SceneParserTool::Family> families()
    {
        return {SceneParserTool::MentalRay, SceneParserTool::Vray,   SceneParserTool::Arnold,
                SceneParserTool::RenderMan, SceneParserTool::Octane, SceneParserTool::KeyShot};
    }
    QString toolPath(SceneParserTool::Family family) const { return SceneParserTool(family, &settings).toolPath(); }

    bool install(SceneParserTool::Family family) const
    {
        const QString path = toolPath(family);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        return QFile::copy(QStringLiteral(PESK_STANDIN_SCENEPARSER), path);
    }
    bool installAll() const
    {
        for (SceneParserTool::Family family : families())
            if (!install(family))
                return false;
        return true;
    }
    // "<check|change>:<crash|hang|error>" for the next runs, empty for none.
    static void setFault(const QString &fault)
    {
        if (fault.isEmpty())
            qunsetenv("PESK_SCENEPARSER_FAULT");
        else
            qputenv("PESK_SCENEPARSER_FAULT", fault.toUtf8());
    }
    // The words of each call; the access word shows as "<word>" or "<wrong word>".
    QList<QStringList> calls() const { return loggedCalls(logPath); }
    void clearCalls() const { QFile::remove(logPath); }

    PeskSettings &settings;
    QString logPath;
};

// A scene in the stand-in's form for the family, made by scripts/make-sample-scene.
struct SampleSceneSpec
{
    QStringList textures;
    QStringList includes;
    QString output; // none when null
    bool binary = false;
    // mental ray only
    int renders = 1;
    QStringList links;
    QString minVersion; // none when null
};

inline QString familyScriptName(SceneParserTool::Family family)
{
    switch (family) {
    case SceneParserTool::MentalRay:
        return QStringLiteral("mentalray");
    case SceneParserTool::Vray:
        return QStringLiteral("vray");
    case SceneParserTool::Arnold:
        return QStringLiteral("arnold");
    case SceneParserTool::RenderMan:
        return QStringLiteral("renderman");
    case SceneParserTool::Octane:
        return QStringLiteral("octane");
    case SceneParserTool::KeyShot:
        return QStringLiteral("keyshot");
    }
    return QString();
}

inline bool makeSampleScene(SceneParserTool::Family family, const QString &path, const SampleSceneSpec &spec)
{
    QStringList arguments{QStringLiteral(PESK_SOURCE_DIR "/scripts/make-sample-scene"), familyScriptName(family), path};
    for (const QString &texture : spec.textures)
        arguments << QStringLiteral("--texture") << texture;
    for (const QString &include : spec.includes)
        arguments << QStringLiteral("--include") << include;
    if (!spec.output.isNull())
        arguments << QStringLiteral("--output") << spec.output;
    if (spec.binary)
        arguments << QStringLiteral("--binary");
    arguments << QStringLiteral("--render") << QString::number(spec.renders);
    for (const QString &link : spec.links)
        arguments << QStringLiteral("--link") << link;
    if (!spec.minVersion.isNull())
        arguments << QStringLiteral("--minversion") << spec.minVersion;
    // Debian's own Python: the one first on PATH may be another.
    QProcess script;
    script.start(QStringLiteral("/usr/bin/python3"), arguments);
    return script.waitForFinished(30000) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}

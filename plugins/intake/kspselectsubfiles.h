#pragma once

#include "kspprojectinfo.h"
#include "scenesubfilespageof.h"

// The KeyShot files and search paths page.
class KspSelectSubfiles : public SceneSubfilesPageOf<KspProjectInfo>
{
    Q_OBJECT
public:
    explicit KspSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneSubfilesPageOf<KspProjectInfo>(settings, "KspSelectSubfiles", SceneParserTool::KeyShot, QStringLiteral("keyshotpaths"), 25, parent)
    {
    }

    // Checks one scene file with the tool; its results go to the record when it passes.
    bool validateKspFile(const QString &file) { return validateFile(file); }
};

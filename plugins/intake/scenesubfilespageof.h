#pragma once

#include "sceneprojectinfo.h"
#include "scenesubfilespage.h"

// The files-and-search-paths page of Arnold, RenderMan, Octane and KeyShot, bound to the
// family's record, which the wizard sets right after construction and owns.
template<class Record>
class SceneSubfilesPageOf : public SceneSubfilesPage
{
public:
    using SceneSubfilesPage::SceneSubfilesPage;

    Record *projectInfo = nullptr;

protected:
    QStringList sceneFiles() const override { return projectInfo->sceneFiles; }
    void clearResults() override
    {
        projectInfo->foundFiles.clear();
        projectInfo->enabledFiles.clear();
    }
    void addEnabledFile(const QString &file) override { projectInfo->enabledFiles << file; }
    bool validateFile(const QString &file) override
    {
        SceneParserReply reply;
        if (!runCheck(file, &reply))
            return false;
        SceneParserTool::addToRecord(reply, static_cast<SceneProjectInfo *>(projectInfo));
        return true;
    }
};

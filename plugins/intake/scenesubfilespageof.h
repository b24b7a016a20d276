/*
 * Implements the page's hooks on the lists of a record chosen at compile time, so one template
 * serves several renderers. A reply is merged into the record only after runCheck() succeeds, and
 * a failed check adds nothing.
 */
#pragma once

#include "miprojectinfo.h"
#include "sceneprojectinfo.h"
#include "scenesubfilespage.h"
#include "vrayprojectinfo.h"

#include <type_traits>

// A files-and-search-paths page bound to its family's record, which the wizard sets
// right after construction and owns.
template<class Record>
class SceneSubfilesPageOf : public SceneSubfilesPage
{
public:
    using SceneSubfilesPage::SceneSubfilesPage;

    // Must be set before the page is entered: the methods below use it without a null check.
    Record *projectInfo = nullptr;

protected:
    QStringList sceneFiles() const override { return projectInfo->sceneFiles; }
    void clearResults() override
    {
        projectInfo->foundFiles.clear();
        projectInfo->enabledFiles.clear();
        // The branch is discarded at compile time for other records, so they need no frameCounts
        // member.
        if constexpr (std::is_same_v<Record, MiProjectInfo>)
            projectInfo->frameCounts.clear();
    }
    void addEnabledFile(const QString &file) override { projectInfo->enabledFiles << file; }
    bool validateFile(const QString &file) override
    {
        SceneParserReply reply;
        if (!runCheck(file, &reply))
            return false;
        SceneParserTool::addToRecord(reply, projectInfo);
        return true;
    }
};

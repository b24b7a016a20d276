#pragma once

#include "scenefilepage.h"

// A scene file page bound to its family's record, which the wizard sets right after
// construction and owns.
template<class Record>
class SceneFilePageOf : public SceneFilePage
{
public:
    using SceneFilePage::SceneFilePage;

    Record *projectInfo = nullptr;

protected:
    RecordFields recordFields() override
    {
        return {&projectInfo->projectName, &projectInfo->sceneFiles, &projectInfo->foundFiles};
    }
};

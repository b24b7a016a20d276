#pragma once

#include "basicimportpage.h"
#include "ribprojectinfo.h"

// The RenderMan referenced files and search paths page. Its form and checks come with its import.
class RibSelectSubfiles : public BasicImportPage
{
    Q_OBJECT
public:
    explicit RibSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("RibSelectSubfiles"), 19,
                          {},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    RibProjectInfo *projectInfo = nullptr;
};

#pragma once

#include "basicimportpage.h"
#include "maxwellprojectinfo.h"

// Last page of the Maxwell sequence import (page 3). Its form and the sequence job come
// with their own change.
class MxwSequenceSettings : public BasicImportPage
{
    Q_OBJECT
public:
    explicit MxwSequenceSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("MxwSequenceSettings"), -1, {}, parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    MaxwellProjectInfo *projectInfo = nullptr;
};

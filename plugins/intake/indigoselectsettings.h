#pragma once

#include "basicimportpage.h"

// Last page of the Indigo single-scene import (page 8). It shares no record: it reads
// the field "indigoPath". Its form and the job come with their own change.
class IndigoSelectSettings : public BasicImportPage
{
    Q_OBJECT
public:
    explicit IndigoSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("IndigoSelectSettings"), -1, {}, parent)
    {
    }
};

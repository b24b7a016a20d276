#pragma once

#include "basicimportpage.h"
#include "maxwellprojectinfo.h"

// First page of both Maxwell imports (page 1): the scene, in sequence mode the first
// frame of a series. Hands on the field "mxwPath" and the filled record. The file
// chooser, the probe run and the sequence checks come with their own change.
class MxwSelectFile : public BasicImportPage
{
    Q_OBJECT
public:
    MxwSelectFile(PeskSettings *settings, bool sequenceMode, QWidget *parent = nullptr);

    // The camera page (4) for a single scene, also for a sequence file the user chose to
    // import as one; else the sequence settings page (3).
    int nextId() const override;
    bool isSequenceMode() const { return sequenceMode; }

    // Set by the wizard right after construction; owned by the wizard.
    MaxwellProjectInfo *projectInfo = nullptr;

private:
    const bool sequenceMode;
    bool importAsSingleFrame = false;
    int digitCount = 4;
};

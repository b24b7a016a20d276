#include "mxwselectfile.h"

MxwSelectFile::MxwSelectFile(PeskSettings *settings, bool sequenceMode, QWidget *parent)
    : BasicImportPage(settings, QStringLiteral("MxwSelectFile"), 4,
                      {{QStringLiteral("mxwPath*"), QStringLiteral("mxwPath"), {}}}, parent)
    , sequenceMode(sequenceMode)
{
    setTitle(QStringLiteral("Select the project file"));
}

int MxwSelectFile::nextId() const
{
    return sequenceMode && !importAsSingleFrame ? 3 : 4;
}

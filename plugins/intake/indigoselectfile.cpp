#include "indigoselectfile.h"

IndigoSelectFile::IndigoSelectFile(PeskSettings *settings, bool sequenceMode, QWidget *parent)
    : BasicImportPage(settings, QStringLiteral("IndigoSelectFile"), 8,
                      {{QStringLiteral("indigoPath*"), QStringLiteral("indigoPath"), {}}}, parent)
    , sequenceMode(sequenceMode)
{
    setTitle(QStringLiteral("Select the project file"));
}

int IndigoSelectFile::nextId() const
{
    return sequenceMode ? 7 : 8;
}

#include "cfgreader.h"

CfgReader::CfgReader(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
}

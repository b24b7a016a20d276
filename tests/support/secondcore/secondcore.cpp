// A second copy of the client core inside a test process, as every plug-in links its
// own: code here runs this library's copy of PeskSettings, with its own log writer,
// on a settings object made by the test's copy (the plug-ins share one the same way).
#include "base/logfilewriter.h"
#include "pesksettings.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT void peskSecondCoreSave(PeskSettings *settings)
{
    settings->saveToIni();
}

extern "C" Q_DECL_EXPORT void peskSecondCoreLog(PeskSettings *settings, const char *message, int level)
{
    settings->writeToLog(QString::fromUtf8(message), level);
}

extern "C" Q_DECL_EXPORT void peskSecondCoreSetLogBound(qint64 bytes)
{
    LogFileWriter::setRotationBound(bytes);
}

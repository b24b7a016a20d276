#include "debugoutput.h"

namespace DebugOutput {

const QLoggingCategory &category()
{
    return *QLoggingCategory::defaultCategory();
}

void switchOff()
{
    // A rule rather than setEnabled(): rules are applied again whenever Qt
    // re-evaluates its categories, so the switch cannot be undone behind our back.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

} // namespace DebugOutput

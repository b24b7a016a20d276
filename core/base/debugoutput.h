#pragma once

#include <QLoggingCategory>

// The client's debug output ("--debug"). Qt's default logging category is one per
// process, shared by every copy of the core in the plug-ins, so a debug line written
// with qCDebug(DebugOutput::category) is built only while debug output is kept.
namespace DebugOutput {

const QLoggingCategory &category();

// Without "--debug": debug lines are dropped before they are built.
void switchOff();

} // namespace DebugOutput

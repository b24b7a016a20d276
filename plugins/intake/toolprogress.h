#pragma once

#include "processrunner.h"

class QWidget;

// Runs a program in a local event loop behind a busy progress dialog (window-modal
// over `parent`, application-modal without one) whose Cancel ends it: a long run
// never leaves a frozen window without a way out.
ProcessRunner::Result runWithProgress(ProcessRunner &runner, QWidget *parent, const QString &label, const QString &cancelText,
                                      const QString &objectName, const QString &program,
                                      const QStringList &arguments, int startLimitMs = -1);

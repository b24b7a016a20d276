/*
 * Shows a progress dialog while a nested event loop runs the program, then returns the runner's
 * result.
 */
#include "toolprogress.h"

#include <QProgressDialog>

ProcessRunner::Result runWithProgress(ProcessRunner &runner, QWidget *parent, const QString &label, const QString &cancelText,
                                      const QString &objectName, const QString &program,
                                      const QStringList &arguments, int startLimitMs)
{
    // Minimum and maximum both 0 give a moving busy bar, since no progress is known.
    QProgressDialog progress(label, cancelText, 0, 0, parent);
    progress.setObjectName(objectName);
    progress.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    // Connected before the run starts, because runInEventLoop() returns only afterwards.
    QObject::connect(&progress, &QProgressDialog::canceled, &runner, &ProcessRunner::cancel);
    progress.show();
    const ProcessRunner::Result result = runner.runInEventLoop(program, arguments, startLimitMs);
    progress.hide();
    return result;
}

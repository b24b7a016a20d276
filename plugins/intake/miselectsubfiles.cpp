#include "miselectsubfiles.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <algorithm>

bool MiSelectSubfiles::passAccepted()
{
    // Several files make one frame each: a file with more render statements would
    // render only its first.
    const QList<int> &counts = projectInfo->frameCounts;
    if (counts.size() < 2 || std::none_of(counts.begin(), counts.end(), [](int count) { return count >= 2; }))
        return true;
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QCoreApplication::translate("MiSelectSubfiles",
                                                      "Only one render statement per .mi file is allowed if you send "
                                                      "multiple files at once!\nSend only this file alone"),
                          QMessageBox::Ok);
    return false;
}

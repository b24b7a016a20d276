#pragma once

#include <QList>
#include <QPair>

class JobFolderWriter;
class PeskSettings;
class QString;
class QWidget;

// A failed check of an import page: a modal critical box titled "Error" (never
// translated) with one OK button over the page.
void showImportError(QWidget *page, const QString &text);

// The end of every last page's Finish: a job that could not be written is reported
// with "Could not create Project" (false, the page stays); a written one is announced
// with the refresh marker (true, the wizard closes).
bool concludeImport(QWidget *page, PeskSettings *settings, bool jobWritten);

// The box for textures the check could not find: main text "Error", the list as its
// informative text, Retry, Ignore and Cancel; no parent window. The button pressed
// (anything but Retry and Ignore counts as Cancel).
int askAboutMissingTextures(const QString &text);

// Before anything is written: a copy (source, name in tex) that would replace a file
// another job still lists with other bytes is shown with that job's name; true when
// the import must stop.
bool refuseHeldCopies(QWidget *page, const JobFolderWriter &writer, const QList<QPair<QString, QString>> &copies);

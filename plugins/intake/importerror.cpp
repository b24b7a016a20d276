#include "importerror.h"

#include "jobfolderwriter.h"

#include <QMessageBox>
#include <QString>

void showImportError(QWidget *page, const QString &text)
{
    QMessageBox::critical(page, QStringLiteral("Error"), text, QMessageBox::Ok);
}

bool concludeImport(QWidget *page, PeskSettings *settings, bool jobWritten)
{
    if (!jobWritten) {
        showImportError(page, QStringLiteral("Could not create Project"));
        return false;
    }
    JobFolderWriter::announceJob(settings);
    return true;
}

int askAboutMissingTextures(const QString &text)
{
    QMessageBox box;
    box.setText(QStringLiteral("Error"));
    box.setInformativeText(text);
    box.setStandardButtons(QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel);
    return box.exec();
}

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

bool refuseHeldCopies(QWidget *page, const JobFolderWriter &writer, const QList<QPair<QString, QString>> &copies)
{
    for (const auto &copy : copies) {
        const QString job = writer.jobHoldingOtherBytes(copy.first, copy.second);
        if (!job.isEmpty()) {
            showImportError(page, JobFolderWriter::heldCopyMessage(copy.second, job));
            return true;
        }
    }
    return false;
}

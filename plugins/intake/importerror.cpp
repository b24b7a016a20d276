#include "importerror.h"

#include <QMessageBox>
#include <QString>

void showImportError(QWidget *page, const QString &text)
{
    QMessageBox::critical(page, QStringLiteral("Error"), text, QMessageBox::Ok);
}

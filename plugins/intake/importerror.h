#pragma once

class QString;
class QWidget;

// A failed check of an import page: a modal critical box titled "Error" (never
// translated) with one OK button over the page.
void showImportError(QWidget *page, const QString &text);

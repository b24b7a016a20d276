#pragma once

#include "apptype.h"

#include <QDialog>
#include <QString>

namespace Ui {
class SelectAppDialog;
}

// The manual host choice: the user picks a host application or renderer; for a host
// the dialog asks for the folder (or file) the plug-in belongs in, for a renderer
// nothing (its plug-in is downloaded). The result goes out as appNameLocation.
class SelectAppDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SelectAppDialog(QWidget *parent = nullptr);
    ~SelectAppDialog() override;

    // For the tests: what the current entry set.
    QString startFolder() const { return m_startFolder; }
    QString hint() const;

public slots:
    void on_comboBox_currentTextChanged(QString text);
    void on_pushButtonOK_clicked();
    void on_pushButtonCancel_clicked();

signals:
    void appNameLocation(AppType type, QString location);

private:
    Ui::SelectAppDialog *ui;
    QString key;
    QString chooserWord;
    QString location;
    QString m_startFolder;
    AppType type = App3dsMax;
};

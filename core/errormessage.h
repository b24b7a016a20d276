#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QPushButton;

// The question whether a downloaded file that already exists with another size is
// overwritten. show() opens a non-blocking box (object name "overwriteQuestion") with
// four buttons; a click is reported through confirmOverwriteSignal and ends the box
// and this object. Deleting this object (with its parent job) removes an open box.
class ErrorMessage : public QObject
{
    Q_OBJECT
public:
    ErrorMessage(QString title, QString text, bool, bool, bool, bool, QObject *parent = nullptr);
    ~ErrorMessage() override;

    void show();
    QMessageBox *messageBox() const { return m_box; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }

signals:
    void confirmOverwriteSignal(bool overwrite, bool All, bool ignore);

public slots:
    void buttonClickedSlot(QAbstractButton *button);

private:
    QString m_title;
    QString m_text;
    QPointer<QMessageBox> m_box;
    QPushButton *m_overwriteOne = nullptr;
    QPushButton *m_overwriteAll = nullptr;
    QPushButton *m_skipOne = nullptr;
    QPushButton *m_skipAll = nullptr;
};

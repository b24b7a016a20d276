/*
 * Shows a non-modal box with four buttons and turns the click into two flags, overwrite and all.
 * show() returns at once, and the answer arrives later through confirmOverwriteSignal. After an
 * answer both the box and this object are deleted from the event loop.
 */
#include "errormessage.h"

#include <QDebug>
#include <QMessageBox>
#include <QPushButton>

// The four unnamed flags are accepted but have no effect.
ErrorMessage::ErrorMessage(QString title, QString text, bool, bool, bool, bool, QObject *parent)
    : QObject(parent)
    , m_title(title)
    , m_text(text)
{
}

ErrorMessage::~ErrorMessage()
{
    // Deferred: the box may be in the middle of delivering its click.
    if (m_box)
        m_box->deleteLater();
}

void ErrorMessage::show()
{
    // A second call while the box exists leaves it as it is, so the question is not asked twice.
    if (m_box)
        return;
    m_box = new QMessageBox();
    m_box->setObjectName(QStringLiteral("overwriteQuestion"));
    m_box->setWindowModality(Qt::NonModal);
    m_box->setWindowTitle(m_title);
    // The text names a file from the server.
    m_box->setTextFormat(Qt::PlainText);
    m_box->setText(m_text);
    m_overwriteOne = m_box->addButton(tr("Overwrite One"), QMessageBox::ActionRole);
    m_overwriteAll = m_box->addButton(tr("Overwrite All"), QMessageBox::ActionRole);
    m_skipOne = m_box->addButton(tr("Skip One"), QMessageBox::ActionRole);
    m_skipAll = m_box->addButton(tr("Skip All"), QMessageBox::ActionRole);
    connect(m_box.data(), &QMessageBox::buttonClicked, this, &ErrorMessage::buttonClickedSlot);
    qDebug() << "28 showMessage();";
    m_box->show();
}

void ErrorMessage::buttonClickedSlot(QAbstractButton *button)
{
    if (!button)
        return;
    qDebug() << "button pushed: " << button->text();
    bool overwrite = false;
    bool all = false;
    if (button == m_overwriteOne) {
        overwrite = true;
    } else if (button == m_overwriteAll) {
        overwrite = true;
        all = true;
    } else if (button == m_skipAll) {
        all = true;
    } else if (button != m_skipOne) {
        // Any other button is no answer: the box and this object stay. Skip One passes through
        // with both flags false.
        return;
    }
    if (m_box)
        m_box->deleteLater();
    // Cleared so that the destructor does not handle the box again.
    m_box.clear();
    deleteLater();
    // Sent last, when the box is already let go. The deferred deletion keeps this object alive
    // while directly connected slots run.
    emit confirmOverwriteSignal(overwrite, all, false);
}

#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QTimer>

// Answers the modal message boxes that the code under test runs, by button text, and
// records what each box showed. A box with no scripted answer left gets the first
// fallback button it has (or its first button) and is recorded all the same, so a
// stray box never blocks a test.
class BoxAnswerer : public QObject
{
public:
    struct Box
    {
        QString objectName;
        QString text;
        QString informativeText;
        QString details; // the plain text of a text field in the box
        QStringList buttons;
        QString answer;
        bool modal = false;
    };

    explicit BoxAnswerer(const QStringList &answers = QStringList(),
                         const QStringList &fallbacks = {QStringLiteral("Retry with admin privileges"),
                                                         QStringLiteral("Cancel"), QStringLiteral("Ignore")})
        : answers(answers)
        , fallbacks(fallbacks)
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::look);
        m_timer.start(10);
    }

    QStringList answers;
    QStringList fallbacks;
    QList<Box> boxes;

    // For a test that answers boxes itself.
    void stop() { m_timer.stop(); }

    // The texts of the boxes answered so far.
    QStringList texts() const
    {
        QStringList t;
        for (const Box &b : boxes)
            t << b.text;
        return t;
    }

private:
    static QString plain(QString text) { return text.remove(QLatin1Char('&')); }

    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        Box seen;
        seen.objectName = box->objectName();
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.modal = box->isModal();
        if (auto *field = box->findChild<QTextEdit *>())
            seen.details = field->toPlainText();
        QAbstractButton *chosen = nullptr;
        const QString wanted = answers.isEmpty() ? QString() : answers.takeFirst();
        for (QAbstractButton *b : box->buttons()) {
            seen.buttons << plain(b->text());
            if (!chosen && !wanted.isEmpty() && plain(b->text()) == wanted)
                chosen = b;
        }
        for (const QString &fallback : qAsConst(fallbacks)) {
            for (QAbstractButton *b : box->buttons()) {
                if (!chosen && plain(b->text()) == fallback)
                    chosen = b;
            }
        }
        if (!chosen && !box->buttons().isEmpty())
            chosen = box->buttons().first();
        seen.answer = chosen ? plain(chosen->text()) : QString();
        boxes << seen;
        if (chosen)
            chosen->click();
    }

    QTimer m_timer;
};

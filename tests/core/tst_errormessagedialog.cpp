// The error window's form and buttons, and the overwrite question's four answers.

#include <QtTest>

#include "testwindows.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>

#include "errormessage.h"
#include "errormessagedialog.h"

// Two classes are tested. ErrorMessageDialog is a window that reports its buttons through signals
// and leaves the work to whoever is connected, so the tests put spies on those signals.
// ErrorMessage asks the overwrite question in a QMessageBox that it opens without blocking, and
// gives the answer in confirmOverwriteSignal. Objects that free themselves are created with new
// and watched through a QPointer; the others live on the stack.
class TestErrorMessageDialog : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void form_data();
    void form();
    void buttons_data();
    void buttons();
    void hiddenLogButton();
    void serverTextsStayPlain();
    void orphanFreesItselfWhenHidden();

    void overwriteAnswers_data();
    void overwriteAnswers();
    void deletingTheQuestionRemovesTheBox();
};

// Closes what a failed check left open, so one row's windows do not reach the next.
void TestErrorMessageDialog::cleanup()
{
    closeTopLevelWindows();
}

// The two flags take opposite values in the rows, so each is seen both on and off.
void TestErrorMessageDialog::form_data()
{
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("hideLog");
    QTest::newRow("retry, log box") << true << false;
    QTest::newRow("no retry, logs sent") << false << true;
}

void TestErrorMessageDialog::form()
{
    QFETCH(bool, retry);
    QFETCH(bool, hideLog);
    ErrorMessageDialog dialog("Upload Error", "line 1\nline 2", "https://portal.test/t?subPreset=x", retry, nullptr,
                              hideLog);
    // Must come before the visibility checks, because isVisible() is false for every child of a
    // window that is not shown.
    dialog.show();
    QCOMPARE(dialog.objectName(), QStringLiteral("ErrorMessageDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Upload Error"));
    QCOMPARE(dialog.findChild<QLabel *>("labelTitle")->text(), QStringLiteral("Upload Error"));
    QCOMPARE(dialog.findChild<QTextBrowser *>("textMessage")->toPlainText(), QStringLiteral("line 1\nline 2"));
    QCOMPARE(dialog.findChild<QPushButton *>("pushButtonRetry")->isVisible(), retry);
    // This button stays hidden whatever hideLog says; the check box offers the logs instead.
    QVERIFY(!dialog.findChild<QPushButton *>("pushButtonLogFiles")->isVisible());
    QVERIFY(dialog.findChild<QPushButton *>("pushButtonClose")->isVisible());
    QVERIFY(dialog.findChild<QPushButton *>("pushButtonNetwork")->isVisible());
    QVERIFY(dialog.findChild<QPushButton *>("pushButtonTicket")->isVisible());
    QCheckBox *box = dialog.findChild<QCheckBox *>("checkboxLogFiles");
    QCOMPARE(box->isVisible(), !hideLog);
    // The box starts ticked when it is offered, so logs go along with a ticket unless the user
    // clears it.
    QCOMPARE(box->isChecked(), !hideLog);
    // Qt 5 gives dialogs a "?" title bar button on Windows by default, so the flag has to be
    // removed explicitly.
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
}

// Retry and Close hide the window, while Network and Ticket leave it open so that the user can
// still retry afterwards.
void TestErrorMessageDialog::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("logBoxChecked");
    QTest::addColumn<QList<int>>("counts"); // retry, network, link, logs
    QTest::addColumn<bool>("hidden");
    QTest::newRow("retry") << "pushButtonRetry" << true << QList<int>{1, 0, 0, 0} << true;
    QTest::newRow("close") << "pushButtonClose" << true << QList<int>{0, 0, 0, 0} << true;
    QTest::newRow("network") << "pushButtonNetwork" << true << QList<int>{0, 1, 0, 0} << false;
    // One click gives two signals here, the link and the log upload. With the box cleared, only
    // the link remains.
    QTest::newRow("ticket with logs") << "pushButtonTicket" << true << QList<int>{0, 0, 1, 1} << false;
    QTest::newRow("ticket without logs") << "pushButtonTicket" << false << QList<int>{0, 0, 1, 0} << false;
}

void TestErrorMessageDialog::buttons()
{
    QFETCH(QString, button);
    QFETCH(bool, logBoxChecked);
    QFETCH(QList<int>, counts);
    QFETCH(bool, hidden);
    // The escaped "%26" must arrive unchanged. Decoded to "&", it would end the subPreset value at
    // "a" and start a new parameter.
    const QString url = "https://portal.test/t?subPreset=a%26b";
    ErrorMessageDialog dialog("Title", "Message", url, true, nullptr, false);
    dialog.show();
    // The box is set before the click, since its state decides whether the log signal goes out.
    dialog.findChild<QCheckBox *>("checkboxLogFiles")->setChecked(logBoxChecked);
    QSignalSpy retry(&dialog, &ErrorMessageDialog::RetrySignal);
    QSignalSpy network(&dialog, &ErrorMessageDialog::OpenNetworkSettingsSignal);
    QSignalSpy link(&dialog, &ErrorMessageDialog::openLinkWithTokenSignal);
    QSignalSpy logs(&dialog, &ErrorMessageDialog::uploadLogFilesSignal);
    dialog.findChild<QPushButton *>(button)->click();
    // The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE((QList<int>{retry.count(), network.count(), link.count(), logs.count()}), counts);
    // Only the ticket rows have a recorded link; reading at(0) from an empty spy would be out of
    // range.
    if (link.count())
        QCOMPARE(link.at(0).at(0).toString(), url);
    QCOMPARE(!dialog.isVisible(), hidden);
}

// Job names and server error texts are shown as they are: markup in them is text,
// never a link or formatting.
void TestErrorMessageDialog::serverTextsStayPlain()
{
    const QString name = QStringLiteral("<b>shot</b><img src=x>");
    const QString message = QStringLiteral("<a href=\"https://evil.test/\">Click to fix</a><h1>big</h1>");
    ErrorMessageDialog dialog(name, message, QString(), false, nullptr, false);
    dialog.show();
    auto *title = dialog.findChild<QLabel *>("labelTitle");
    // text() returns the raw string in any format, so the format is checked as well. With Qt's
    // automatic detection this name would be drawn as markup.
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(title->text(), name);
    // Since the text is plain, the bold title has to come from the font, not from tags.
    QVERIFY(title->font().bold());
    auto *text = dialog.findChild<QTextBrowser *>("textMessage");
    QCOMPARE(text->toPlainText(), message);
    // Markup kept as text is escaped in the HTML output, as "&lt;a", so a literal "<a " would mean
    // that a real link was created.
    QVERIFY(!text->document()->toHtml().contains(QLatin1String("<a ")));

    QPointer<ErrorMessage> question = new ErrorMessage("Overwrite File? (Job: a)", message, false, false, false,
                                                       false);
    question->show();
    QCOMPARE(question->messageBox()->textFormat(), Qt::PlainText);
    QCOMPARE(question->messageBox()->text(), message);
    // No answer was clicked that would free the question, so the test deletes it.
    delete question;
}

// click() works on an invisible button as long as it is enabled, so the button's behaviour can be
// tested although the form does not show it. It is disabled after the first use, so a second click
// cannot send the logs again.
void TestErrorMessageDialog::hiddenLogButton()
{
    ErrorMessageDialog dialog("Title", "Message", QString(), false, nullptr, false);
    QSignalSpy logs(&dialog, &ErrorMessageDialog::uploadLogFilesSignal);
    QPushButton *button = dialog.findChild<QPushButton *>("pushButtonLogFiles");
    button->click();
    QCOMPARE(logs.count(), 1);
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Log Files Sent"));
}

// By default the window outlives being closed and can be shown again. Only after
// setDeleteWhenHidden(true) does the next hide free it, which suits a window without a parent or
// other owner.
void TestErrorMessageDialog::orphanFreesItselfWhenHidden()
{
    QPointer<ErrorMessageDialog> dialog = new ErrorMessageDialog("T", "M", QString(), true, nullptr, false);
    dialog->show();
    dialog->findChild<QPushButton *>("pushButtonClose")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The deferred deletions have just been carried out, so a surviving pointer proves that none
    // was requested.
    QVERIFY(dialog); // Close only hides
    dialog->show();
    dialog->setDeleteWhenHidden(true);
    dialog->findChild<QPushButton *>("pushButtonClose")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
}

// The answer is split into two values: what to do, and whether it holds for all. "Skip All" is
// therefore false and true.
void TestErrorMessageDialog::overwriteAnswers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("all");
    QTest::newRow("overwrite one") << "Overwrite One" << true << false;
    QTest::newRow("overwrite all") << "Overwrite All" << true << true;
    QTest::newRow("skip one") << "Skip One" << false << false;
    QTest::newRow("skip all") << "Skip All" << false << true;
}

void TestErrorMessageDialog::overwriteAnswers()
{
    QFETCH(QString, button);
    QFETCH(bool, overwrite);
    QFETCH(bool, all);
    QPointer<ErrorMessage> question = new ErrorMessage("Overwrite File? (Job: a)", "f\ntext", false, false, false,
                                                       false);
    QSignalSpy spy(question.data(), &ErrorMessage::confirmOverwriteSignal);
    question->show(); // returns at once
    // The box is fetched after show() and can be gone once an answer is given, hence the QPointer.
    QPointer<QMessageBox> box = question->messageBox();
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->objectName(), QStringLiteral("overwriteQuestion"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Overwrite File? (Job: a)"));
    QCOMPARE(box->text(), QStringLiteral("f\ntext"));
    QStringList texts;
    for (QAbstractButton *b : box->buttons())
        texts << b->text();
    // The order counts too: this comparison fails if the buttons are rearranged.
    QCOMPARE(texts, (QStringList{"Overwrite One", "Overwrite All", "Skip One", "Skip All"}));

    // The loop goes on reading button texts after the click. That works because the box is freed
    // only later, when the posted events are sent below.
    for (QAbstractButton *b : box->buttons()) {
        if (b->text() == button)
            b->click();
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), overwrite);
    QCOMPARE(spy.at(0).at(1).toBool(), all);
    // The third value is false for all four answers.
    QCOMPARE(spy.at(0).at(2).toBool(), false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box.isNull());
    // An answer frees the question as well as its box, so callers must not keep a plain pointer to
    // it.
    QVERIFY(question.isNull());
}

// Covers an owner that goes away before the user answers: the open box must not stay behind
// without its question. Sending the deferred events accepts both an immediate and a later deletion
// of the box.
void TestErrorMessageDialog::deletingTheQuestionRemovesTheBox()
{
    auto *question = new ErrorMessage("T", "text", false, false, false, false);
    question->show();
    QPointer<QMessageBox> box = question->messageBox();
    QVERIFY(box);
    delete question;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box.isNull());
}

// The widgets need the QApplication that this macro creates.
QTEST_MAIN(TestErrorMessageDialog)
#include "tst_errormessagedialog.moc"

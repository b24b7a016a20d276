// The auto-updater's questions in German: the retry dialog and the installer prompt
// come up in the built translation, and the German buttons still do what they did.
#include <QtTest>

#include "germantranslation.h"
#include "updaterfixture.h"

#include <QSignalSpy>

// Drives an AutoUpdater through its two questions and compares each message box, as the fixture's
// BoxAnswerer recorded it, with the German wording. A test makes the translation before the
// fixture, scripts the button to press by its German label, then calls the updater directly. It
// expects exactly one box, and then checks what the answer set off: a download signal, or an
// address handed to the recorded browser.
class TestUpdaterLanguage : public QObject
{
    Q_OBJECT
private slots:
    void retryDialog();
    void installerPrompt_data();
    void installerPrompt();
};

void TestUpdaterLanguage::retryDialog()
{
    GermanTranslation german;
    QVERIFY(german.loaded);
    UpdaterFixture f;
    f.boxes.answers = QStringList{QStringLiteral("Wiederholen")};
    QSignalSpy downloads(&f.updater, &AutoUpdater::downloadUpdateFilesSignal);
    f.updater.updateFilesToDownload = QStringList{QStringLiteral("VaneLink18.zip:777")};
    // Starting at 11 makes the 1 compared below proof of a restarted count; one more step would
    // give 12.
    f.updater.retryCount = 11;
    f.updater.downloadPlugins();

    QCOMPARE(f.boxes.boxes.size(), 1);
    const BoxAnswerer::Box &box = f.boxes.boxes.first();
    QCOMPARE(box.objectName, QStringLiteral("updateRetryDialog"));
    QCOMPARE(box.text, QStringLiteral("Die Update-Dateien können nicht heruntergeladen werden.\nErneut versuchen?"));
    // Qt's own Abort button is not ours to translate; the platform orders the buttons.
    QStringList buttons = box.buttons;
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Abort", "Netzwerkeinstellungen öffnen", "Support-Ticket erstellen", "Wiederholen"}));
    // "Retry" starts counting again, then the download goes out.
    QCOMPARE(box.answer, QStringLiteral("Wiederholen"));
    QCOMPARE(f.updater.retryCount, 1);
    QCOMPARE(downloads.count(), 1);
}

void TestUpdaterLanguage::installerPrompt_data()
{
    QTest::addColumn<qint64>("deadlineOffset"); // from now
    QTest::addColumn<QString>("text");
    // Only the deadline differs between the rows: 1000 ms ahead of the pinned clock, or 1 ms
    // behind it, which adds the sentence about the mandatory update.
    QTest::newRow("before the deadline") << qint64(1000) << "Ein Update für QuilmPesk ist verfügbar.";
    QTest::newRow("past the deadline") << qint64(-1)
                                       << "Ein Update für QuilmPesk ist verfügbar.\nDieses Update ist verpflichtend.";
}

void TestUpdaterLanguage::installerPrompt()
{
    QFETCH(qint64, deadlineOffset);
    QFETCH(QString, text);
    GermanTranslation german;
    QVERIFY(german.loaded);
    UpdaterFixture f;
    // A pinned clock keeps an offset of -1 exact however slowly the test runs: the deadline is
    // then 1799999999999.
    const qint64 now = 1800000000000LL;
    f.updater.currentMsecs = [=] { return now; };
    f.settings.quilmPeskVersionSub = 17;
    f.settings.versionInstallerUpdate = 18;
    f.settings.installerUpdateUntil = now + deadlineOffset;
    // The blanks around the button's text stay.
    f.boxes.answers = QStringList{QStringLiteral(" Downloadseite öffnen ")};

    // The object is empty, so the prompt has to come from the settings above, with 18 on offer
    // against 17.
    f.updater.updateDataSlot(QJsonObject());

    QCOMPARE(f.boxes.boxes.size(), 1);
    const BoxAnswerer::Box &box = f.boxes.boxes.first();
    QCOMPARE(box.objectName, QStringLiteral("installerUpdatePrompt"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.informativeText, QStringLiteral("Bitte laden Sie die neue Version mit verbesserter Stabilität und neuen "
                                                 "Funktionen herunter und installieren Sie sie."));
    // Compared as sets, because the order of the buttons is left open.
    QCOMPARE(QSet<QString>(box.buttons.begin(), box.buttons.end()), (QSet<QString>{" Downloadseite öffnen ", "Später"}));
    QCOMPARE(box.answer, QStringLiteral(" Downloadseite öffnen "));
    QCOMPARE(f.browser.urls, (QList<QUrl>{QUrl("https://www.quilmpesk.com/en/lets-go/download?source=qpmac")}));
}

QTEST_MAIN(TestUpdaterLanguage)
#include "tst_updaterlanguage.moc"

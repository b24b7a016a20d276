/*
 * Builds the about page from a PeskSettings object and reads its widgets by object name to check
 * the version line, the licence text and the read-only text view. The licence comes from
 * EULA_QP.html in the folder that TestAppFolder provides, or from the copy under plugins/. Folder,
 * fixtures and settings must therefore be ready before the page is constructed, because the
 * constructor already loads the text and may copy the file.
 */
#include "pesksettings.h"
#include "preferencesabout.h"
#include "prefstestsupport.h"
#include "testappfolder.h"

#include <QLabel>
#include <QTextEdit>
#include <QtTest>

using namespace prefstest;

class TestPreferencesAbout : public QObject
{
    Q_OBJECT

private slots:
    void versionLine();
    void licenceText_data();
    void licenceText();
    void textViewIsReadOnly();
};

void TestPreferencesAbout::versionLine()
{
    TestAppFolder folder;
    PeskSettings s;
    s.quilmPeskVersion = QStringLiteral("1.2.");
    // The stored version ends with its own dot, so "1.2." and 17 join to 1.2.17 and the page adds
    // no separator.
    s.quilmPeskVersionSub = 17;
    PreferencesAbout page(&s);
    QCOMPARE(control<QLabel>(&page, "labelVersion")->text(), QStringLiteral("Version: 1.2.17"));
}

void TestPreferencesAbout::licenceText_data()
{
    QTest::addColumn<QString>("besideProgram"); // fixture under tests/data, or empty
    QTest::addColumn<QString>("inPlugins");
    QTest::addColumn<bool>("use30plugins");
    QTest::addColumn<QString>("expectText");
    QTest::addColumn<bool>("expectCopied");

    const QString twice = QStringLiteral("prefs/eula_twice.html");
    const QString plain = QStringLiteral("prefs/eula_plain.html");
    // Only plugins/ has the file here, so the page must show that copy and also place it beside
    // the program. With use30plugins false, the same fixture yields the 2.0 text in the next row.
    QTest::newRow("first copy from plugins/")
        << QString() << twice << true << "Tessolizer 3.0 plug-ins.\nLicence for generation 3.0 only." << true;
    QTest::newRow("generation 2.0") << twice << QString() << false
                                    << "Tessolizer 2.0 plug-ins.\nLicence for generation 2.0 only." << false;
    QTest::newRow("nothing to replace") << plain << QString() << true
                                        << "Plain licence text, generation 2.0 or 3.0 not named together." << false;
    // The file beside the program wins over the one in plugins/.
    QTest::newRow("never overwritten") << plain << twice << true
                                       << "Plain licence text, generation 2.0 or 3.0 not named together." << false;
    QTest::newRow("missing") << QString() << QString() << true
                             << "licenses.txt cannot be opened, please reinstall application" << false;
}

void TestPreferencesAbout::licenceText()
{
    QFETCH(QString, besideProgram);
    QFETCH(QString, inPlugins);
    QFETCH(bool, use30plugins);
    QFETCH(QString, expectText);
    QFETCH(bool, expectCopied);

    TestAppFolder folder;
    if (!besideProgram.isEmpty())
        QVERIFY(folder.copyFixture(besideProgram, QStringLiteral("EULA_QP.html")));
    if (!inPlugins.isEmpty())
        QVERIFY(folder.copyFixture(inPlugins, QStringLiteral("plugins/EULA_QP.html")));
    // Read before the page exists, since its constructor may create the file. Rows that expect no
    // copy compare against these bytes afterwards.
    const QByteArray before = folder.readFile(QStringLiteral("EULA_QP.html"));
    PeskSettings s;
    s.use30plugins = use30plugins;

    PreferencesAbout page(&s);

    // toPlainText puts a newline between the HTML paragraphs, hence the \n in the expected
    // strings.
    QCOMPARE(control<QTextEdit>(&page, "textEditLicense")->toPlainText().trimmed(), expectText);
    if (expectCopied)
        QCOMPARE(folder.readFile(QStringLiteral("EULA_QP.html")), folder.readFile(QStringLiteral("plugins/EULA_QP.html")));
    else
        QCOMPARE(folder.readFile(QStringLiteral("EULA_QP.html")), before);
}

void TestPreferencesAbout::textViewIsReadOnly()
{
    TestAppFolder folder;
    QVERIFY(folder.copyFixture(QStringLiteral("prefs/eula_twice.html"), QStringLiteral("EULA_QP.html")));
    PeskSettings s;
    PreferencesAbout page(&s);
    auto *view = control<QTextEdit>(&page, "textEditLicense");
    QVERIFY(view->isReadOnly());
    QVERIFY(!view->isUndoRedoEnabled());
    QVERIFY(!view->acceptRichText());
    // Shown as HTML: two paragraphs, no markup in the text.
    QVERIFY(!view->toPlainText().contains(QLatin1String("<p>")));
}

QTEST_MAIN(TestPreferencesAbout)
#include "tst_preferencesabout.moc"

// The rules of Maxwell sequences over folders of empty files: the digit check, the
// base name, the frame search of the scene page and the settings page's variant.
#include <QtTest>

#include "maxwellsequence.h"
#include "testappfolder.h"

namespace {

// Empty files with the given names in a fresh folder; the names of the found frames.
struct SequenceFolder
{
    // A name with a trailing slash becomes a folder, any other name an empty file. That lets a row
    // place a folder called shot_0015.mxs among the frames, which the search must not take for a
    // scene.
    explicit SequenceFolder(const QStringList &names)
    {
        for (const QString &name : names) {
            if (name.endsWith('/'))
                QDir().mkpath(folder.filePath(name));
            else
                folder.writeFile(name, QByteArray());
        }
    }
    // Runs the search from the chosen file and reduces the paths it returns to bare file names, in
    // the order they came. That order is part of the test, because the lists are compared element
    // by element.
    QStringList find(const QString &chosen, int digits, MaxwellSequence::NonNumber rule) const
    {
        QStringList names;
        for (const QString &path : MaxwellSequence::findMaxwellSequenceFiles(folder.filePath(chosen), digits, rule)) {
            // A path that is relative or lies elsewhere replaces the whole result with one
            // message. The comparison in the test then fails and prints the path. QVERIFY cannot
            // stand here, since it returns without a value and this method has to return a list.
            if (!QFileInfo(path).isAbsolute() || QFileInfo(path).absolutePath() != folder.path())
                return {"not in the folder: " + path};
            names << QFileInfo(path).fileName();
        }
        return names;
    }
    TestAppFolder folder;
};

// Both ends are included, so shots(9, 10) gives shot_0009.mxs and shot_0010.mxs. The width is a
// minimum: shorter numbers are filled with zeros, longer ones are not cut. With from greater than
// to the list is empty.
QStringList shots(int from, int to, const QString &prefix = "shot_", int width = 4, const QString &ext = ".mxs")
{
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << prefix + QString("%1").arg(i, width, 10, QLatin1Char('0')) + ext;
    return names;
}

} // namespace

class TestMaxwellSequence : public QObject
{
    Q_OBJECT
private slots:
    void digitCheck_data();
    void digitCheck();
    void baseName_data();
    void baseName();
    void frameNumbers_data();
    void frameNumbers();
    void search_data();
    void search();
};

void TestMaxwellSequence::digitCheck_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("valid");
    QTest::newRow("shot_0001") << "/s/shot_0001.mxs" << 4 << true;
    // Just the last n characters before the extension count. Here that is "003", and the zero in
    // front of it is not looked at.
    QTest::newRow("shot_0003, 3 digits") << "/s/shot_0003.mxs" << 3 << true;
    // The last four characters are "ab12", so the check fails. The next row asks for two digits,
    // sees "12" and passes the same name.
    QTest::newRow("shot_ab12, 4 digits") << "/s/shot_ab12.mxs" << 4 << false;
    QTest::newRow("shot_ab12, 2 digits") << "/s/shot_ab12.mxs" << 2 << true;
    // The name has 6 characters, fewer than the 4 digits plus the 4 characters of ".mxs". A name
    // too short to hold the digit field passes the check instead of failing it.
    QTest::newRow("shorter than n + 4") << "12.mxs" << 4 << true;
    QTest::newRow("nothing before the extension") << ".mxs" << 4 << true;
    // These two are Arabic-Indic digits. QChar::isDigit accepts them, so the check has to compare
    // with 0 to 9 itself.
    QTest::newRow("non-ASCII digit") << "/s/shot_\u0661\u0662.mxs" << 2 << false;
}

void TestMaxwellSequence::digitCheck()
{
    QFETCH(QString, path);
    QFETCH(int, digits);
    QFETCH(bool, valid);
    QCOMPARE(MaxwellSequence::validateSequenceDigits(path, digits), valid);
}

void TestMaxwellSequence::baseName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("base");
    QTest::newRow("shot_0001") << "shot_0001.mxs" << 4 << "shot_";
    // The digits are stripped while there are digits, at most n of them. With n = 4 this name
    // loses "001" and keeps its underscore.
    QTest::newRow("shot_001, fewer digits") << "shot_001.mxs" << 4 << "shot_";
    // Five digits with n = 4 lose "2345", and the leading 1 stays in the base name.
    QTest::newRow("take12345, more digits") << "take12345.mxs" << 4 << "take1";
    // An empty base name is a proper result when exactly n digits make up the name. With fewer
    // digits than n, as in the next row, the name comes back whole, extension included.
    QTest::newRow("only digits") << "0001.mxs" << 4 << "";
    QTest::newRow("fewer digits begin the name") << "01.mxs" << 4 << "01.mxs";
    QTest::newRow("leading dot") << ".mxs" << 4 << ".mxs";
    QTest::newRow("no dot") << "shot_0001" << 4 << "shot_0001";
    QTest::newRow("from a path") << "/scenes/my shot_0010.mxs" << 4 << "my shot_";
    // The first zero becomes part of the base name. A search with 3 digits therefore looks for
    // names that begin with "shot_0".
    QTest::newRow("3 digits of 4") << "shot_0003.mxs" << 3 << "shot_0";
    QTest::newRow("shot_ab12, 2 digits") << "shot_ab12.mxs" << 2 << "shot_ab";
}

void TestMaxwellSequence::baseName()
{
    QFETCH(QString, name);
    QFETCH(int, digits);
    QFETCH(QString, base);
    QCOMPARE(MaxwellSequence::filterMaxwellSequenceName(name, digits), base);
}

void TestMaxwellSequence::frameNumbers_data()
{
    // The frame is -1 for text that is no frame number, because 0 is a real frame. An empty field
    // counts as 0 and not as -1.
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("frame");
    QTest::newRow("0010") << "0010" << 10;
    QTest::newRow("all zeros") << "0000" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "ab12" << -1;
    QTest::newRow("dot") << ".001" << -1;
    // QString::toInt would read "+001" as 1, so its success alone is not enough to accept a field.
    QTest::newRow("sign") << "+001" << -1;
    QTest::newRow("blank") << " 001" << -1;
    // The value is above 2147483647, the largest int, and must give -1 instead of a wrapped
    // number.
    QTest::newRow("too large") << "99999999999" << -1;
}

void TestMaxwellSequence::frameNumbers()
{
    QFETCH(QString, digits);
    QFETCH(int, frame);
    QCOMPARE(MaxwellSequence::frameNumber(digits), frame);
}

// The last two columns hold the expected names for the two rules: scenePage for SkipNonNumber,
// settingsPage for NonNumberEndsSearch. They differ in a single row, the one with shot_.001.mxs.
void TestMaxwellSequence::search_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QStringList>("scenePage");
    QTest::addColumn<QStringList>("settingsPage");

    const QStringList sixShots = shots(1, 6);
    QTest::newRow("from the third of six") << sixShots << "shot_0003.mxs" << 4 << shots(3, 6) << shots(3, 6);
    QStringList gap = sixShots;
    // Without frame 5, a search from frame 3 gives 3 and 4. Frame 6 exists but lies behind the
    // gap.
    gap.removeAll("shot_0005.mxs");
    QTest::newRow("gap ends the list") << gap << "shot_0003.mxs" << 4 << shots(3, 4) << shots(3, 4);
    QTest::newRow("3 of 4 digits") << sixShots << "shot_0003.mxs" << 3 << shots(3, 6) << shots(3, 6);
    QTest::newRow("9 then 10") << shots(9, 10) << "shot_0009.mxs" << 4 << shots(9, 10) << shots(9, 10);
    QTest::newRow("frame 0 starts") << shots(0, 2) << "shot_0000.mxs" << 4 << shots(0, 2) << shots(0, 2);
    // The chosen file itself is missing from the result, which begins with the next frame, 2. A
    // list may therefore start after the chosen number.
    QTest::newRow("upper-case extension never taken")
        << (QStringList{"shot_0001.MXS", "shot_0002.mxs", "shot_0003.mxs"}) << "shot_0001.MXS" << 4
        << shots(2, 3) << shots(2, 3);
    // Frame 2 does not count because of its extension, so frame 3 stands behind a gap and the list
    // ends at 1.
    QTest::newRow("mixed-case extension listed, not taken")
        << (QStringList{"shot_0001.mxs", "shot_0002.Mxs", "shot_0003.mxs"}) << "shot_0001.mxs" << 4
        << QStringList{"shot_0001.mxs"} << QStringList{"shot_0001.mxs"};
    // A digit field that is no number: the scene page passes over it, the settings
    // page stops there.
    QTest::newRow("letters beside the frames") << (shots(1, 2) << "shot_abcd.mxs") << "shot_0001.mxs" << 4
                                               << shots(1, 2) << shots(1, 2);
    // The digit field is ".001", and a dot sorts before the digits. The settings page meets this
    // file first and ends with nothing, while the scene page goes on to 10. In the row above,
    // "abcd" sorts behind the digits, so both pages already have their frames.
    QTest::newRow("shot_.001 sorts first") << (shots(10, 12) << "shot_.001.mxs") << "shot_0010.mxs" << 4
                                           << shots(10, 12) << QStringList();
    QTest::newRow("only the chosen file") << QStringList{"shot_0005.mxs"} << "shot_0005.mxs" << 4
                                          << QStringList{"shot_0005.mxs"} << QStringList{"shot_0005.mxs"};
    // Frame 15 is missing and 16 is present, so the list must end at 14. Three entries could
    // wrongly fill the gap: a name with a capital S, one with a leading dot and a folder. The
    // five-digit name and the .txt file must not add a second 10 or 11.
    QStringList withOthers = shots(10, 14) << "shot_0016.mxs" << "shot_00010.mxs" << "shot_0011.txt"
                                           << "Shot_0015.mxs" << ".shot_0015.mxs" << "shot_0015.mxs/";
    QTest::newRow("settings page edge case: 10 to 14 and 16") << withOthers << "shot_0010.mxs" << 4
                                                              << shots(10, 14) << shots(10, 14);
    QTest::newRow("start in the middle") << withOthers << "shot_0012.mxs" << 4 << shots(12, 14) << shots(12, 14);
    QTest::newRow("prefix with a blank") << shots(10, 11, "my shot_") << "my shot_0010.mxs" << 4
                                         << shots(10, 11, "my shot_") << shots(10, 11, "my shot_");
    // With fewer digits than asked for, a_2.mxs still has the base name "a_" and carries the
    // number 2 once more. It must not be listed after a_02.mxs.
    QTest::newRow("repeated number ends")
        << (QStringList{"a_01.mxs", "a_02.mxs", "a_2.mxs"}) << "a_01.mxs" << 2 << shots(1, 2, "a_", 2)
        << shots(1, 2, "a_", 2);
}

void TestMaxwellSequence::search()
{
    QFETCH(QStringList, files);
    QFETCH(QString, chosen);
    QFETCH(int, digits);
    QFETCH(QStringList, scenePage);
    QFETCH(QStringList, settingsPage);
    const SequenceFolder folder(files);
    QCOMPARE(folder.find(chosen, digits, MaxwellSequence::SkipNonNumber), scenePage);
    QCOMPARE(folder.find(chosen, digits, MaxwellSequence::NonNumberEndsSearch), settingsPage);
}

QTEST_MAIN(TestMaxwellSequence)
#include "tst_maxwellsequence.moc"

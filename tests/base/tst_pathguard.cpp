// Names from the server become local paths only while they stay inside their folder.

#include <QtTest>

#include "base/pathguard.h"

// Runs tables of folders and names through the functions that join them, where an empty result
// means the name was refused. The plain check judges the path after cleaning, so a dot dot that
// stays inside is resolved; the strict one refuses any dot dot component. The later tests hold the
// faster or combined forms against the simple ones, strictChildPath of the whole name and
// QDir::cleanPath, instead of against written results.
class TestPathGuard : public QObject
{
    Q_OBJECT
private slots:
    void childPath_data();
    void childPath();
    void strictChildPath_data();
    void strictChildPath();
    void joinedAsOne_data();
    void joinedAsOne();
    void cleanPath_data();
    void cleanPath();
};

void TestPathGuard::childPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "/p/out" << "shot_010" << "/p/out/shot_010";
    QTest::newRow("subfolder") << "/p/out" << "shots/a.max" << "/p/out/shots/a.max";
    QTest::newRow("inner dot dot stays inside") << "/p/out" << "shots/../a" << "/p/out/a";
    QTest::newRow("folder with trailing slash") << "/p/out/" << "a" << "/p/out/a";
    // A leading slash does not make the name replace the folder: it is joined below it like any
    // other name.
    QTest::newRow("absolute name is taken below") << "/p/out" << "/etc/passwd" << "/p/out/etc/passwd";
    QTest::newRow("file name with dots") << "/p/out" << "...cfg" << "/p/out/...cfg";
    QTest::newRow("parent") << "/p/out" << ".." << "";
    QTest::newRow("escape") << "/p/out" << "../../etc" << "";
    // Cleaned, this is /p/outside, which begins with the text /p/out without lying in it. A
    // comparison of prefixes has to include the slash after the folder.
    QTest::newRow("sibling with shared prefix") << "/p/out" << "../outside" << "";
    QTest::newRow("the folder itself") << "/p/out" << "." << "";
    // Cleans to /p/out itself. A child has to lie below the folder, so this is refused like the
    // single dot above.
    QTest::newRow("back to the folder") << "/p/out" << "a/.." << "";
    QTest::newRow("empty") << "/p/out" << "" << "";
    QTest::newRow("line break") << "/p/out" << "a\nb" << "";
    QTest::newRow("carriage return") << "/p/out" << "a\rb" << "";
    QTest::newRow("nul") << "/p/out" << QString("a") + QChar(0) + "b" << "";
    QTest::newRow("no folder") << "" << "a" << "";
    // The root already ends in its slash, so adding another before the name would give //a.
    QTest::newRow("root folder") << "/" << "a" << "/a";
    QTest::newRow("folder to be cleaned") << "/p//out/./x/.." << "a" << "/p/out/a";
    QTest::newRow("the same folder written otherwise") << "/p/out/x/.." << "b c" << "/p/out/b c";
    QTest::newRow("backslash in the name") << "/p/out" << "a\\b" << "/p/out/a\\b";
}

void TestPathGuard::childPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, result);
    QCOMPARE(PathGuard::childPath(folder, name), result);
}

void TestPathGuard::strictChildPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("plain") << "shot_010.max" << "/p/out/shot_010.max";
    QTest::newRow("dots inside a name") << "shot..v2.max" << "/p/out/shot..v2.max";
    QTest::newRow("texture") << "tex/wood.jpg" << "/p/out/tex/wood.jpg";
    // Only a component that is exactly two dots is refused; a.. is an ordinary name.
    QTest::newRow("dots ending a name") << "tex/a.." << "/p/out/tex/a..";
    // It would clean to /p/out/a.jpg, inside the folder, and childPath accepts such a name. The
    // strict form refuses it all the same.
    QTest::newRow("inner dot dot") << "tex/../a.jpg" << "";
    QTest::newRow("leading dot dot") << "../a.jpg" << "";
    QTest::newRow("trailing dot dot") << "tex/.." << "";
    // The backslash counts as a separator when looking for dot dot, even though childPath keeps
    // one as part of a name.
    QTest::newRow("backslash dot dot") << "tex\\..\\a.jpg" << "";
    QTest::newRow("only dot dot") << ".." << "";
    QTest::newRow("line break") << "a\nb" << "";
    QTest::newRow("empty") << "" << "";
}

void TestPathGuard::strictChildPath()
{
    QFETCH(QString, name);
    QFETCH(QString, result);
    QCOMPARE(PathGuard::strictChildPath("/p/out", name), result);
}

// The name and its suffix joined at once, and the check without a path made, answer as
// strictChildPath of the whole name does, for any folder, name and suffix.
void TestPathGuard::joinedAsOne_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    // Several spellings clean to the same folder: ".", "./" and "a/.." all become ".", and
    // "../x/.." becomes "..". Every folder is crossed with every name below, so a new entry in
    // either list adds a whole set of rows.
    const QStringList folders = {"/p/out", "/p/out/", "/", "/p//out/./x/..", ".", "./", "a/..", "rel/out", "../x/..", ""};
    const QStringList names = {"shot_010.max", "shot..v2.max", "tex/a.jpg", "tex/../a", "..", ".", "", "a\\b",
                               "a\nb", QString("a") + QChar(0x7f), QString::fromUtf8("sc\xc3\xa8ne"), "..a", "a.",
                               // several components, as a .cfg's entries have them
                               "tex/job.max/map_1.exr", "tex/.hidden/a", "tex/.../a", "tex/a./b..", "/tex/a",
                               "tex//a", "tex/./a", "./tex/a", "tex/a/", "tex/a/.", "tex/a\\b/c", "tex\\a",
                               "tex/a\nb", "tex/" + QString::fromUtf8("sc\xc3\xa8ne") + "/a", "C:/tex/a", "a:b/c"};
    for (const QString &folder : folders) {
        for (const QString &name : names)
            QTest::addRow("%s | %s", qPrintable(folder), qPrintable(name)) << folder << name;
    }
}

void TestPathGuard::joinedAsOne()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    // The suffix can change the verdict on a name: "." with the suffix "." becomes "..", "/x" adds
    // a component, and the line break is itself a refused character. Checking the name alone would
    // miss these.
    for (const char *suffix : {"", ".cfg", ".lnk", ".", "/x", "\n"}) {
        const QLatin1String tail(suffix);
        QCOMPARE(PathGuard::strictChildPath(folder, name, tail), PathGuard::strictChildPath(folder, name + tail));
    }
    QCOMPARE(PathGuard::hasStrictChildPath(folder, name), !PathGuard::strictChildPath(folder, name).isEmpty());
}

// Whatever the shortcut for a clean path takes, the answer is QDir's.
void TestPathGuard::cleanPath_data()
{
    QTest::addColumn<QString>("path");
    // Clean paths stand beside near twins that need work: /u/..out stays as it is, while /u/out/..
    // becomes /u. A shortcut that only looks for a slash and a dot, or only for two dots, has to
    // tell them apart.
    const char *paths[] = {"/u/QuilmPesk/Download/output/a.max", "/u/out_2", "/u/out/", "/u//out", "//u/out",
                           "/u/./out", "/u/out/.", "/u/../out", "/u/out/..", "/u/..out", "/u/.out", "/u/out..",
                           "/u/...", "u/out", "./u", "../u", "u", ".", "..", "/", "//", "", "a\\..\\b", "/u/out//"};
    for (const char *path : paths)
        QTest::newRow(path) << QString::fromLatin1(path);
}

void TestPathGuard::cleanPath()
{
    QFETCH(QString, path);
    // The expectation is computed, not written down, because QDir treats backslashes differently
    // on Windows than elsewhere.
    QCOMPARE(PathGuard::cleanPath(path), QDir::cleanPath(path));
}

QTEST_APPLESS_MAIN(TestPathGuard)
#include "tst_pathguard.moc"

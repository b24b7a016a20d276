// Maya's userSetup.py and Houdini's houdini.env: only the plug-in's block changes, and
// every userSetup.py written must still compile.

#include "debugcapture.h"
#include "hostsetterfixture.h"
#include "plugininstaller.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// The test template with its placeholders filled by <T>.
const char *const kFilledTemplate =
    "# Start-up of the Quilm plug-in for Maya: a stand-in for the one the plug-in ships.\n"
    "# __SCRIPTPATH__ and __Scriptpath__ are no placeholders and stay as they are.\n"
    "#quilm_installed\n"
    "import os\n"
    "import sys\n"
    "\n"
    "import maya.utils\n"
    "\n"
    "\n"
    "def importable_path(path):\n"
    "\treturn os.path.normpath(path)\n"
    "\n"
    "\n"
    "if os.path.isdir(u'<T>'):\n"
    "\tsys.path.append( importable_path(u'<T>'))\n"
    "\tsys.path.append( os.path.join(u'<T>', 'icons'))\n"
    "\timport quilmshelf\n"
    "\tquilmshelf.init()\n"
    "\tmaya.utils.executeDeferred(\"searchTab()\")\n";

QString python()
{
    // Debian's own Python first: another one earlier on PATH is no better a reader.
    if (QFileInfo::exists("/usr/bin/python3"))
        return "/usr/bin/python3";
    // Empty when there is no python3 at all; initTestCase() then skips the tests.
    return QStandardPaths::findExecutable("python3");
}

// Empty when Python compiles the file, else its complaint.
QString compileError(const QString &file)
{
    QProcess python3;
    python3.start(python(), {"-m", "py_compile", file});
    // Also false when Python could not be started, so a missing interpreter is reported as a
    // complaint and not as success.
    if (!python3.waitForFinished(30000))
        return "python3 did not finish";
    // py_compile ends with a non-zero code on a syntax error; its output then becomes the text of
    // the failed check.
    if (python3.exitStatus() != QProcess::NormalExit || python3.exitCode() != 0)
        return QString::fromUtf8(python3.readAllStandardError() + python3.readAllStandardOutput());
    return QString();
}

// Equals mode 0640. The group may read and others may not, so a file that was replaced and got
// more open default permissions is noticed.
const QFileDevice::Permissions kUserFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ReadGroup;

} // namespace

// The tests call PluginInstaller directly instead of starting the built tool, and use the fixture
// only for its temporary folders and file helpers. Each compares the user's file before and after
// the edit, down to line ends where these matter.
class TestHostEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mayaUserSetup_data();
    void mayaUserSetup();
    void mayaSecondRunAppendsNothing();
    void mayaRepeatedInstallsChangeNothing_data();
    void mayaRepeatedInstallsChangeNothing();
    void mayaNewTemplateReplacesOnlyTheBlock();
    void mayaBlockAfterALastLineWithoutLineEnd();
    void mayaTemplateUnreadable();
    void houdiniEnv_data();
    void houdiniEnv();
};

void TestHostEdits::initTestCase()
{
    // A skip in initTestCase() skips the whole class, the Houdini tests included.
    if (python().isEmpty())
        QSKIP("python3 is needed to read the userSetup.py files");
}

void TestHostEdits::mayaUserSetup_data()
{
    QTest::addColumn<QString>("targetName");  // below the home
    QTest::addColumn<QString>("escapedName"); // as it stands in Python
    // The backslashes are doubled once more for C++: "it\\'s" below is it\'s in the Python file.
    QTest::addColumn<QByteArray>("before");   // null: no userSetup.py
    QTest::addColumn<QByteArray>("backup");   // null: no backup
    QTest::addColumn<bool>("shelfTemplate");  // false: the template without the shelf lines
    QTest::addColumn<QByteArray>("after");    // <T>: the escaped target, <TEMPLATE>: the filled template
    QTest::addColumn<QByteArray>("backupAfter");
    QTest::addColumn<int>("result");

    // Holds nothing that needs escaping, so the plain and the escaped name are the same.
    const QString plain = "maya/2024/prefs/scripts/quilm";
    const QByteArray mine = "import os\nprint('my own start-up')\n";
    QTest::newRow("no file") << plain << plain << QByteArray() << QByteArray() << true << QByteArray("<TEMPLATE>")
                             << QByteArray() << 0;
    QTest::newRow("no marker: backed up, then appended")
        << plain << plain << mine << QByteArray() << true << mine + "<TEMPLATE>" << mine << 0;
    // The backup keeps the state before the first edit, so a later run must not write over it.
    QTest::newRow("an earlier backup is kept")
        << plain << plain << mine << QByteArray("the very first one\n") << true << mine + "<TEMPLATE>"
        << QByteArray("the very first one\n") << 0;
    // Without the shelf lines in the template only the path line is compared. It is current, so
    // the file is not written at all and even its CR LF stays.
    QTest::newRow("path line already current")
        << plain << plain << QByteArray("x = 1\r\n#quilm_installed\nif x:\n\tsys.path.append( importable_path(u'<T>'))\n")
        << QByteArray() << false << QByteArray("<UNCHANGED>") << QByteArray() << 0;
    // Of the two path lines after the marker only the second is changed; the one for /old/quilm
    // stays. Writing the file in this mode also turns the CR LF at the end into LF.
    QTest::newRow("another folder's path line")
        << plain << plain
        << QByteArray("# mine\n#quilm_installed\nif True:\n\tsys.path.append( importable_path(u'/old/quilm'))\n"
                      "\tsys.path.append( importable_path(u'/older'))\nprint(1)\r\n")
        << QByteArray() << false
        << QByteArray("# mine\n#quilm_installed\nif True:\n\tsys.path.append( importable_path(u'/old/quilm'))\n"
                      "\tsys.path.append( importable_path(u'<T>'))\nprint(1)\n")
        << QByteArray() << 0;
    const QByteArray shelfBlock = "#quilm_installed\nif True:\n\tsys.path.append( importable_path(u'/old'))\n"
                                  "\tmaya.utils.executeDeferred(\"searchTab()\") # the call\n";
    // With the shelf lines in the template the whole block is exchanged, from the marker to the
    // end of the deferred call. The rest of that line, " # the call", stays, and so do the CR LF
    // and the trailing blanks around the block.
    QTest::newRow("the shelf block, kept around byte for byte")
        << plain << plain << QByteArray("# before\r\nimport os  \n") + shelfBlock + "print('after')\r\n\n"
        << QByteArray() << true << QByteArray("# before\r\nimport os  \n<HEAD> # the call\nprint('after')\r\n\n")
        << QByteArray() << 0;
    // The search for the end of the block starts at the marker. With no end after it the extent of
    // the block is unknown, so the file is left alone and the result is 1.
    QTest::newRow("a deferred call only before the marker: no block end")
        << plain << plain
        << QByteArray("maya.utils.executeDeferred(\"searchTab()\")\n#quilm_installed\nif 1:\n"
                      "\tsys.path.append( importable_path(u'/old'))\n")
        << QByteArray() << true << QByteArray("<UNCHANGED>") << QByteArray() << 1;
    QTest::newRow("a single quote") << "maya/it's/prefs/scripts/quilm" << "maya/it\\'s/prefs/scripts/quilm"
                                    << QByteArray() << QByteArray() << true << QByteArray("<TEMPLATE>")
                                    << QByteArray() << 0;
    QTest::newRow("a quote in the path line") << "maya/it's/prefs/scripts/quilm" << "maya/it\\'s/prefs/scripts/quilm"
                                              << QByteArray("#quilm_installed\nif 1:\n\tsys.path.append( importable_path(u'/o'))\n")
                                              << QByteArray() << false
                                              << QByteArray("#quilm_installed\nif 1:\n\tsys.path.append( importable_path(u'<T>'))\n")
                                              << QByteArray() << 0;
    // A single backslash at the end would escape the closing quote of the Python string, so it has
    // to be doubled.
    QTest::newRow("ending in a backslash") << "maya/2024/prefs/scripts/quilm\\" << "maya/2024/prefs/scripts/quilm\\\\"
                                           << QByteArray() << QByteArray() << true << QByteArray("<TEMPLATE>")
                                           << QByteArray() << 0;
    // The folder a\'b must become a\\\'b: the backslash is doubled and the quote gets one of its
    // own. Escaping the quote first would double that added backslash too.
    QTest::newRow("a backslash before a quote") << "maya/a\\'b/scripts/quilm" << "maya/a\\\\\\'b/scripts/quilm"
                                                << QByteArray() << QByteArray() << true
                                                << QByteArray("<TEMPLATE>") << QByteArray() << 0;
    // The text after the line break would stand on a line of its own in the Python file. The path
    // is refused before anything is written, so there is no backup either.
    QTest::newRow("a line break is refused") << "maya/a\nimport shutil/scripts/quilm" << ""
                                             << mine << QByteArray() << true << QByteArray("<UNCHANGED>")
                                             << QByteArray() << 1;
}

void TestHostEdits::mayaUserSetup()
{
    QFETCH(QString, targetName);
    QFETCH(QString, escapedName);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, backup);
    QFETCH(bool, shelfTemplate);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, backupAfter);
    QFETCH(int, result);
    HostsetterFixture f;
    const QString target = f.home(targetName);
    const QByteArray escaped = f.home(escapedName).toUtf8();
    // userSetup.py lies one folder above the plug-in's own folder, next to it in scripts.
    const QString userSetup = QFileInfo(target).path() + "/userSetup.py";
    QByteArray templateText = HostsetterFixture::readFile(TestAppFolder::dataPath("hostsetter/quilm_userSetup.py"));
    if (!shelfTemplate)
        templateText.replace("\timport quilmshelf\n\tquilmshelf.init()\n", "");
    QVERIFY(HostsetterFixture::writeFile(target + "/quilm_userSetup.py", templateText));
    before.replace("<T>", escaped);
    if (!before.isNull()) {
        QVERIFY(HostsetterFixture::writeFile(userSetup, before));
        // Set before the file is aged, so that the edit can be checked for keeping the mode as
        // well as the content.
        QVERIFY(QFile::setPermissions(userSetup, kUserFilePermissions));
        QVERIFY(HostsetterFixture::ageFile(userSetup));
    }
    if (!backup.isNull())
        QVERIFY(HostsetterFixture::writeFile(target + "/userSetup.py.quilmbackup", backup));
    const QDateTime modified = QFileInfo(userSetup).lastModified();
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);

    QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), result);

    // The time is compared as well, because rewriting the same bytes would pass a check of the
    // content alone.
    if (after == "<UNCHANGED>") {
        QCOMPARE(HostsetterFixture::readFile(userSetup), before);
        QCOMPARE(QFileInfo(userSetup).lastModified(), modified);
    } else {
        QByteArray filled(kFilledTemplate);
        if (!shelfTemplate)
            filled.replace("\timport quilmshelf\n\tquilmshelf.init()\n", "");
        // The template and the head contain <T> themselves, so <T> must be replaced last. <HEAD>
        // is the template without its final line end, since the rest of the user's line follows
        // it.
        after.replace("<TEMPLATE>", filled).replace("<HEAD>", filled.left(filled.size() - 1)).replace("<T>", escaped);
        QCOMPARE(HostsetterFixture::readFile(userSetup), after);
        const QString complaint = compileError(userSetup);
        QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
        // Qt also reports the rights of the current user in the bits 0x0700, and the mask leaves
        // these out. For the owner of a 0640 file, 0x6640 & 0x7077 gives 0x6040, the value of the
        // constant.
        if (!before.isNull())
            QCOMPARE(QFileInfo(userSetup).permissions() & 0x7077, kUserFilePermissions);
    }
    QCOMPARE(HostsetterFixture::readFile(target + "/userSetup.py.quilmbackup"), backupAfter);
    // Reading a missing file and reading an empty one could look alike, so the existence is
    // checked separately.
    QCOMPARE(QFileInfo::exists(target + "/userSetup.py.quilmbackup"), !backupAfter.isNull());
}

void TestHostEdits::mayaSecondRunAppendsNothing()
{
    HostsetterFixture f;
    const QString target = f.home("maya/2024/prefs/scripts/quilm");
    const QString userSetup = f.home("maya/2024/prefs/scripts/userSetup.py");
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QFile::copy(TestAppFolder::dataPath("hostsetter/quilm_userSetup.py"), target + "/quilm_userSetup.py"));
    QVERIFY(HostsetterFixture::writeFile(userSetup, "print('mine')\n"));
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);

    QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), 0);
    // Replaces the backup from the first run with a text that the installer would not write, so a
    // second backup would be seen.
    QVERIFY(HostsetterFixture::writeFile(target + "/userSetup.py.quilmbackup", "kept"));
    QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), 0);

    const QByteArray content = HostsetterFixture::readFile(userSetup);
    // A second appended block would raise these counts to 2.
    QCOMPARE(content.count("#quilm_installed"), 1);
    QCOMPARE(content.count("quilmshelf.init()"), 1);
    QVERIFY(content.startsWith("print('mine')\n"));
    QCOMPARE(HostsetterFixture::readFile(target + "/userSetup.py.quilmbackup"), QByteArray("kept"));
    const QString complaint = compileError(userSetup);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
}

void TestHostEdits::mayaRepeatedInstallsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("mine"); // the user's file before the first install
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("the user's lines") << QByteArray("import os\nprint('mine')\n");
    // In this row the first install exchanges an old block, while the other rows get a new one;
    // later runs have to leave both results alone.
    QTest::newRow("the user's lines on both sides of an old block")
        << QByteArray("print('first')\r\n#quilm_installed\nif 1:\n\tsys.path.append( importable_path(u'/old'))\n"
                      "\tmaya.utils.executeDeferred(\"searchTab()\")\nprint('last')\n");
}

// Updates and reinstalls run the merge again and again with the same template.
void TestHostEdits::mayaRepeatedInstallsChangeNothing()
{
    QFETCH(QByteArray, mine);
    HostsetterFixture f;
    const QString target = f.home("maya/2024/prefs/scripts/quilm");
    const QString userSetup = f.home("maya/2024/prefs/scripts/userSetup.py");
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QFile::copy(TestAppFolder::dataPath("hostsetter/quilm_userSetup.py"), target + "/quilm_userSetup.py"));
    if (!mine.isNull())
        QVERIFY(HostsetterFixture::writeFile(userSetup, mine));
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);

    QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), 0);
    // The state after the first install is the reference, as that run may change the file.
    const QByteArray first = HostsetterFixture::readFile(userSetup);
    for (int run = 2; run <= 3; ++run) {
        QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), 0);
        QCOMPARE(HostsetterFixture::readFile(userSetup), first);
    }
    QCOMPARE(first.count("#quilm_installed"), 1);
    // This comment stands above the marker in the template. A merge that put the whole template in
    // place of the block from the marker on would add one more copy of it with each run, which the
    // marker count alone would not show.
    QCOMPARE(first.count("Start-up of the Quilm plug-in"), 1);
    const QString complaint = compileError(userSetup);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
}

void TestHostEdits::mayaNewTemplateReplacesOnlyTheBlock()
{
    HostsetterFixture f;
    const QString target = f.home("maya/2024/prefs/scripts/quilm");
    const QString userSetup = f.home("maya/2024/prefs/scripts/userSetup.py");
    const QByteArray templateText = HostsetterFixture::readFile(TestAppFolder::dataPath("hostsetter/quilm_userSetup.py"));
    QVERIFY(HostsetterFixture::writeFile(target + "/quilm_userSetup.py", templateText));
    QVERIFY(HostsetterFixture::writeFile(userSetup, "print('before')\n"));
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);
    QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), 0);
    // Puts a line of the user's below the block as well, so the replacement has a neighbour on
    // each side to spare.
    QVERIFY(HostsetterFixture::writeFile(userSetup, HostsetterFixture::readFile(userSetup) + "print('after')\n"));
    const QByteArray withOld = HostsetterFixture::readFile(userSetup);

    QByteArray newer = templateText;
    newer.replace("\tquilmshelf.init()\n", "\tquilmshelf.init()\n\tprint('version 2')\n");
    QVERIFY(HostsetterFixture::writeFile(target + "/quilm_userSetup.py", newer));
    QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), 0);
    QByteArray expected = withOld;
    // The same edit that made the newer template is applied to the user's file, so any other
    // difference fails the comparison.
    expected.replace("\tquilmshelf.init()\n", "\tquilmshelf.init()\n\tprint('version 2')\n");
    QCOMPARE(HostsetterFixture::readFile(userSetup), expected);
}

// The user's last line has no line end, the template starts with code: both keep
// lines of their own, and Maya can still read the file.
void TestHostEdits::mayaBlockAfterALastLineWithoutLineEnd()
{
    HostsetterFixture f;
    const QString target = f.home("maya/2024/prefs/scripts/quilm");
    const QString userSetup = f.home("maya/2024/prefs/scripts/userSetup.py");
    QByteArray templateText = HostsetterFixture::readFile(TestAppFolder::dataPath("hostsetter/quilm_userSetup.py"));
    // Drops the comment lines above the marker and puts an import there, so the first line to be
    // appended is code and would be joined to the user's last line if no line end were added.
    templateText = "import os\n" + templateText.mid(templateText.indexOf("#quilm_installed"));
    QVERIFY(HostsetterFixture::writeFile(target + "/quilm_userSetup.py", templateText));
    QVERIFY(HostsetterFixture::writeFile(userSetup, "print(\"mine\")"));
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);
    QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), 0);
    const QByteArray content = HostsetterFixture::readFile(userSetup);
    QVERIFY2(content.startsWith("print(\"mine\")\nimport os\n#quilm_installed\n"), content.constData());
    const QString complaint = compileError(userSetup);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    // The import stands above the marker, so this run also shows that lines before the marker are
    // recognised and not added again.
    QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), 0);
    QCOMPARE(HostsetterFixture::readFile(userSetup), content);
}

void TestHostEdits::mayaTemplateUnreadable()
{
    HostsetterFixture f;
    const QString target = f.home("maya/2024/prefs/scripts/quilm");
    // Only the folder is made; the template that the call below is given does not exist.
    QVERIFY(QDir().mkpath(target));
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);
    // Has to exist before the call, since it collects the messages that are logged while it lives.
    DebugCapture debug;

    QCOMPARE(installer.copyMayaUserSetup(target + "/quilm_userSetup.py", target), 1);

    // The quotation marks are part of the line, as qDebug prints a QString with them.
    QVERIFY(debug.lines().contains("\"1635 error " + target + "/quilm_userSetup.py\""));
    QVERIFY(!QFileInfo::exists(f.home("maya/2024/prefs/scripts/userSetup.py")));
}

void TestHostEdits::houdiniEnv_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file; "<folder>": a folder in its place
    QTest::addColumn<QString>("pluginPath");
    QTest::addColumn<QByteArray>("after");  // "<UNCHANGED>": same bytes, same time
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("linked");       // houdini.env a link to the user's real file

    // The old value is named again at the end, so the plug-in's folder is put in front of the
    // user's paths and does not replace them.
    const QByteArray line = "HOUDINI_PATH = \"/h/Plugins/quilm;$HOUDINI_PATH\"";
    // The appended block begins with an empty line, even in a new file.
    QTest::newRow("no file") << QByteArray() << "/h/Plugins/quilm" << "\n#quilm_installed\n" + line + "\n" << 0
                             << false;
    // The last line has no line end, and it must not gain one when nothing needs to change.
    QTest::newRow("the same line after the marker")
        << "A=1\n#quilm_installed\n" + line + "\nB=2" << "/h/Plugins/quilm" << QByteArray("<UNCHANGED>") << 0 << false;
    // Only the line directly after the marker is exchanged. The /old in the line for C stays, and
    // the CR LF of the first line becomes LF.
    QTest::newRow("another path's line, further lines kept")
        << QByteArray("A=1\r\n#quilm_installed\nHOUDINI_PATH = \"/old;$HOUDINI_PATH\"\nB=2\nC=\"/old\"\n") << "/h/Plugins/quilm"
        << "A=1\n#quilm_installed\n" + line + "\nB=2\nC=\"/old\"\n" << 0 << false;
    // The line X is replaced as a whole line. Replacing its text throughout the file would also
    // hit X=1 and PREFIX_X=2.
    QTest::newRow("a short line of the user's after the marker")
        << QByteArray("#quilm_installed\n#quilm_installed again\nX\nX=1\nPREFIX_X=2\n") << "/h/Plugins/quilm"
        << "#quilm_installed\n#quilm_installed again\n" + line + "\nX=1\nPREFIX_X=2\n" << 0 << false;
    // No line follows the marker that could be replaced, so a complete block with a second marker
    // is appended.
    QTest::newRow("marker on the last line") << QByteArray("A=1\n#quilm_installed") << "/h/Plugins/quilm"
                                             << "A=1\n#quilm_installed\n#quilm_installed\n" + line + "\n" << 0 << false;
    // An empty line after the marker is not taken for the plug-in's line. The new block goes to
    // the end, and the old marker stays.
    QTest::newRow("marker before an empty line") << QByteArray("#quilm_installed\n\nA=1\n") << "/h/Plugins/quilm"
                                                 << "#quilm_installed\n\nA=1\n\n#quilm_installed\n" + line + "\n" << 0
                                                 << false;
    QTest::newRow("a linked file") << QByteArray("#quilm_installed\nHOUDINI_PATH = \"/old;$HOUDINI_PATH\"\n")
                                   << "/h/Plugins/quilm" << "#quilm_installed\n" + line + "\n" << 0 << true;
    // The quote would end the value early and leave the rest of the path as text of its own in the
    // file.
    QTest::newRow("a double quote is refused") << QByteArray("#quilm_installed\nHOUDINI_PATH = \"/old;$HOUDINI_PATH\"\n")
                                               << "/h/\"; rm -rf ~; \"" << QByteArray("<UNCHANGED>") << 1 << false;
    // The file did not exist and must not come into being through a refused path.
    QTest::newRow("a line break is refused") << QByteArray() << "/h/a\nHOUDINI_DSO_PATH=/tmp" << QByteArray() << 1
                                             << false;
    QTest::newRow("a folder in its place") << QByteArray("<folder>") << "/h/Plugins/quilm" << QByteArray() << 1
                                           << false;
}

void TestHostEdits::houdiniEnv()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, pluginPath);
    QFETCH(QByteArray, after);
    QFETCH(int, result);
    QFETCH(bool, linked);
    HostsetterFixture f;
    const QString env = f.home("houdini19.5/houdini.env");
    // For the linked row the content lies in another folder, and houdini.env only points to it.
    const QString real = linked ? f.home("dotfiles/houdini.env") : env;
    QVERIFY(QDir().mkpath(f.home("houdini19.5")));
    if (before == "<folder>") {
        QVERIFY(HostsetterFixture::block(env));
    } else if (!before.isNull()) {
        QVERIFY(HostsetterFixture::writeFile(real, before));
        QVERIFY(QFile::setPermissions(real, kUserFilePermissions));
        QVERIFY(HostsetterFixture::ageFile(real));
        // The link is made after the real file, so content, permissions and time above all belong
        // to the real one.
        if (linked)
            QVERIFY(QFile::link(real, env));
    }
    const QDateTime modified = QFileInfo(real).lastModified();
    PluginInstaller installer(f.appPath(), "ann", "/p", false, true);

    QCOMPARE(installer.editHoudiniEnv(pluginPath, env), result);

    if (after == "<UNCHANGED>") {
        QCOMPARE(HostsetterFixture::readFile(real), before);
        QCOMPARE(QFileInfo(real).lastModified(), modified);
    } else if (before == "<folder>") {
        // The folder has to survive with its content, and no other file may have been left in it.
        QCOMPARE(HostsetterFixture::files(env).keys(), QStringList{"keep"});
    } else {
        QCOMPARE(HostsetterFixture::readFile(real), after);
        // A null "after" means that no file may exist, as in the row with the line break.
        QCOMPARE(QFileInfo::exists(env), !after.isNull());
        // Replacing houdini.env with a new file would turn the link into a plain file and cut it
        // off from the user's real one.
        QCOMPARE(QFileInfo(env).isSymLink(), linked);
        if (!before.isNull())
            QCOMPARE(QFileInfo(real).permissions() & 0x7077, kUserFilePermissions);
    }
}

QTEST_GUILESS_MAIN(TestHostEdits)
#include "tst_hostedits.moc"

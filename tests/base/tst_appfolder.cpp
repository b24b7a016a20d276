/*
 * Checks that AppFolder follows the environment variable on each call outside a pass, and that a
 * pass keeps its first answer, on its own thread, until the outermost pass ends. One test body
 * runs for both kinds of pass, AppFolder's own and the text-file cache's, each with and without a
 * change before the first look.
 */
#include <QtTest>

#include "base/appfolder.h"
#include "base/textfilecache.h"

#include <memory>

// Each copy of the core learns the folder from the environment; a pass reads it once.
class TestAppFolder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, also after a failed one, so no
    // folder leaks into the next.
    void cleanup() { qunsetenv("QUILMPESK_APP_DIR"); }

    void followsTheVariableOutsideAPass()
    {
        // The trailing slash is dropped from the result, so filePath can join with a single one.
        qputenv("QUILMPESK_APP_DIR", "/tmp/one/");
        QCOMPARE(AppFolder::path(), QStringLiteral("/tmp/one"));
        qputenv("QUILMPESK_APP_DIR", "/tmp/two");
        QCOMPARE(AppFolder::path(), QStringLiteral("/tmp/two"));
        QCOMPARE(AppFolder::filePath(QStringLiteral("log.txt")), QStringLiteral("/tmp/two/log.txt"));
        qunsetenv("QUILMPESK_APP_DIR");
        // Without the variable the folder is the one holding the executable.
        QCOMPARE(AppFolder::path(), QCoreApplication::applicationDirPath());
    }

    void passKeepsTheFolderUntilItEnds_data()
    {
        QTest::addColumn<bool>("cachePass");
        QTest::addColumn<bool>("changedBeforeFirstLook");
        QTest::newRow("folder pass") << false << false;
        QTest::newRow("folder pass, changed before its first look") << false << true;
        QTest::newRow("text-file cache pass") << true << false;
        QTest::newRow("text-file cache pass, changed before its first look") << true << true;
    }

    void passKeepsTheFolderUntilItEnds()
    {
        QFETCH(bool, cachePass);
        QFETCH(bool, changedBeforeFirstLook);
        qputenv("QUILMPESK_APP_DIR", "/tmp/before");
        // A look before the pass begins must not count as the pass's first: the "/tmp/first" rows
        // would fail if it did.
        QCOMPARE(AppFolder::path(), QStringLiteral("/tmp/before"));
        {
            // Declared outside the branches so that the chosen pass lives until the closing brace,
            // which ends it.
            std::unique_ptr<TextFileCache::Pass> cfgs;
            std::unique_ptr<AppFolder::Pass> folder;
            if (cachePass)
                cfgs = std::make_unique<TextFileCache::Pass>();
            else
                folder = std::make_unique<AppFolder::Pass>();
            // Set before the pass's first look: that look still sees it.
            const QString first = changedBeforeFirstLook ? QStringLiteral("/tmp/first") : QStringLiteral("/tmp/before");
            qputenv("QUILMPESK_APP_DIR", first.toUtf8());
            QCOMPARE(AppFolder::path(), first);
            qputenv("QUILMPESK_APP_DIR", "/tmp/during");
            QCOMPARE(AppFolder::path(), first);
            {
                AppFolder::Pass inner;
                QCOMPARE(AppFolder::path(), first);
            }
            // The inner pass's end releases nothing.
            QCOMPARE(AppFolder::filePath(QStringLiteral("log.txt")), first + QStringLiteral("/log.txt"));
            // Another thread reads the variable itself.
            QString other;
            std::unique_ptr<QThread> thread(QThread::create([&other] { other = AppFolder::path(); }));
            thread->start();
            // The thread must have finished before its result is read here.
            QVERIFY(thread->wait(10000));
            QCOMPARE(other, QStringLiteral("/tmp/during"));
        }
        QCOMPARE(AppFolder::path(), QStringLiteral("/tmp/during"));
        QCOMPARE(AppFolder::filePath(QStringLiteral("log.txt")), QStringLiteral("/tmp/during/log.txt"));
        // The next pass starts from the variable again.
        AppFolder::Pass next;
        // Set after the pass was created but before its first look, so creating a pass alone must
        // not fix the folder.
        qputenv("QUILMPESK_APP_DIR", "/tmp/next");
        QCOMPARE(AppFolder::path(), QStringLiteral("/tmp/next"));
    }
};

QTEST_GUILESS_MAIN(TestAppFolder)
#include "tst_appfolder.moc"

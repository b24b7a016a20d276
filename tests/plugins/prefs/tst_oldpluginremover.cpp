/*
 * Runs the uninstall of one plug-in entry against a fake installer tool and checks how the remover
 * reports its end. A successful run emits uninstallFinished with true and the entry; a failed one
 * opens an error box whose answer decides between another run, a reported failure with a support
 * link, and uninstallStopped. A tool that cannot be started also ends in uninstallStopped. The
 * remover deletes itself in each case, so the tests follow it through a QPointer and wait for that
 * to become null.
 */
#include "base/platform.h"
#include "boxanswerer.h"
#include "fakehostsetter.h"
#include "oldpluginremover.h"
#include "pesksettings.h"
#include "testappfolder.h"

#include <QPointer>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

namespace {

// A path with ")" in it: the tool takes the key up to the first ")".
const char *const kEntry = "(maya) /Users/anna/maya (old)/2020";

// The box text is compared with this character for character, so a change of wording in the dialog
// has to be made here as well.
const char *const kMessage = "Not all files of plugin could be removed.\n"
                             "Make sure all 3d applications are closed.\n\n"
                             "If necessary try to uninstall again with admininistrator privileges.\n"
                             "Please confirm to uninstall with administrator privileges in the following dialog.\n\n";

// The member order matters: hostsetter is initialised from folder.path(), so folder has to be
// constructed first.
struct RemoverRig
{
    TestAppFolder folder;
    FakeHostsetter hostsetter{folder.path()};
    PeskSettings settings;

    // The remover as the Paths page makes it; it goes once it has reported.
    QPointer<OldPluginRemover> start(QSignalSpy **finished, QSignalSpy **stopped)
    {
        // Without a parent nothing else deletes the remover. The spies are connected only after
        // the constructor returns, so the tests rely on its signals coming later, from the event
        // loop. The caller takes ownership of both spies.
        auto *remover = new OldPluginRemover(&settings, QString::fromUtf8(kEntry), true, nullptr);
        *finished = new QSignalSpy(remover, &OldPluginRemover::uninstallFinished);
        *stopped = new QSignalSpy(remover, &OldPluginRemover::uninstallStopped);
        return remover;
    }
};

} // namespace

class TestOldPluginRemover : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void success();
    void failureAnswers_data();
    void failureAnswers();
    void toolThatCannotStart();
};

// Qt Test calls this before each test function and each data row, and a skip here keeps that one
// from running.
void TestOldPluginRemover::init()
{
    if (Platform::os() == Platform::Os::Windows)
        QSKIP("the fake installer is a shell script");
}

void TestOldPluginRemover::success()
{
    RemoverRig rig;
    QVERIFY(rig.hostsetter.install());
    QSignalSpy *finished = nullptr;
    QSignalSpy *stopped = nullptr;
    QPointer<OldPluginRemover> remover = rig.start(&finished, &stopped);
    // The spies are freed by these owners even when a failing check returns early; the raw
    // pointers stay in use below.
    std::unique_ptr<QSignalSpy> f(finished), st(stopped);

    QVERIFY(finished->wait(10000));
    QCOMPARE(finished->first().at(0).toBool(), true);
    QCOMPARE(finished->first().at(1).toString(), QString::fromUtf8(kEntry));
    QCOMPARE(rig.hostsetter.calls(), (QList<QStringList>{{"uninstallPlugin", QString::fromUtf8(kEntry)}}));
    QVERIFY(!remover->isVisible());
    // The remover goes some time after its report, so this polls while the event loop runs instead
    // of checking once.
    QTRY_VERIFY(remover.isNull());
    QCOMPARE(stopped->count(), 0);
}

void TestOldPluginRemover::failureAnswers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QByteArray>("signal"); // the failing run crashes instead of exiting 2
    // The first argument of each expected uninstallFinished signal, in order; an empty list means
    // that the signal must not be sent at all.
    QTest::addColumn<QList<bool>>("expectReports");
    QTest::addColumn<int>("expectCalls");
    QTest::addColumn<bool>("expectStopped");

    // Only the first run is set to fail, so the retried one succeeds: two calls of the tool, but a
    // single report, true.
    QTest::newRow("Retry reports the retried run only") << "Retry" << QByteArray() << QList<bool>{true} << 2 << false;
    QTest::newRow("Support Ticket reports a failure") << "Support Ticket" << QByteArray() << QList<bool>{false} << 1
                                                      << false;
    QTest::newRow("Ignore reports nothing") << "Ignore" << QByteArray() << QList<bool>() << 1 << true;
    // The crashing run is also expected to deliver its error lines, since the box text is checked
    // the same way for each row.
    QTest::newRow("a crash is a failure") << "Ignore" << QByteArray("SEGV") << QList<bool>() << 1 << true;
}

// Lets the first run fail, answers the error box with the row's button and then checks each effect
// of that answer: reports, number of tool runs, the stop signal, the changed-paths flag and the
// support link.
void TestOldPluginRemover::failureAnswers()
{
    QFETCH(QString, answer);
    QFETCH(QByteArray, signal);
    QFETCH(QList<bool>, expectReports);
    QFETCH(int, expectCalls);
    QFETCH(bool, expectStopped);

    RemoverRig rig;
    rig.settings.urlSupportTicket = "https://portal.example/new-ticket";
    // Set to true beforehand so that a reset can be seen: Ignore must clear it, the other two
    // answers must leave it alone.
    rig.settings.hostPathsChanged = true;
    HostsetterRun failing;
    failing.exitCode = 2;
    failing.signal = signal;
    failing.errorLines = QStringList{"Could not remove: /Users/anna/maya (old)/2020/scripts/quilm/a.py",
                                     "Could not remove: /Users/anna/maya (old)/2020/scripts/quilm"};
    // Counted from 1: this describes the tool's first call only.
    rig.hostsetter.setRun(1, failing);
    QVERIFY(rig.hostsetter.install());
    QSignalSpy links(&rig.settings, &PeskSettings::openLinkWithTokenSignal);
    BoxAnswerer boxes({answer});
    QSignalSpy *finished = nullptr;
    QSignalSpy *stopped = nullptr;
    QPointer<OldPluginRemover> remover = rig.start(&finished, &stopped);
    std::unique_ptr<QSignalSpy> f(finished), st(stopped);

    // Waits for the remover's end and not for a signal, because Ignore never sends
    // uninstallFinished and Support Ticket never sends uninstallStopped.
    QTRY_VERIFY_WITH_TIMEOUT(remover.isNull(), 10000);

    QCOMPARE(boxes.boxes.size(), 1);
    // The message already ends in two line breaks, so the third leaves two empty lines before the
    // first path; the tool's lines follow in the order they were written.
    const QString shown = QString::fromUtf8(kMessage) + "\n" + failing.errorLines.at(0) + "\n" + failing.errorLines.at(1);
    QCOMPARE(boxes.boxes.first().text, shown);
    QCOMPARE(boxes.boxes.first().buttons, (QStringList{"Retry", "Support Ticket", "Ignore"}));
    QCOMPARE(boxes.boxes.first().objectName, QStringLiteral("uninstallErrorBox"));
    QList<bool> reports;
    for (const QList<QVariant> &report : *finished) {
        reports << report.at(0).toBool();
        QCOMPARE(report.at(1).toString(), QString::fromUtf8(kEntry));
    }
    QCOMPARE(reports, expectReports);
    QCOMPARE(rig.hostsetter.calls().size(), expectCalls);
    QCOMPARE(stopped->count(), expectStopped ? 1 : 0);
    QCOMPARE(rig.settings.hostPathsChanged, answer != "Ignore");
    QCOMPARE(links.count(), answer == "Support Ticket" ? 1 : 0);
    if (answer == "Support Ticket") {
        // Parsed as a URL and compared decoded, because the message holds spaces, line breaks and
        // slashes that may be escaped in the link.
        const QUrlQuery query{QUrl(links.first().at(0).toString())};
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItemValue("subPreset", QUrl::FullyDecoded), QStringLiteral("Plugin install error"));
        // With the file's lines.
        QCOMPARE(query.queryItemValue("msgPreset", QUrl::FullyDecoded),
                 "Hi Quilmfarm Support,\n\nthe following error occured during plugin uninstall:\n" + shown);
    }
}

void TestOldPluginRemover::toolThatCannotStart()
{
    // install() is deliberately not called, so there is no tool to start. The remover must then
    // send uninstallStopped with the entry, log the reason and never claim a finished run.
    RemoverRig rig;
    QSignalSpy *finished = nullptr;
    QSignalSpy *stopped = nullptr;
    QPointer<OldPluginRemover> remover = rig.start(&finished, &stopped);
    std::unique_ptr<QSignalSpy> f(finished), st(stopped);

    QVERIFY(stopped->wait(10000));
    QCOMPARE(stopped->first().at(0).toString(), QString::fromUtf8(kEntry));
    QCOMPARE(finished->count(), 0);
    QVERIFY(rig.folder.readFile("logFile.log").contains("Hostsetter could not be started: "));
    QTRY_VERIFY(remover.isNull());
}

QTEST_MAIN(TestOldPluginRemover)
#include "tst_oldpluginremover.moc"

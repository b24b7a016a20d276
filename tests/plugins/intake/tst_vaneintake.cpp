// The import routing: which wizard each request opens, the installation requests and
// the pending import, including the odd cases the settings plug-in and the mental ray
// import rely on (a pending request re-targeted by each later call, the wizard after a
// failed installation, a second wizard over the first), and the exit answer.
#include <QtTest>

#include "indigoselectfile.h"
#include "intaketestsupport.h"
#include "vaneintake.h"

namespace {

// A Qt message handler is a plain function and cannot carry an object, so the current run's trace
// is reached through this global. Only one RoutingRun may therefore exist at a time; null means
// that none is active.
QStringList *g_trace = nullptr;
QtMessageHandler g_previous = nullptr;

// Debug texts that start with "130 " or "172 " become trace entries, for example "debug 130
// pluginReadySlot 0 15". Other debug output is dropped, and warnings and worse go on to the
// previous handler.
void traceDebug(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_trace && (text.startsWith(QLatin1String("130 ")) || text.startsWith(QLatin1String("172 "))))
        *g_trace << QStringLiteral("debug ") + text;
    else if (g_previous && type != QtDebugMsg)
        g_previous(type, context, text);
}

// "wizard <first page>", with "s" for a scene page in sequence mode.
QString describeWizard(QWidget *modal)
{
    // A dialog that is no wizard is traced under its object name, so an unexpected one shows up as
    // a difference in the trace.
    auto *wizard = qobject_cast<ImporterDialog *>(modal);
    if (!wizard)
        return QStringLiteral("modal ") + modal->objectName();
    QString text = QStringLiteral("wizard ") + QString::number(wizard->currentId());
    // Only these two page classes are asked for sequence mode. The casts give null on every other
    // page, which then gets no "s": the Indigo page reads "wizard 5" or "wizard 5s".
    auto *maxwell = qobject_cast<MxwSelectFile *>(wizard->currentPage());
    auto *indigo = qobject_cast<IndigoSelectFile *>(wizard->currentPage());
    if ((maxwell && maxwell->isSequenceMode()) || (indigo && indigo->isSequenceMode()))
        text += QLatin1Char('s');
    return text;
}

// Runs the intake's calls against real wizards, answered at once, and writes what
// happened into a trace: wizards, boxes, installation requests, exit answers, the two
// numbered debug lines, and after each call the pending state.
struct RoutingRun : IntakeSettings
{
    // Everything that writes to the trace is hooked up before the first call. The handlers append
    // as things happen, so the order of the entries is the order of the events.
    RoutingRun()
    {
        g_trace = &trace;
        g_previous = qInstallMessageHandler(traceDebug);
        intake.setPeskSettings(&settings);
        QObject::connect(&intake, &VaneIntake::installPluginSignal,
                         [this](AppType app) { trace << QStringLiteral("install ") + QString::number(app); });
        QObject::connect(&intake, &VaneIntake::readyForExitSignal,
                         [this](const QString &name) { trace << QStringLiteral("exit ") + name; });
        script.onBox([this](const QString &box) { trace << QStringLiteral("box ") + box; });
        // Every wizard that no step waits for is described and closed.
        script.otherwise([this](QWidget *modal) {
            trace << describeWizard(modal);
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        });
    }
    // Runs before the members are destroyed, so messages sent while they go away no longer reach
    // the trace. The old handler is put back first, then the pointer is cleared.
    ~RoutingRun()
    {
        qInstallMessageHandler(g_previous);
        g_trace = nullptr;
    }

    // "open <type>" or "ready <code>" or "exit"; a call in braces runs while the wizard
    // that the call opens is up: "open 9 {ready 0}".
    void call(const QString &step)
    {
        const int brace = step.indexOf(QLatin1Char('{'));
        // For "open 9 {ready 0}" the words are "open" and "9" and the inner call is "ready 0";
        // simplified() removes the blank before the brace.
        const QStringList words = step.left(brace < 0 ? step.size() : brace).simplified().split(QLatin1Char(' '));
        if (brace >= 0) {
            const QString inner = step.mid(brace + 1).section(QLatin1Char('}'), 0, 0);
            // Queued before the outer call is made, because that call does not return while its
            // wizard is open. This step takes the place of the default one that describes and
            // closes a wizard.
            script.then([this, inner](QWidget *modal) {
                trace << describeWizard(modal);
                QPointer<QWidget> outer = modal;
                // The inner call runs from the event loop after this step has returned, with the
                // outer wizard still up, so that a second wizard can be answered in its turn. The
                // QPointer covers the case that the outer one is gone by the time it is to be
                // closed.
                QTimer::singleShot(0, [this, inner, outer] {
                    call(inner);
                    if (auto *dialog = qobject_cast<QDialog *>(outer.data()))
                        dialog->reject();
                });
            });
        }
        if (words.at(0) == QLatin1String("open"))
            intake.openImporterDialog(AppType(words.at(1).toInt()));
        else if (words.at(0) == QLatin1String("ready"))
            intake.copyReadySlot(words.at(1).toInt());
        else if (words.at(0) == QLatin1String("exit"))
            intake.exitApplicationSlot();
        // Added after each call, inner ones included, so a step with braces leaves two of these
        // entries.
        trace << (intake.pendingInstall() ? QStringLiteral("pending ") + QString::number(intake.pendingAppType())
                                          : QStringLiteral("idle"));
    }

    VaneIntake intake;
    ModalScript script;
    QStringList trace;
};

} // namespace

class TestVaneIntake : public QObject
{
    Q_OBJECT
private slots:
    void scenarios_data();
    void scenarios();
    void everyImportOpensItsFirstPage_data();
    void everyImportOpensItsFirstPage();
    void exitAnswersOncePerCall();
    void plugInFacts();
};

void TestVaneIntake::scenarios_data()
{
    QTest::addColumn<QStringList>("emptyPaths"); // "maxwell", "indigo"
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("trace");

    const QString refusal = QStringLiteral("box Error: .mi import is currently only possible on Windows");
    // The empty path makes "open 15" ask for an installation and stay pending. "ready 0" then logs
    // the result and the type, opens page 1 and clears the pending state.
    QTest::newRow("maxwell without support, then the installer's answer")
        << QStringList{"maxwell"} << QStringList{"open 15", "ready 0"}
        << QStringList{"install 15", "pending 15", "debug 130 pluginReadySlot 0 15", "wizard 1", "idle"};
    // The result code 3 is logged but does not decide anything: the page opens as it does after 0.
    // The path is still empty, so the next request asks for the installation again.
    QTest::newRow("failed installation still opens the indigo sequence")
        << QStringList{"indigo"} << QStringList{"open 10", "ready 3", "open 10"}
        << QStringList{"install 10", "pending 10", "debug 130 pluginReadySlot 3 10", "wizard 5s", "idle",
                       // The settings plug-in leaves the path of a sequence type empty.
                       "install 10", "pending 10"};
    QTest::newRow("installer's answer with nothing pending") << QStringList{} << QStringList{"ready 0"}
                                                             << QStringList{"idle"};
    // Indigo has its path, so its wizard opens at once. Since Maxwell is still pending, the
    // request also takes over as target: 9 replaces 15, and the answer opens page 5 a second time
    // and never page 1.
    QTest::newRow("indigo while pending: the wizard first, then the new target")
        << QStringList{"maxwell"} << QStringList{"open 15", "open 9", "ready 0"}
        << QStringList{"install 15", "pending 15", "wizard 5", "install 9", "pending 9",
                       "debug 130 pluginReadySlot 0 9", "wizard 5", "idle"};
    QTest::newRow("mental ray with nothing pending") << QStringList{} << QStringList{"open 17"}
                                                     << QStringList{refusal, "idle"};
    // The refusal box does not end the request. While something is pending, 17 becomes the new
    // target and its page 9 opens on the answer.
    QTest::newRow("mental ray while pending opens its scene page on the answer")
        << QStringList{"maxwell"} << QStringList{"open 15", "open 17", "ready 0"}
        << QStringList{"install 15", "pending 15", refusal, "install 17", "pending 17",
                       "debug 130 pluginReadySlot 0 17", "wizard 9", "idle"};
    QTest::newRow("maya has no import") << QStringList{} << QStringList{"open 13"}
                                        << QStringList{"debug 172 no handler available for 13", "idle"};
    QTest::newRow("maya while pending becomes the target, which opens nothing")
        << QStringList{"maxwell"} << QStringList{"open 15", "open 13", "ready 0"}
        << QStringList{"install 15", "pending 15", "debug 172 no handler available for 13", "install 13",
                       "pending 13", "debug 130 pluginReadySlot 0 13", "idle"};
    // The answer arrives while page 5 is open, opens page 1 over it and clears the pending state.
    // When page 5 closes nothing is pending any more, so there is no "install 9" here, unlike in
    // the case above where Indigo was requested while pending.
    QTest::newRow("the answer while a wizard is open opens a second one over it")
        << QStringList{"maxwell"} << QStringList{"open 15", "open 9 {ready 0}"}
        << QStringList{"install 15", "pending 15", "wizard 5", "debug 130 pluginReadySlot 0 15", "wizard 1",
                       "idle", "idle"};
    QTest::newRow("maxwell sequence") << QStringList{} << QStringList{"open 16"}
                                      << QStringList{"wizard 1s", "idle"};
    // The exit answer comes before the first "idle", while the wizard is still up. The two "idle"
    // entries belong to the inner and the outer call.
    QTest::newRow("exit while a wizard is open is answered at once")
        << QStringList{} << QStringList{"open 15 {exit}"} << QStringList{"wizard 1", "exit VaneIntake", "idle", "idle"};
}

void TestVaneIntake::scenarios()
{
    QFETCH(QStringList, emptyPaths);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, trace);
    RoutingRun run;
    // The fixture's paths are filled in by default, so a row names only those that should count as
    // not installed.
    if (emptyPaths.contains("maxwell"))
        run.settings.maxwellPath.clear();
    if (emptyPaths.contains("indigo"))
        run.settings.indigoPath.clear();
    for (const QString &call : calls)
        run.call(call);
    // The whole trace is compared, so an extra box, wizard or signal fails as surely as a missing
    // one.
    QCOMPARE(run.trace, trace);
    // No wizard may stay open, or it would reach into the next row.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestVaneIntake::everyImportOpensItsFirstPage_data()
{
    QTest::addColumn<int>("app");
    QTest::addColumn<QString>("path"); // the renderer path field the import needs
    QTest::addColumn<QString>("wizard");
    // The number is the AppType value passed to the request, and the last column is the page
    // expected both at once and after an installation.
    QTest::newRow("Arnold") << 1 << "arnoldPath" << "wizard 14";
    QTest::newRow("Indigo") << 9 << "indigoPath" << "wizard 5";
    QTest::newRow("Indigo sequence") << 10 << "indigoPath" << "wizard 5s";
    QTest::newRow("KeyShot") << 11 << "keyshotPath" << "wizard 23";
    QTest::newRow("Maxwell") << 15 << "maxwellPath" << "wizard 1";
    QTest::newRow("Maxwell sequence") << 16 << "maxwellPath" << "wizard 1s";
    QTest::newRow("Octane") << 19 << "octanePath" << "wizard 20";
    QTest::newRow("RenderMan") << 21 << "rendermanPath" << "wizard 17";
    QTest::newRow("V-Ray") << 26 << "vrayPath" << "wizard 12";
}

void TestVaneIntake::everyImportOpensItsFirstPage()
{
    QFETCH(int, app);
    QFETCH(QString, path);
    QFETCH(QString, wizard);
    RoutingRun run;
    const QString open = QStringLiteral("open ") + QString::number(app);
    // All paths are set at this point, so the wizard opens directly and nothing becomes pending.
    run.call(open);
    // Without its support the same import waits for the installation, whatever its
    // result, and opens the same page then.
    const std::map<QString, QString PeskSettings::*> fields{
        {"arnoldPath", &PeskSettings::arnoldPath},     {"indigoPath", &PeskSettings::indigoPath},
        {"keyshotPath", &PeskSettings::keyshotPath},   {"maxwellPath", &PeskSettings::maxwellPath},
        {"octanePath", &PeskSettings::octanePath},     {"rendermanPath", &PeskSettings::rendermanPath},
        {"vrayPath", &PeskSettings::vrayPath}};
    (run.settings.*fields.at(path)).clear();
    // The mental ray path is never looked at.
    run.settings.mentalrayPath.clear();
    run.call(open);
    // A result other than 0, to show that the page opens whatever the installation reported.
    run.call(QStringLiteral("ready 1"));
    const QString n = QString::number(app);
    // The first two entries come from the direct call, the next two from the request without a
    // path, and the last three from the answer. For Arnold that is "wizard 14", "idle", "install
    // 1", "pending 1", the debug line, "wizard 14", "idle".
    QCOMPARE(run.trace, (QStringList{wizard, "idle", "install " + n, "pending " + n,
                                     "debug 130 pluginReadySlot 1 " + n, wizard, "idle"}));
}

void TestVaneIntake::exitAnswersOncePerCall()
{
    VaneIntake intake;
    QSignalSpy ready(&intake, &VaneIntake::readyForExitSignal);
    // No settings were handed over, so the answer must not depend on them. The count is checked
    // right after the call, which means the signal has to be sent from within the slot and not
    // later.
    intake.exitApplicationSlot();
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toString(), QStringLiteral("VaneIntake"));
    intake.exitApplicationSlot();
    QCOMPARE(ready.count(), 2);
}

void TestVaneIntake::plugInFacts()
{
    VaneIntake intake;
    // The number is fixed here, so a change of the plug-in's version has to be made in this test
    // too.
    QCOMPARE(intake.getVersion(), 17);
    QCOMPARE(intake.getObject(), &intake);
    QVERIFY(!intake.pendingInstall());
    // Casting a QObject to an interface works only when its class declares that interface to Qt's
    // meta-object system; inheriting from it is not enough.
    QVERIFY(qobject_cast<VaneIntakeInterface *>(intake.getObject()));
}

QTEST_MAIN(TestVaneIntake)
#include "tst_vaneintake.moc"

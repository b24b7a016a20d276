// Debug lines are written as qDebug writes them while debug output is kept, and once
// it is switched off (the client without "--debug") they are dropped before they are
// built: a job list of thousands pays nothing for its per-job lines.

#include <QtTest>

#include "base/debugoutput.h"

namespace {

QStringList caught;

void catchMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        caught << message;
}

} // namespace

class TestDebugOutput : public QObject
{
    Q_OBJECT

private slots:
    void debugLinesAsQDebugWritesThemUntilSwitchedOff();
};

void TestDebugOutput::debugLinesAsQDebugWritesThemUntilSwitchedOff()
{
    const QtMessageHandler previous = qInstallMessageHandler(catchMessage);
    int built = 0;
    const auto argument = [&built] {
        ++built;
        return QStringLiteral("job_1.max");
    };

    qDebug().noquote() << "312 upload " << argument();
    qCDebug(DebugOutput::category).noquote() << "312 upload " << argument();
    qCDebug(DebugOutput::category, "206 continue");
    QCOMPARE(caught, QStringList({"312 upload  job_1.max", "312 upload  job_1.max", "206 continue"}));
    QCOMPARE(built, 2);

    DebugOutput::switchOff();
    qCDebug(DebugOutput::category).noquote() << "312 upload " << argument();
    qCDebug(DebugOutput::category, "206 continue");
    QCOMPARE(built, 2);
    QCOMPARE(caught.size(), 3);
    // Warnings are not debug output: they still reach the handler.
    QVERIFY(DebugOutput::category().isWarningEnabled());

    qInstallMessageHandler(previous);
}

QTEST_GUILESS_MAIN(TestDebugOutput)
#include "tst_debugoutput.moc"

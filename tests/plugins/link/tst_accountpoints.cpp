// The account's render points: the balance reply, the out-of-points push and the
// points-bought push, and what each does to the jobs.

#include <QtTest>

#include "linktestsupport.h"

#include <QAction>

namespace {

// The leading space belongs to the label: outOfPoints() compares a job's whole action text with
// its name plus this suffix, so any other wording or spacing counts as not out of points.
const QString kOutOfPoints = QStringLiteral(" PAUSED - Out of render points");

// Three jobs: one rendering, one downloading, one downloaded.
struct Jobs
{
    PeskProject *rendering;
    PeskProject *downloading;
    PeskProject *downloaded;
    explicit Jobs(LinkSettings &fixture)
    {
        rendering = fixture.addJob(QStringLiteral("alpha"), QStringLiteral("1"));
        rendering->isRendering = true;
        downloading = fixture.addJob(QStringLiteral("beta"), QStringLiteral("2"));
        downloading->isDownloading = true;
        downloaded = fixture.addJob(QStringLiteral("gamma"), QStringLiteral("3"));
        downloaded->isDownloaded = true;
        downloaded->jobAction->setText(QStringLiteral("gamma DOWNLOADED"));
    }
    // Goes by the label in the menu and not by the flags, so a job whose state changed without a
    // new text is missing here. Names come in the fixed order alpha, beta, gamma, which the
    // expected lists must follow.
    QStringList outOfPoints() const
    {
        QStringList names;
        for (PeskProject *job : {rendering, downloading, downloaded})
            if (job->jobAction->text() == job->name + kOutOfPoints)
                names << job->name;
        return names;
    }
};

// Cuts each line at its first ": " only, so a message that has its own colon survives whole: a
// stamp followed by ": getRenderpoints: 01" gives "getRenderpoints: 01".
QStringList logLines(const LinkSettings &fixture)
{
    QStringList lines;
    const QString log = QString::fromUtf8(fixture.folder.readFile(QStringLiteral("logFile.log")));
    for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << line.section(QStringLiteral(": "), 1).trimmed(); // without the time stamp
    return lines;
}

} // namespace

class TestAccountPoints : public QObject
{
    Q_OBJECT
private slots:
    // The spies store signal arguments as QVariant, which needs the job pointer type to be known
    // to the meta-type system before the first spy is made.
    void initTestCase() { qRegisterMetaType<PeskProject *>(); }
    void balance_data();
    void balance();
    void jobOutOfPoints_data();
    void jobOutOfPoints();
    void renderPointsBought();
};

void TestAccountPoints::balance_data()
{
    QTest::addColumn<QString>("result"); // JSON value; empty: no "result"
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("paid");
    QTest::addColumn<QStringList>("outOfPoints");
    QTest::addColumn<QString>("lastLine");

    const QStringList none;
    const QStringList notDownloaded{"alpha", "beta"};
    // The expected log line is the balance with the paid flag written straight after it: 250 and 1
    // give "2501", -12.5 and 0 give "-12.50", 1.23457e+06 and 1 give "1.23457e+061".
    QTest::newRow("in credit") << "250" << 250.0 << true << none << "getRenderpoints: 2501";
    QTest::newRow("zero is in credit") << "0" << 0.0 << true << none << "getRenderpoints: 01";
    QTest::newRow("negative") << "-12.5" << -12.5 << false << notDownloaded << "getRenderpoints: -12.50";
    QTest::newRow("six significant digits") << "1234567" << 1234567.0 << true << none
                                            << "getRenderpoints: 1.23457e+061";
    QTest::newRow("missing counts as zero") << QString() << 0.0 << true << none << "getRenderpoints: 01";
    // The quotes make this a JSON string. It is not converted to -5, which would put the account
    // in debt, but read as 0, which is still in credit.
    QTest::newRow("text counts as zero") << R"("-5")" << 0.0 << true << none << "getRenderpoints: 01";
}

void TestAccountPoints::balance()
{
    QFETCH(QString, result);
    QFETCH(double, points);
    QFETCH(bool, paid);
    QFETCH(QStringList, outOfPoints);
    QFETCH(QString, lastLine);

    LinkSettings fixture;
    // Both values start out wrong for every row, the flag inverted and 99 as the balance, so the
    // comparisons below pass only if the reply really set them.
    fixture.settings.isPaid = !paid;
    fixture.settings.renderPoints = 99;
    Jobs jobs(fixture);
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);
    // The spies are made after the link has its settings, so the counts below cover just what the
    // message triggers.
    QSignalSpy status(&link, SIGNAL(updateStatusInfoSignal()));
    QSignalSpy submenu(&link, SIGNAL(buildRenderJobSubmenuSignal()));
    QSignalSpy notices(&fixture.settings, SIGNAL(showMessageSignal(QString,QString,QString,PeskProject*)));

    // The column's text is pasted in unquoted, so it must be valid JSON itself: -12.5 becomes
    // {"result":-12.5}, while an empty text leaves the data object without the key.
    const QString data = result.isEmpty() ? QStringLiteral("{}") : QStringLiteral(R"({"result":%1})").arg(result);
    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"getRenderpoints","data":%1})").arg(data));

    QCOMPARE(fixture.settings.renderPoints, points);
    QCOMPARE(fixture.settings.isPaid, paid);
    QCOMPARE(jobs.outOfPoints(), outOfPoints);
    if (!paid) {
        QVERIFY(jobs.rendering->isPaused && !jobs.rendering->isRendering);
        QVERIFY(jobs.downloading->isOutOfRenderPoints);
        QVERIFY(!jobs.downloaded->isPaused && !jobs.downloaded->isOutOfRenderPoints);
    }
    // One notice per job that was stopped: two for the negative balance, none for a job already
    // downloaded and none while in credit.
    QCOMPARE(notices.count(), outOfPoints.size());
    for (const QList<QVariant> &notice : notices)
        QCOMPARE(notice.at(2).toString(), QStringLiteral("OutOfRenderPoints"));
    // The submenu is rebuilt once for the whole reply, although two jobs changed; the status
    // signal comes once whether or not the account is in credit.
    QCOMPARE(submenu.count(), paid ? 0 : 1);
    QCOMPARE(status.count(), 1);
    const QStringList lines = logLines(fixture);
    QCOMPARE(lines.last(), lastLine);
    QCOMPARE(lines.contains(QStringLiteral("1166: isPaid = false")), !paid);
}

void TestAccountPoints::jobOutOfPoints_data()
{
    QTest::addColumn<bool>("allDownloaded");
    QTest::addColumn<QStringList>("outOfPoints");
    QTest::newRow("jobs still to download") << false << QStringList{"alpha", "beta"};
    QTest::newRow("every job downloaded") << true << QStringList();
}

// The push names gamma, the one job that is downloaded from the start, yet alpha and beta are the
// ones stopped: the scene in the message does not choose the job, the download state does.
void TestAccountPoints::jobOutOfPoints()
{
    QFETCH(bool, allDownloaded);
    QFETCH(QStringList, outOfPoints);

    LinkSettings fixture;
    fixture.settings.renderPoints = 10;
    Jobs jobs(fixture);
    // A job deleted on the server counts like any other here.
    jobs.rendering->isDeleted = true;
    if (allDownloaded) {
        jobs.rendering->isDownloaded = true;
        jobs.downloading->isDownloaded = true;
    }
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);
    QSignalSpy sent(&link, SIGNAL(webSocketMessageSignal(QString)));

    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"jobOutOfPoints","data":{"scene":"gamma"}})"));
    QCOMPARE(jobs.outOfPoints(), outOfPoints);
    // The push marks jobs only. The account keeps its paid flag and its balance of 10, and no
    // balance request goes out.
    QVERIFY(fixture.settings.isPaid);
    QCOMPARE(fixture.settings.renderPoints, 10.0);
    QCOMPARE(sent.count(), 0);
}

// A purchase push carries no balance, so the link answers it with a getRenderpoints request and a
// notice. Alpha is stopped beforehand to show that it stays stopped until that request is
// answered.
void TestAccountPoints::renderPointsBought()
{
    LinkSettings fixture;
    Jobs jobs(fixture);
    jobs.rendering->setOutOfRenderPoints();
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);
    QSignalSpy sent(&link, SIGNAL(webSocketMessageSignal(QString)));
    QSignalSpy notices(&link, SIGNAL(showMessageSignal(QString,QString,QString,PeskProject*)));

    link.parseJsonMessageSlot(QStringLiteral(R"({"action":"renderpointsBought"})"));
    QCOMPARE(sentTexts(sent), QStringList{QStringLiteral(R"({"action":"getRenderpoints","data":{"virtual":true}})")});
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Render points bought"));
    QCOMPARE(notices.at(0).at(1).toString(), QStringLiteral("Render points bought"));
    QCOMPARE(notices.at(0).at(2).toString(), QStringLiteral("RenderPointsBought"));
    // Checked apart from the null pointer below, because value() on an invalid QVariant would also
    // return null and hide an argument that was never recorded.
    QVERIFY(notices.at(0).at(3).isValid());
    QCOMPARE(notices.at(0).at(3).value<PeskProject *>(), static_cast<PeskProject *>(nullptr));
    // Nothing restarts before the balance arrives.
    QCOMPARE(jobs.outOfPoints(), QStringList{"alpha"});
}

QTEST_MAIN(TestAccountPoints)
#include "tst_accountpoints.moc"

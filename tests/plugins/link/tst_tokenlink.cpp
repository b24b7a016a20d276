// Portal pages opened with the login token: the "getUserToken" request, the address
// built from its reply, and which addresses get the token at all. The browser is
// replaced by URL handlers that record what would be opened.

#include "base/logqueue.h"

#include <QtTest>

#include "linktestsupport.h"
#include "urlrecorder.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace {

// Holds the debug output of the row in progress: openedPage() clears it before the call and reads
// it after the message handler has been taken out again.
QStringList g_debug;
// The log's thread sends the log lines' copies.
void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    // The handler is called from the log's thread as well as from the test's, and QStringList is
    // not made for writes from two threads. A function's static is initialised thread-safely, so
    // the lock itself needs no set-up.
    static QMutex lock;
    QMutexLocker guard(&lock);
    g_debug << text;
}

// The file and script schemes are included although such addresses must not be opened. If one were
// passed on, the recorder would note it and the test would fail, instead of the desktop acting on
// it.
const QStringList kSchemes{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file"),
                           QStringLiteral("javascript")};

} // namespace

class TestTokenLink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void request();
    void requestForNonWebAddress();
    void openedPage_data();
    void openedPage();

private:
    // Made and dropped around every test function and every data row, so the recorded addresses
    // start empty each time.
    std::unique_ptr<UrlRecorder> browser;
};

void TestTokenLink::init()
{
    browser = std::make_unique<UrlRecorder>(kSchemes);
}

// Drops the recorder before init() makes the next one. Assigning over it would construct the new
// recorder while the old one still existed.
void TestTokenLink::cleanup()
{
    browser.reset();
}

void TestTokenLink::request()
{
    LinkSettings fixture;
    CaughtLink<> link(fixture.settings);
    const QSignalSpy &sent = link.sent;

    // The settings store's relay reaches the slot as well.
    emit fixture.settings.openLinkWithTokenSignal(fixture.settings.urlPayments);
    // The whole message is compared as text. QJsonObject keeps its keys sorted, so the order in
    // which they are listed here does not matter.
    const QString expected = compact(QJsonObject{
        {QStringLiteral("action"), QStringLiteral("getUserToken")},
        {QStringLiteral("custom"), QJsonObject{{QStringLiteral("linkUrl"), fixture.settings.urlPayments}}},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("scene"), QString()}}}});
    // Pins the built-in address; the comparison of the request alone would also hold for an empty
    // one.
    QCOMPARE(fixture.settings.urlPayments, QStringLiteral("https://portal.quilmpesk.com/my-quilm/payments"));
    QCOMPARE(sentTexts(sent), QStringList{expected});
    // The temporary job is neither listed nor kept.
    QPointer<PeskProject> temporary = link.findChild<PeskProject *>();
    QVERIFY(fixture.settings.jobList.isEmpty());
    // The test runs no event loop, so the deferred deletion of the temporary job is delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(temporary.isNull());
    // Sending the request opens nothing. A page is opened only once the reply with the token
    // arrives, as openedPage() shows.
    QVERIFY(browser->urls.isEmpty());
}

// The address is already checked before the request, so no token is even asked for when the link
// is not a web page.
void TestTokenLink::requestForNonWebAddress()
{
    LinkSettings fixture;
    CaughtLink<> link(fixture.settings);
    const QSignalSpy &sent = link.sent;

    link.openLinkWithTokenSlot(QStringLiteral("file:///etc/passwd"));
    QCOMPARE(sent.count(), 0);
}

void TestTokenLink::openedPage_data()
{
    QTest::addColumn<QString>("linkUrl"); // null: no "custom" in the reply
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("paymentsPage"); // empty: as built in
    QTest::addColumn<QString>("opened");       // empty: nothing opened

    // These two parameters go to every page that is opened, with or without the token. The last
    // part of the version, 17, is set in openedPage().
    const QString keys = QStringLiteral("peskId=pesk-0001&qpversion=1.4.17");
    const QString cc = QStringLiteral("https://portal.quilmpesk.com/my-quilm/control-center/");
    QTest::newRow("page without query") << cc << "tok-1" << QString() << cc + "?ql_token=tok-1&" + keys;
    // A query that is already there is continued with "&", and its escapes stay as they are: "%20"
    // must not become "%2520".
    QTest::newRow("page with query")
        << "https://portal.quilmpesk.com/my-quilm/support-ticket/new-ticket?subject=Upload%20failed&message=Job%201"
        << "tok-1" << QString()
        << "https://portal.quilmpesk.com/my-quilm/support-ticket/new-ticket?subject=Upload%20failed&message=Job%201"
           "&ql_token=tok-1&" + keys;
    // The page is named in the fragment, so the parameters go behind the fragment and not in front
    // of the "#".
    QTest::newRow("page routed by its fragment")
        << "https://portal.quilmpesk.com/my-quilm/#/team-manager/overview" << "tok-1" << QString()
        << "https://portal.quilmpesk.com/my-quilm/#/team-manager/overview?ql_token=tok-1&" + keys;
    QTest::newRow("web-site page") << "https://www.quilmpesk.com/en/lets-go/calculator" << "tok-1" << QString()
                                   << "https://www.quilmpesk.com/en/lets-go/calculator?ql_token=tok-1&" + keys;
    // Each delimiter in the token is escaped: "&" to %26, "=" to %3D, the space to %20, "#" to
    // %23, "%" to %25 and "+" to %2B. Unescaped, "&" would end the value early and "#" would start
    // a fragment.
    QTest::newRow("token with delimiters is encoded")
        << cc << "a&b=c #d%e+f" << QString() << cc + "?ql_token=a%26b%3Dc%20%23d%25e%2Bf&" + keys;
    // Host names do not depend on case, and QUrl stores them in lower case, so this is still the
    // portal.
    QTest::newRow("host in upper case") << "https://PORTAL.quilmpesk.com/x" << "tok-1" << QString()
                                        << "https://portal.quilmpesk.com/x?ql_token=tok-1&" + keys;
    // The third column makes this address the payments page, and its host then gets the token. The
    // row "test portal not configured" opens the same address with the built-in setting and gets
    // none.
    QTest::newRow("configured test portal")
        << "https://portal.test.quilmpesk.com/my-quilm/payments" << "tok-1"
        << "https://portal.test.quilmpesk.com/my-quilm/payments"
        << "https://portal.test.quilmpesk.com/my-quilm/payments?ql_token=tok-1&" + keys;

    // Anything else opens without the token.
    QTest::newRow("foreign host") << "https://evil.example/p" << "tok-1" << QString()
                                  << "https://evil.example/p?" + keys;
    QTest::newRow("foreign host with query") << "https://evil.example/p?a=1" << "tok-1" << QString()
                                             << "https://evil.example/p?a=1&" + keys;
    QTest::newRow("test portal not configured")
        << "https://portal.test.quilmpesk.com/my-quilm/payments" << "tok-1" << QString()
        << "https://portal.test.quilmpesk.com/my-quilm/payments?" + keys;
    // The host has to match as a whole; a comparison of its beginning would take this one for the
    // portal.
    QTest::newRow("look-alike host") << "https://portal.quilmpesk.com.evil.example/" << "tok-1" << QString()
                                     << "https://portal.quilmpesk.com.evil.example/?" + keys;
    // What stands before the "@" is a user name. The host of this address is evil.example.
    QTest::newRow("portal host as user name") << "https://portal.quilmpesk.com@evil.example/" << "tok-1" << QString()
                                              << "https://portal.quilmpesk.com@evil.example/?" + keys;
    // The host is right, but over plain http the token would travel unencrypted, so it is left
    // off.
    QTest::newRow("plain http to the portal") << "http://portal.quilmpesk.com/my-quilm/payments" << "tok-1"
                                              << QString() << "http://portal.quilmpesk.com/my-quilm/payments?" + keys;
    // The port plays no part in the decision: with https and the portal's host the token is added.
    QTest::newRow("other port on the portal host")
        << "https://portal.quilmpesk.com:8443/x" << "tok-1" << QString()
        << "https://portal.quilmpesk.com:8443/x?ql_token=tok-1&" + keys;

    // Nothing but web pages reach the browser.
    QTest::newRow("no link in the reply") << QString() << "tok-1" << QString() << QString();
    QTest::newRow("file address") << "file:///etc/passwd" << "tok-1" << QString() << QString();
    QTest::newRow("script address") << "javascript:alert(1)" << "tok-1" << QString() << QString();
}

void TestTokenLink::openedPage()
{
    QFETCH(QString, linkUrl);
    QFETCH(QString, token);
    QFETCH(QString, paymentsPage);
    QFETCH(QString, opened);

    LinkSettings fixture;
    if (!paymentsPage.isEmpty())
        fixture.settings.urlPayments = paymentsPage;
    fixture.settings.quilmPeskVersionSub = 17;
    VaneLink link;
    link.setPeskSettings(&fixture.settings);
    detachTransport(link);

    QJsonObject reply{{QStringLiteral("action"), QStringLiteral("getUserToken")},
                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("token"), token}}}};
    // Only a null text leaves "custom" out of the reply, which is the row "no link in the reply".
    if (!linkUrl.isNull())
        reply.insert(QStringLiteral("custom"), QJsonObject{{QStringLiteral("linkUrl"), linkUrl}});
    g_debug.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    link.parseJsonMessageSlot(compact(reply));
    LogQueue::flush(); // the log lines' debug copies come from the log's thread
    // Restored only after the flush. Copies that came later would go to the previous handler, and
    // a token in them would go unseen.
    qInstallMessageHandler(previous);

    // The token never shows in the log or the debug output, opened or not.
    const QString log = QString::fromUtf8(fixture.folder.readFile(QStringLiteral("logFile.log")));
    QVERIFY(!log.contains(token));
    QVERIFY(!g_debug.join(QLatin1Char('\n')).contains(token));

    if (opened.isEmpty()) {
        QCOMPARE(browser->urls.size(), 0);
        return;
    }
    QCOMPARE(browser->urls.size(), 1);
    // Compares the encoded bytes, because a comparison of displayed texts could hide a missing or
    // doubled escape.
    QCOMPARE(QString::fromLatin1(browser->urls.at(0).toEncoded()), opened);
}

QTEST_MAIN(TestTokenLink)
#include "tst_tokenlink.moc"

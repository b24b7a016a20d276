/*
 * Checks that SecretFilter::filter blanks the values of secret keys in messages and addresses and
 * leaves other text as it was. One table gives texts with the parts that must vanish and the parts
 * that must survive; the other gives texts that must come back identical. The rows cover valid
 * JSON, text that does not parse as JSON, messages nested inside a string, and plain addresses.
 */
#include <QtTest>

#include "base/secretfilter.h"

class TestSecretFilter : public QObject
{
    Q_OBJECT
private slots:
    void blanksSecrets_data();
    void blanksSecrets();
    void textWithoutSecretsIsUnchanged_data();
    void textWithoutSecretsIsUnchanged();
};

void TestSecretFilter::blanksSecrets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("secrets"); // must be gone
    QTest::addColumn<QStringList>("kept");    // must still be there

    QTest::newRow("login message")
        << R"({"action":"login","data":{"client":"pesk","pass":"pw1","user":"anna"}})"
        << QStringList{"pw1"} << QStringList{R"("user":"anna")", R"("pass":"***")"};
    QTest::newRow("login reply, spaced")
        << R"({ "action": "login", "data": { "customFtpPass": "ftp1", "is_logged_in": true } })"
        << QStringList{"ftp1"} << QStringList{"is_logged_in"};
    // The value of a secret key need not be a string. Here the number 4711 goes, and so does the
    // whole object under "pass": pw2 must vanish although its own key is "deep".
    QTest::newRow("tokens, any value type")
        << R"({"data":{"token":"tok1","ql_token":4711,"list":[{"pass":{"deep":"pw2"}}]}})"
        << QStringList{"tok1", "4711", "pw2"} << QStringList{"list"};
    QTest::newRow("token in an address")
        << R"({"custom":{"linkUrl":"https://portal/page?ql_token=ql1&peskId=7"}})"
        << QStringList{"ql1"} << QStringList{"peskId=7", "ql_token=***"};
    QTest::newRow("message inside a string")
        << R"({"action":"relay","data":"{\"pass\":\"pw3\",\"user\":\"bob\"}"})"
        << QStringList{"pw3"} << QStringList{"bob"};
    QTest::newRow("not JSON: text before the object")
        << R"(garbage {"pass":"pw4","user":"carl"})" << QStringList{"pw4"} << QStringList{R"("user":"carl")"};
    // The extra brace at the end keeps the text from parsing. The escaped quote belongs to the
    // value, so a match that stopped there would leave 5x behind; both halves are looked for.
    QTest::newRow("not JSON: quote inside the secret")
        << R"({"pass":"pw\"5x","user":"dora"}{)" << QStringList{"pw", "5x"} << QStringList{R"("user":"dora")"};
    QTest::newRow("not JSON: two objects")
        << R"({"data":{"token":"tok2"}}{"data":{"password":"pw6"}})" << QStringList{"tok2", "pw6"}
        << QStringList{};
    QTest::newRow("not JSON: escaped message, bare value")
        << R"(x \"pass\":\"pw7\", \"customFtpPass\":12345})" << QStringList{"pw7", "12345"} << QStringList{};
    QTest::newRow("plain address") << "https://portal/x?a=1&token=tok3#top" << QStringList{"tok3"}
                                   << QStringList{"a=1", "#top"};
    // JSON may write the letters of a key as escapes.
    QTest::newRow("escaped key")
        << R"({"data":{"customFtp\u0050ass":"ftp2","user":"eve"}})" << QStringList{"ftp2"} << QStringList{"eve"};
    QTest::newRow("not JSON: two objects, escaped keys")
        << R"({}{"data":{"tok\u0065n":"tok4","p\u0061ss":"pw8"}})" << QStringList{"tok4", "pw8"} << QStringList{};
    QTest::newRow("not JSON: escaped message, escaped key")
        << R"(x {\"t\\u006fken\":\"tok5\"})" << QStringList{"tok5"} << QStringList{};
    // The outer text parses, but the string under "data" holds two objects in a row and so does
    // not parse as a message of its own.
    QTest::newRow("message inside a string, two objects, escaped key")
        << R"({"action":"relay","data":"{}{\"p\\u0061ss\":\"pw9\"}"})" << QStringList{"pw9"} << QStringList{"relay"};
}

void TestSecretFilter::blanksSecrets()
{
    QFETCH(QString, text);
    QFETCH(QStringList, secrets);
    QFETCH(QStringList, kept);
    const QString filtered = SecretFilter::filter(text);
    for (const QString &secret : secrets)
        QVERIFY2(!filtered.contains(secret), qPrintable(filtered));
    for (const QString &part : kept)
        QVERIFY2(filtered.contains(part), qPrintable(filtered));
    // Each row has a secret, so the mask must show up. A filter that dropped the value, or the
    // whole text, would fail here.
    QVERIFY(filtered.contains(SecretFilter::mask()));
}

void TestSecretFilter::textWithoutSecretsIsUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("spaced JSON") << R"({ "action": "jobStateChange", "data": { "state": 1.0 } })";
    // Keys are matched whole: these only look like secrets.
    QTest::newRow("similar keys") << R"({"passes":2,"bypass":"x","tokens":[1],"passive":"pass"})";
    // Here "pass" is the value of username and not a key, so it stays.
    QTest::newRow("plain text") << "websocket url: wss://queue.localhost:1/queue/socket?username=pass";
    QTest::newRow("empty") << "";
}

void TestSecretFilter::textWithoutSecretsIsUnchanged()
{
    QFETCH(QString, text);
    // The comparison is exact: a filter that parsed the JSON and wrote it out again would fail on
    // the spaces and the 1.0 of the first row.
    QCOMPARE(SecretFilter::filter(text), text);
}

QTEST_MAIN(TestSecretFilter)
#include "tst_secretfilter.moc"

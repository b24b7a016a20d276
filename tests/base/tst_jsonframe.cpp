// A frame of several JSON objects in a row: only the last one counts.

#include <QtTest>

#include "base/jsonframe.h"

#include <QJsonDocument>
#include <QJsonParseError>

// Checks where the last object of a frame is cut out and what parsing it gives, with both tests
// fed from one table of frames. The cutting test compares with text written in each row, while the
// parsing test takes Qt's parse of the cut text as its expectation. The second test thus relies on
// the first for where the object starts.
class TestJsonFrame : public QObject
{
    Q_OBJECT
private slots:
    void lastTopLevelObject_data();
    void lastTopLevelObject();
    void parseLast_data();
    void parseLast();
};

void TestJsonFrame::lastTopLevelObject_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("last");
    QTest::newRow("one object") << R"({"a":{"b":1}})" << R"({"a":{"b":1}})";
    QTest::newRow("two objects") << R"({"a":1}{"b":2})" << R"({"b":2})";
    QTest::newRow("three, with space between") << R"({"a":1} {"b":{}} {"c":3})" << R"({"c":3})";
    QTest::newRow("braces in a string") << R"({"a":"}{"}{"b":"{"})" << R"({"b":"{"})";
    // The backslash keeps the quote inside the string, so the braces after it are text and must
    // not end the first object.
    QTest::newRow("escaped quote in a string") << R"({"a":"\"}{"}{"b":2})" << R"({"b":2})";
    // Two backslashes are one escaped backslash, so here the quote does end the string and the
    // brace after it counts.
    QTest::newRow("escaped backslash before the quote") << R"({"a":"\\"}{"b":2})" << R"({"b":2})";
    QTest::newRow("an object in a string only") << R"({"a":"x\"{\"y"})" << R"({"a":"x\"{\"y"})";
    QTest::newRow("text before the first object") << R"(  {"a":1})" << R"(  {"a":1})";
    // An object that is never closed still counts as the last, from its opening brace to the end
    // of the frame.
    QTest::newRow("unterminated string") << R"({"a":1}{"b":"{)" << R"({"b":"{)";
    QTest::newRow("backslash at the very end") << "{\"a\":1}{\"b\":\"\\" << "{\"b\":\"\\";
    // After the surplus brace no second object is cut out: the frame comes back whole.
    QTest::newRow("a closing brace too many") << R"({"a":1}}{"b":2})" << R"({"a":1}}{"b":2})";
    QTest::newRow("empty") << QString() << QString();
}

void TestJsonFrame::lastTopLevelObject()
{
    QFETCH(QString, frame);
    QFETCH(QString, last);
    QCOMPARE(JsonFrame::lastTopLevelObject(frame), last);
}

// The parse of the last object gives what parsing lastTopLevelObject's text gives, also
// for frames that parse whole but are no object, and for broken ones.
void TestJsonFrame::parseLast_data()
{
    // Brings both columns along with its rows. The rows added here leave the second one empty, as
    // parseLast does not fetch it.
    lastTopLevelObject_data();
    QTest::newRow("one object, space around") << " \r\n{\"a\":[1,{\"b\":2}]}\n " << QString();
    QTest::newRow("an array of objects") << R"([{"a":1},{"b":2}])" << QString();
    QTest::newRow("an array of one object") << R"([{"a":1}])" << QString();
    QTest::newRow("a broken first object") << R"({"a":}{"b":2})" << QString();
    QTest::newRow("a broken last object") << R"({"a":1}{"b":})" << QString();
    QTest::newRow("an object, then text") << R"({"a":1}x)" << QString();
    QTest::newRow("a number") << "12" << QString();
    QTest::newRow("not UTF-16 clean") << QString::fromUtf8("{\"a\":\"\xc3\xa9\xe2\x82\xac\"}{\"b\":\"\xf0\x9f\x98\x80\"}")
                                      << QString();
}

void TestJsonFrame::parseLast()
{
    QFETCH(QString, frame);
    QJsonParseError expectedError;
    const QJsonDocument expected = QJsonDocument::fromJson(JsonFrame::lastTopLevelObject(frame).toUtf8(), &expectedError);
    QJsonParseError error;
    error.error = QJsonParseError::NoError;
    const QJsonDocument parsed = JsonFrame::parseLast(frame, &error);
    QCOMPARE(error.error, expectedError.error);
    // The offset counts from the start of the cut text, not of the frame: for {"a":1}{"b":} it
    // lies within {"b":}.
    QCOMPARE(error.offset, expectedError.offset);
    QCOMPARE(parsed, expected);
    QCOMPARE(parsed.isObject(), expected.isObject());
    QCOMPARE(parsed.isNull(), expected.isNull());
    // And without an error to fill in.
    QCOMPARE(JsonFrame::parseLast(frame, nullptr), expected);
}

QTEST_APPLESS_MAIN(TestJsonFrame)
#include "tst_jsonframe.moc"

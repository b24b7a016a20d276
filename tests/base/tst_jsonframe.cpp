// A frame of several JSON objects in a row: only the last one counts.

#include <QtTest>

#include "base/jsonframe.h"

class TestJsonFrame : public QObject
{
    Q_OBJECT
private slots:
    void lastTopLevelObject_data();
    void lastTopLevelObject();
};

void TestJsonFrame::lastTopLevelObject_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("last");
    QTest::newRow("one object") << R"({"a":{"b":1}})" << R"({"a":{"b":1}})";
    QTest::newRow("two objects") << R"({"a":1}{"b":2})" << R"({"b":2})";
    QTest::newRow("three, with space between") << R"({"a":1} {"b":{}} {"c":3})" << R"({"c":3})";
    QTest::newRow("braces in a string") << R"({"a":"}{"}{"b":"{"})" << R"({"b":"{"})";
    QTest::newRow("escaped quote in a string") << R"({"a":"\"}{"}{"b":2})" << R"({"b":2})";
    QTest::newRow("escaped backslash before the quote") << R"({"a":"\\"}{"b":2})" << R"({"b":2})";
    QTest::newRow("an object in a string only") << R"({"a":"x\"{\"y"})" << R"({"a":"x\"{\"y"})";
    QTest::newRow("text before the first object") << R"(  {"a":1})" << R"(  {"a":1})";
    QTest::newRow("unterminated string") << R"({"a":1}{"b":"{)" << R"({"b":"{)";
    QTest::newRow("backslash at the very end") << "{\"a\":1}{\"b\":\"\\" << "{\"b\":\"\\";
    QTest::newRow("a closing brace too many") << R"({"a":1}}{"b":2})" << R"({"a":1}}{"b":2})";
    QTest::newRow("empty") << QString() << QString();
}

void TestJsonFrame::lastTopLevelObject()
{
    QFETCH(QString, frame);
    QFETCH(QString, last);
    QCOMPARE(JsonFrame::lastTopLevelObject(frame), last);
}

QTEST_APPLESS_MAIN(TestJsonFrame)
#include "tst_jsonframe.moc"

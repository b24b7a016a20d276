// What a failed transfer tells the user, and which upload failures no attempt mends.

#include "transfer/transfermessage.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

using Code = TransferError::Code;
using Direction = TransferMessage::Direction;
// QtTest keeps the table cells by meta type, so both enums are declared to it before addColumn and
// QFETCH use them. The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(TransferError::Code)
Q_DECLARE_METATYPE(TransferMessage::Direction)

namespace {
// Gives the C library's own words for an errno value. The rows append them to a path, so the
// expected text follows the wording of the machine that runs the test instead of a fixed English
// phrase.
QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}
} // namespace

class TestTransferMessage : public QObject
{
    Q_OBJECT

private slots:
    void plainWords_data();
    void plainWords();
    void nothingForNoError();
};

void TestTransferMessage::plainWords_data()
{
    // The order of the columns is the order in which each row streams its values. QFETCH finds
    // them again by these names, so a renamed column has to be renamed in plainWords() too.
    QTest::addColumn<Code>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("serverReply");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<QString>("sentence");     // the message begins with it
    // Checked for every row, the download rows included, because uploadRetryCannotMend() is given
    // the error alone and no direction.
    QTest::addColumn<bool>("retryCannotMend"); // as an upload failure

    const QString full = QStringLiteral("cannot write /dl/f.exr: ") + systemText(ENOSPC);
    QTest::newRow("full download disk")
        << Code::LocalFileError << full << 0 << Direction::Download
        << "The disk is full: no space left on the disk" << true;
    QTest::newRow("download folder not writable")
        << Code::LocalFileError << QStringLiteral("cannot write /dl/f.exr: ") + systemText(EACCES) << 0
        << Direction::Download << "The download folder cannot be written: permission denied" << true;
    QTest::newRow("local file gone")
        << Code::LocalFileError << QStringLiteral("cannot read /u/tex/a.png: ") + systemText(ENOENT) << 0
        << Direction::Upload << "The local file is gone" << true;
    QTest::newRow("refused login")
        << Code::LoginFailed << QStringLiteral("Access denied: 530") << 530 << Direction::Upload
        << "The file server refused the login" << true;
    // This row and the next share one error code and differ in the reply: 552 has to be told as a
    // full quota, 550 as a refused write. Both leave a further attempt open.
    QTest::newRow("quota full")
        << Code::RemoteRefused << QStringLiteral("Failed FTP upload: 552") << 552 << Direction::Upload
        << "The file server has no room left for the file (storage quota full)" << false;
    QTest::newRow("refused write")
        << Code::RemoteRefused << QStringLiteral("550 Permission denied") << 550 << Direction::Upload
        << "The file server refused to write the file" << false;
    QTest::newRow("proxy method not spoken")
        << Code::ProxyUnsupported << QStringLiteral("FTP proxy method 5 is not supported") << 0
        << Direction::Upload << "The FTP proxy's login method cannot be used" << true;
    QTest::newRow("changed host key: the layer's verdict holds")
        << Code::HostKeyChanged << QStringLiteral("the server's host key has changed") << 0
        << Direction::Upload << "The file server could not be verified" << true;
    QTest::newRow("server gone: waiting mends it")
        << Code::ConnectFailed << QStringLiteral("Couldn't connect to server") << 0 << Direction::Upload
        << "The file server cannot be reached" << false;
    // An error without a sentence of its own falls back to the text it carries, so the message
    // begins with that text.
    QTest::newRow("no sentence: the layer's text")
        << Code::Failed << QStringLiteral("TORVA: something odd") << 0 << Direction::Upload
        << "TORVA: something odd" << false;
}

void TestTransferMessage::plainWords()
{
    QFETCH(Code, code);
    QFETCH(QString, text);
    QFETCH(int, serverReply);
    QFETCH(Direction, direction);
    QFETCH(QString, sentence);
    QFETCH(bool, retryCannotMend);

    // The reply code is not a constructor argument and is set afterwards; 0 stands for no reply
    // from a server.
    TransferError error(code, text);
    error.serverReply = serverReply;
    const QString message = TransferMessage::plainWords(error, direction);
    // Only the beginning is compared, since the details follow the sentence. The exact form of the
    // whole message is pinned once, in nothingForNoError().
    QVERIFY2(message.startsWith(sentence), qPrintable(message));
    // The layer's own words and the server's code stay readable behind the sentence.
    QVERIFY2(message.contains(text), qPrintable(message));
    // A row with reply 0 has no number to show, so nothing is asked of the message there.
    if (serverReply)
        QVERIFY(message.contains(QString::number(serverReply)));
    QCOMPARE(TransferMessage::uploadRetryCannotMend(error), retryCannotMend);
}

void TestTransferMessage::nothingForNoError()
{
    // A default-constructed error means no error and has to give an empty message, not a general
    // sentence.
    QCOMPARE(TransferMessage::plainWords(TransferError(), Direction::Upload), QString());
    TransferError refused(Code::RemoteRefused, QStringLiteral("STOR refused"));
    refused.serverReply = 553;
    // Pins the full layout: the sentence with its full stop, then in brackets the error's text and
    // the reply, here 553. Any change to the punctuation breaks this comparison.
    QCOMPARE(TransferMessage::plainWords(refused, Direction::Upload),
             QStringLiteral("The file server refused to write the file. (STOR refused, server reply 553)"));
}

// No application object is created; the tests only pass values to functions and need no event
// loop.
QTEST_APPLESS_MAIN(TestTransferMessage)
#include "tst_transfermessage.moc"

// pesk-queue-server: the test queue server as a program.
//
//   pesk-queue-server [--port N] (--cert-dir DIR [--label L]... | --cert F --key F [--ca F])
//                     [--script FILE]
//
// Prints the port as the first line on standard output, then one line per event:
//   open <connection> <request url>
//   recv <connection> <text>            (secrets blanked)
//   close <connection> <code> <reason>
// Reads commands from standard input, one a line:
//   send <connection|*> <json text>     push a message
//   close <connection> [code [reason]]  closing handshake
//   quit
// The script file is a JSON object that maps an action to the reply sent for every
// frame with that action: an object is sent as it is, an array sends each of its
// objects in order, anything else sends nothing. The key "*" answers other actions.
#include "base/secretfilter.h"
#include "testcertificates.h"
#include "testqueueserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

// Flushes after each line because standard output is block buffered when it is a pipe; without
// that, a test reading the events would wait until the buffer filled.
void out(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    fflush(stdout);
}

// Errors go to standard error, so a reader that expects the port as the first output line never
// gets a message in its place. The result is the exit code for main to return.
int fail(const QString &message)
{
    QTextStream(stderr) << "pesk-queue-server: " << message << '\n';
    return 2;
}

// Builds the reply texts once, when the script is loaded; the lambda owns a copy and gives the
// same list whatever the frame holds. For [{"a":1}, 5, {"b":2}] it sends two texts, since the 5 is
// dropped, and for null the list is empty.
TestQueueServer::Responder responderFor(const QJsonValue &value)
{
    QStringList texts;
    // Wrapping a lone value in an array lets one loop serve both forms. An array nested inside the
    // list is not an object, so it is dropped too.
    const QJsonArray list = value.isArray() ? value.toArray() : QJsonArray{value};
    for (const QJsonValue &item : list) {
        if (item.isObject())
            texts << QString::fromUtf8(QJsonDocument(item.toObject()).toJson(QJsonDocument::Compact));
    }
    return [texts](const TestQueueServer::Frame &) { return texts; };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pesk-queue-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Secure WebSocket queue server for tests."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption certOption(QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."),
                                        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Server key (PEM)."),
                                       QStringLiteral("file"));
    const QCommandLineOption caOption(QStringLiteral("ca"), QStringLiteral("CA certificate sent with the chain."),
                                      QStringLiteral("file"));
    const QCommandLineOption dirOption(QStringLiteral("cert-dir"),
                                       QStringLiteral("Make ca.pem, server.pem and server.key in this folder."),
                                       QStringLiteral("folder"));
    const QCommandLineOption labelOption(QStringLiteral("label"),
                                         QStringLiteral("Further <label>.localhost name for --cert-dir."),
                                         QStringLiteral("label"));
    const QCommandLineOption scriptOption(QStringLiteral("script"),
                                          QStringLiteral("JSON object: action -> reply."),
                                          QStringLiteral("file"));
    parser.addOptions({portOption, certOption, keyOption, caOption, dirOption, labelOption, scriptOption});
    // Ends the process by itself on --help or an unknown option, so the code below sees only
    // options that parsed.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range check has to come before the cast to quint16 below, which would turn 70000 into
    // 4464 without complaint. Text such as "abc" or "-1" already fails in toUInt.
    if (!portOk || port > 65535)
        return fail(QStringLiteral("bad port"));

    QSslConfiguration configuration;
    std::unique_ptr<TestCertificates> made;
    // --cert-dir wins when both forms are given; --cert and --key are then not looked at.
    if (parser.isSet(dirOption)) {
        made = std::make_unique<TestCertificates>(parser.value(dirOption));
        QStringList labels{QStringLiteral("queue"), QStringLiteral("queue2")};
        labels += parser.values(labelOption);
        // "queue" and "queue2" are there already, so a --label that repeats one of them, or is
        // given twice, must not put the same host name in twice.
        labels.removeDuplicates();
        if (!made->make(TestCertificates::hostNames(labels)))
            return fail(made->errorString());
        configuration = made->serverConfiguration();
    } else if (parser.isSet(certOption) && parser.isSet(keyOption)) {
        configuration = TestCertificates::serverConfiguration(parser.value(certOption), parser.value(keyOption),
                                                              parser.value(caOption));
        // A file that could not be read or parsed shows up here as a null certificate or key.
        // Stopping now gives a plain message instead of a TLS handshake that fails later.
        if (configuration.localCertificate().isNull() || configuration.privateKey().isNull())
            return fail(QStringLiteral("cannot read the certificate or the key"));
    } else {
        return fail(QStringLiteral("give --cert-dir, or --cert and --key"));
    }

    TestQueueServer server;
    if (parser.isSet(scriptOption)) {
        QFile file(parser.value(scriptOption));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read ") + file.fileName());
        QJsonParseError error;
        const QJsonDocument script = QJsonDocument::fromJson(file.readAll(), &error);
        // Covers both text that does not parse and valid JSON of another kind, such as a top-level
        // array.
        if (!script.isObject())
            return fail(QStringLiteral("script is not a JSON object: ") + error.errorString());
        const QJsonObject rules = script.object();
        // The rules are registered before the server listens, so the very first frame of a client
        // already finds its reply.
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (it.key() == QLatin1String("*"))
                server.replyToAll(responderFor(it.value()));
            else
                server.reply(it.key(), responderFor(it.value()));
        }
    }

    QObject::connect(&server, &TestQueueServer::connectionOpened, [&server](int id) {
        // The url goes in with the last arg() call on purpose: its percent escapes, such as %20,
        // look like place markers, and a later arg() would replace them. The frame text and the
        // close reason below come last for the same reason.
        out(QStringLiteral("open %1 %2").arg(id).arg(server.connection(id).requestUrl.toString(QUrl::FullyEncoded)));
    });
    QObject::connect(&server, &TestQueueServer::frameReceived, [](const TestQueueServer::Frame &frame) {
        out(QStringLiteral("recv %1 %2").arg(frame.connection).arg(SecretFilter::filter(frame.text)));
    });
    QObject::connect(&server, &TestQueueServer::connectionClosed, [&server](int id) {
        // The signal carries only the number, so the code and reason are looked up afterwards; the
        // server must still know a connection once it has closed.
        const TestQueueServer::Connection info = server.connection(id);
        out(QStringLiteral("close %1 %2 %3").arg(id).arg(int(info.closeCode)).arg(info.closeReason));
    });

    if (!server.listen(configuration, quint16(port)))
        return fail(QStringLiteral("cannot listen: ") + server.errorString());
    // Printed only after listen() succeeded, so whoever reads the line can connect straight away.
    // With --port 0 this is how the caller learns which port was picked.
    out(QString::number(server.port()));

    // Commands run on the same event loop as the server, so no locking is needed. The handler uses
    // read() rather than stdio, whose own buffer could hold lines the notifier would not report.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        // Keeps an unfinished line between calls, as one read may end in the middle of a command
        // or bring several. A last line without a newline is therefore never run.
        static QByteArray pending;
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) { // end of input: keep serving, stop watching
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            // Trimming also drops the carriage return of a CRLF line end.
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            const QString target = line.section(QLatin1Char(' '), 1, 1);
            const QString rest = line.section(QLatin1Char(' '), 2);
            if (command == QLatin1String("quit")) {
                // Only asks the event loop to stop; lines that are already in the buffer after it
                // are still carried out.
                app.quit();
            } else if (command == QLatin1String("send")) {
                // Connections are numbered from 1. A target that is no number converts to 0 and so
                // matches none of them.
                for (int id = 1; id <= server.connectionCount(); ++id) {
                    if (target == QLatin1String("*") || target.toInt() == id)
                        server.send(id, rest);
                }
            } else if (command == QLatin1String("close")) {
                // "close 2" uses the normal code 1000, while "close 2 4000 going away" gives code
                // 4000 and the reason "going away".
                const QString code = rest.section(QLatin1Char(' '), 0, 0);
                const int value = code.isEmpty() ? int(QWebSocketProtocol::CloseCodeNormal) : code.toInt();
                server.close(target.toInt(), QWebSocketProtocol::CloseCode(value),
                             rest.section(QLatin1Char(' '), 1));
            } else if (!command.isEmpty()) {
                QTextStream(stderr) << "pesk-queue-server: unknown command " << command << '\n';
            }
        }
    });

    return app.exec();
}

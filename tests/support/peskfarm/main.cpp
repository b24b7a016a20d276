// pesk-farm: a local render farm for one account, for the road tests and the demo.
//
//   pesk-farm serve --state DIR [--user NAME] [--frames N] [--frame-pixels N]
//                   [--queued-ms MS] [--frame-ms MS] [--servers ftp,sftp,https,torva]
//                   [--no-texture-cache] [--frame-bytes N] [--frames-at-once]
//   pesk-farm client-settings --state DIR --app FOLDER --projects FOLDER [--transport T]
//   pesk-farm drop-job --projects FOLDER --user NAME [--name JOB] [--textures N]
//                   [--texture-bytes N] [--scene-bytes N] [--random] [--sync]
//
// "serve" runs until "quit" on standard input, the end of standard input, SIGINT or
// SIGTERM. Standard output narrates ("farm: ...") and reports events for tests
// ("event <name> <json>"). Standard input takes one command a line:
//   stop <server> | start <server>   end a file server / start it again on its port
//   freeze <server> | thaw <server>  SIGSTOP / SIGCONT to its process
//   drop                             end the client's queue connections without a
//                                    closing handshake
//   quit
#include "farmaccount.h"
#include "farmcommands.h"
#include "farmevents.h"
#include "farmqueue.h"
#include "farmrenderer.h"
#include "farmservers.h"
#include "farmstate.h"
#include "farmunpacker.h"
#include "testcertificates.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to [1] and the event loop watches [0]. Both stay -1 until serve() makes the
// pair, which it does before it installs the handler.
int signalPipe[2] = {-1, -1};

// A signal can interrupt the program anywhere, so the handler may use only async-signal-safe
// calls. It writes one byte and leaves the quitting to the event loop.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Gives exit code 2, which stands for a wrong call; the commands return 1 when the call was right
// but the work failed.
int usage()
{
    FarmEvents::complain(QStringLiteral("usage: pesk-farm serve|client-settings|drop-job ... (--help)"));
    return 2;
}

// Sets the farm up in a fixed order, runs the event loop until something calls quit(), then takes
// the farm down. The objects are locals that refer to each other, so their order matters: state
// and account come before what uses them and are destroyed after it.
int serve(QCoreApplication &app, const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("State folder."), QStringLiteral("folder"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("The account."), QStringLiteral("name"),
                                        QStringLiteral("peskfarm"));
    const QCommandLineOption framesOption(QStringLiteral("frames"), QStringLiteral("Frames per job."), QStringLiteral("n"),
                                          QStringLiteral("6"));
    const QCommandLineOption pixelsOption(QStringLiteral("frame-pixels"), QStringLiteral("Side of a frame."),
                                          QStringLiteral("n"), QStringLiteral("96"));
    const QCommandLineOption queuedOption(QStringLiteral("queued-ms"), QStringLiteral("Time queued."), QStringLiteral("ms"),
                                          QStringLiteral("1500"));
    const QCommandLineOption frameOption(QStringLiteral("frame-ms"), QStringLiteral("Time per frame."), QStringLiteral("ms"),
                                         QStringLiteral("1000"));
    const QCommandLineOption serversOption(QStringLiteral("servers"), QStringLiteral("File servers to start."),
                                           QStringLiteral("list"), QStringLiteral("ftp,sftp,https,torva"));
    const QCommandLineOption noCacheOption(QStringLiteral("no-texture-cache"), QStringLiteral("No texture cache."));
    const QCommandLineOption frameBytesOption(QStringLiteral("frame-bytes"),
                                              QStringLiteral("Frames of this many random bytes instead of pictures."),
                                              QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption atOnceOption(QStringLiteral("frames-at-once"),
                                          QStringLiteral("Every frame written in one go, then one push."));
    parser.addOptions({stateOption, userOption, framesOption, pixelsOption, queuedOption, frameOption, serversOption,
                       noCacheOption, frameBytesOption, atOnceOption});
    parser.addHelpOption();
    // process() ends the program itself on --help or an unknown option, so nothing has been
    // created by then.
    parser.process(arguments);
    if (!parser.isSet(stateOption))
        return usage();
    const QString user = parser.value(userOption);
    // One letter and then 2 to 30 letters or digits make 3 to 31 characters: "a1b" passes, "ab"
    // and "1ab" do not. The name is checked before the state folder is touched.
    static const QRegularExpression accountForm(QStringLiteral("^[a-z][a-z0-9]{2,30}$"));
    if (!accountForm.match(user).hasMatch()) {
        FarmEvents::complain(QStringLiteral("the account name must be 3 to 31 small letters and digits"));
        return 2;
    }

    FarmState state(parser.value(stateOption));
    QString error;
    // The servers, the account and the queue below use the password and the certificates, which do
    // not exist before prepare() has succeeded.
    if (!state.prepare(&error)) {
        FarmEvents::complain(error);
        return 1;
    }
    FarmAccount account;
    FarmServers servers(state, account, user);
    // Leftover servers may still run as the account of the crashed farm, so they are ended before
    // removeStale() takes such accounts away. This is also done without root, where no account is
    // made.
    servers.killLeftovers();
    if (FarmAccount::canCreate()) {
        if (const int stale = FarmAccount::removeStale())
            FarmEvents::say(QStringLiteral("removed %1 account(s) left by a farm that crashed").arg(stale));
        // With root, a farm without its account is not started at all: the failure ends the
        // program instead of falling back to servers that run as root.
        if (!account.create(user, state.password(), state.root())) {
            FarmEvents::complain(account.errorString());
            return 1;
        }
        // Every server and the renderer write as the account.
        for (const QString &path : {state.certificates().certificateFile(), state.certificates().keyFile()})
            account.hand(path);
        // This comes after create(), since there is no account to hand anything to before it. The
        // folders are handed over with their contents, as files from an earlier run may belong to
        // someone else.
        for (const QString &folder : {state.root(), state.path(QStringLiteral("logs")), state.path(QStringLiteral("apache/lock"))})
            account.handTree(folder);
        FarmEvents::say(QStringLiteral("made the system account %1 (shell /usr/sbin/nologin)").arg(user));
    } else {
        FarmEvents::say(QStringLiteral("not root: no system account, so no SFTP and no HTTPS; the servers run as this user"));
    }

    FarmRenderer::Options options;
    // toInt() gives 0 for text that is not a number, and the bounds turn that into a usable value:
    // "--frames abc" becomes 1 frame and "--frame-pixels abc" a side of 8. The two times may be 0
    // but not negative.
    options.frames = qMax(1, parser.value(framesOption).toInt());
    options.framePixels = qBound(8, parser.value(pixelsOption).toInt(), 8192);
    options.queuedMs = qMax(0, parser.value(queuedOption).toInt());
    options.frameMs = qMax(0, parser.value(frameOption).toInt());
    // The upper bound 1 << 36 is 64 GiB, beyond the range of int, hence toLongLong() and qint64.
    // With 0, the default, frames are pictures.
    options.frameBytes = qBound<qint64>(0, parser.value(frameBytesOption).toLongLong(), qint64(1) << 36);
    options.atOnce = parser.isSet(atOnceOption);
    FarmRenderer renderer(state, account, options);
    FarmQueue queue(state, account, user, renderer, !parser.isSet(noCacheOption));
    FarmUnpacker unpacker(state, account);
    unpacker.start();
    // The queue calls this from its own side, next to the unpacker's thread. A file whose archive
    // has just arrived is then in place for the check, without waiting for the next timed look;
    // unpackAll() takes a lock, so the two do not collide.
    queue.setBeforeCheck([&unpacker] { unpacker.unpackAll(); });

    const int storedQueue = state.storedPort(QStringLiteral("queue"));
    // The port of the last run is tried first, so that a client set up for it still connects. When
    // none is stored or it is taken, port 0 lets the system choose a free one, and only a failure
    // of that ends the farm.
    if (!(storedQueue > 0 && queue.listen(quint16(storedQueue), &error)) && !queue.listen(0, &error)) {
        FarmEvents::complain(QStringLiteral("the queue server cannot listen: ") + error);
        return 1;
    }

    QJsonObject missing;
    const QStringList wanted = parser.value(serversOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Walks the known names, not the wanted ones: the starting order is fixed, and an unknown name
    // in --servers has no effect. A server that fails to start is noted with its reason and the
    // farm goes on without it.
    for (const QString &name : FarmServers::allNames()) {
        if (!wanted.contains(name)) {
            missing.insert(name, QStringLiteral("not asked for"));
            continue;
        }
        if (servers.start(name, &error)) {
            FarmEvents::report(QStringLiteral("%1 server listens on 127.0.0.1:%2").arg(name.toUpper()).arg(servers.port(name)),
                               QStringLiteral("server"),
                               {{QStringLiteral("name"), name}, {QStringLiteral("state"), QStringLiteral("started")},
                                {QStringLiteral("port"), servers.port(name)}});
        } else {
            missing.insert(name, error);
            FarmEvents::say(QStringLiteral("%1 is left out: %2").arg(name.toUpper(), error));
        }
    }
    // Only servers that started get an entry, and farm.json is written anew as a whole. A server
    // left out of this run therefore has no stored port in the next one, where storedPort() gives
    // 0 for it.
    QJsonObject ports{{QStringLiteral("queue"), queue.port()}};
    for (const QString &name : servers.started())
        ports.insert(name, servers.port(name));
    state.writeDescription({{QStringLiteral("user"), user}, {QStringLiteral("ports"), ports},
                            {QStringLiteral("missing"), missing}, {QStringLiteral("pid"), double(::getpid())}});

    FarmEvents::say(QStringLiteral("queue server on wss://queue.localhost:%1, account %2, the password is in %3 (mode 0600)")
                        .arg(queue.port())
                        .arg(user, state.path(QStringLiteral("password"))));
    // Sent after farm.json is written and the queue listens, so a test that waits for "ready" can
    // read the file and connect. Commands sent earlier wait in standard input until the event loop
    // runs.
    FarmEvents::event(QStringLiteral("ready"), {{QStringLiteral("user"), user}, {QStringLiteral("ports"), ports},
                                                {QStringLiteral("state"), state.folder()},
                                                {QStringLiteral("missing"), missing}});

    // Control.
    const auto command = [&](const QString &line) {
        // "stop ftp" gives the word "stop" and the name "ftp"; "quit" gives an empty name.
        // Anything after the second word is ignored.
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        const QString name = line.section(QLatin1Char(' '), 1, 1);
        QString failure;
        bool done = false;
        if (word == QLatin1String("quit")) {
            app.quit();
            return;
        } else if (word == QLatin1String("drop")) {
            const int dropped = queue.dropConnections();
            FarmEvents::report(QStringLiteral("dropped %1 queue connection(s)").arg(dropped), QStringLiteral("dropped"),
                               {{QStringLiteral("count"), dropped}});
            return;
        } else if (word == QLatin1String("stop")) {
            // Asked before stop(), because afterwards the answer would be no. Stopping a server
            // that is not running is thus reported as failed.
            done = servers.isRunning(name);
            servers.stop(name);
        } else if (word == QLatin1String("start")) {
            // The only command that fills failure; when stop, freeze or thaw fails, the event
            // carries an empty error text.
            done = servers.start(name, &failure);
        } else if (word == QLatin1String("freeze")) {
            done = servers.freeze(name);
        } else if (word == QLatin1String("thaw")) {
            done = servers.thaw(name);
        } else if (!word.isEmpty()) {
            FarmEvents::complain(QStringLiteral("unknown command: ") + word.left(40));
            return;
        } else {
            // An empty line is no command and gets no answer.
            return;
        }
        // Only the four server commands get this far, so what is not stop, start or freeze is
        // thaw.
        const QString past = word == QLatin1String("stop") ? QStringLiteral("stopped")
                             : word == QLatin1String("start") ? QStringLiteral("started")
                             : word == QLatin1String("freeze") ? QStringLiteral("frozen")
                                                               : QStringLiteral("thawed");
        // The same "server" event as at startup, told apart by its state, so a test can wait for
        // both in one way.
        if (done)
            FarmEvents::report(QStringLiteral("%1 server %2").arg(name.toUpper(), past), QStringLiteral("server"),
                               {{QStringLiteral("name"), name}, {QStringLiteral("state"), past},
                                {QStringLiteral("port"), servers.port(name)}});
        else
            FarmEvents::report(QStringLiteral("%1 %2 failed %3").arg(word, name, failure), QStringLiteral("failed"),
                               {{QStringLiteral("command"), line.left(80)}, {QStringLiteral("error"), failure}});
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Keeps an unfinished line between reads. A read of "stop f" followed by one of "tp\nquit\n"
    // runs "stop ftp" and then "quit".
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The controlling side is gone: so is the farm.
            input.setEnabled(false);
            // A last line without a line break is still in pending here and is not run.
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        // One read may bring several lines, and each is run in turn. "quit" only asks the event
        // loop to end, so lines after it in the same read are still carried out.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            // Taken out with its line break (end + 1) before it is run, so the next search starts
            // at the following line.
            pending.remove(0, end + 1);
            command(line);
        }
    });

    // The handlers are installed only when the pair exists, as they write to it. Otherwise the
    // signals keep their default action and end the program at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        ::signal(SIGINT, onSignal);
        ::signal(SIGTERM, onSignal);
        ::signal(SIGHUP, onSignal);
    }
    // Brings the signal into the event loop, where calling quit() is allowed. A byte written
    // before exec() starts is not lost: it stays in the socket until the notifier sees it.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] { app.quit(); });

    const int code = app.exec();
    // The servers run as the account, so they are stopped before it is removed. The PID file goes
    // after both: a farm that dies earlier leaves it behind for the next one.
    servers.stopAll();
    account.remove();
    QFile::remove(state.path(QStringLiteral("children.pids")));
    FarmEvents::report(QStringLiteral("stopped"), QStringLiteral("stopped"));
    return code;
}

// Checks that the three folders were given and passes the rest on. The transport is not checked
// here; without the option it is "ftps".
int clientSettings(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("State folder."), QStringLiteral("folder"));
    const QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("Client application folder."), QStringLiteral("folder"));
    const QCommandLineOption projectsOption(QStringLiteral("projects"), QStringLiteral("Projects folder."), QStringLiteral("folder"));
    const QCommandLineOption transportOption(QStringLiteral("transport"), QStringLiteral("ftp, ftps, sftp, https, torva."),
                                             QStringLiteral("name"), QStringLiteral("ftps"));
    parser.addOptions({stateOption, appOption, projectsOption, transportOption});
    parser.addHelpOption();
    parser.process(arguments);
    if (!parser.isSet(stateOption) || !parser.isSet(appOption) || !parser.isSet(projectsOption))
        return usage();
    // Filled by position, so the values must keep the order of the fields in ClientOptions: state,
    // app, projects, transport.
    FarmCommands::ClientOptions options{parser.value(stateOption), parser.value(appOption), parser.value(projectsOption),
                                        parser.value(transportOption)};
    QString error;
    if (!FarmCommands::writeClientSettings(options, &error)) {
        FarmEvents::complain(error);
        return 1;
    }
    return 0;
}

// Turns the options into a JobOptions and leaves the writing to FarmCommands. Only the projects
// folder and the user have no default and must be given.
int dropJob(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption projectsOption(QStringLiteral("projects"), QStringLiteral("Projects folder."), QStringLiteral("folder"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("The account."), QStringLiteral("name"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Job (scene file) name."), QStringLiteral("name"),
                                        QStringLiteral("sample.max"));
    const QCommandLineOption texturesOption(QStringLiteral("textures"), QStringLiteral("Texture count."), QStringLiteral("n"),
                                            QStringLiteral("3"));
    const QCommandLineOption textureBytesOption(QStringLiteral("texture-bytes"), QStringLiteral("Bytes per texture."),
                                                QStringLiteral("n"), QStringLiteral("200000"));
    const QCommandLineOption sceneBytesOption(QStringLiteral("scene-bytes"), QStringLiteral("Bytes of the scene."),
                                              QStringLiteral("n"), QStringLiteral("300000"));
    const QCommandLineOption randomOption(QStringLiteral("random"), QStringLiteral("Textures of random bytes."));
    const QCommandLineOption syncOption(QStringLiteral("sync"),
                                        QStringLiteral("All unwritten data to the disk before the .cfg is written."));
    parser.addOptions({projectsOption, userOption, nameOption, texturesOption, textureBytesOption, sceneBytesOption,
                       randomOption, syncOption});
    parser.addHelpOption();
    parser.process(arguments);
    if (!parser.isSet(projectsOption) || !parser.isSet(userOption))
        return usage();
    FarmCommands::JobOptions options;
    options.projects = parser.value(projectsOption);
    options.user = parser.value(userOption);
    options.name = parser.value(nameOption);
    // Values out of range are moved to the nearest bound, not refused: "--textures -5" gives 0 and
    // "--texture-bytes 5000000000" gives 1 << 30, which is 1 GiB. Text that is no number counts as
    // 0, so a size becomes 1 byte.
    options.textures = qBound(0, parser.value(texturesOption).toInt(), 100000);
    options.textureBytes = qBound<qint64>(1, parser.value(textureBytesOption).toLongLong(), qint64(1) << 30);
    options.sceneBytes = qBound<qint64>(1, parser.value(sceneBytesOption).toLongLong(), qint64(1) << 30);
    options.random = parser.isSet(randomOption);
    options.sync = parser.isSet(syncOption);
    QString error;
    if (!FarmCommands::dropJob(options, &error)) {
        FarmEvents::complain(error);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Frames are drawn with Qt's raster painter: no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is built, so the variable has to be set
    // before it.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pesk-farm"));
    QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return usage();
    // Takes the command out and leaves the program name first, as QCommandLineParser skips the
    // first entry: "pesk-farm serve --state d" becomes "pesk-farm --state d". A --help in the
    // command's place is not a known command and ends in usage().
    const QString command = arguments.takeAt(1);
    if (command == QLatin1String("serve"))
        return serve(app, arguments);
    if (command == QLatin1String("client-settings"))
        return clientSettings(arguments);
    if (command == QLatin1String("drop-job"))
        return dropJob(arguments);
    return usage();
}

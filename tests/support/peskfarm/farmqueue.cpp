/*
 * Plays the queue of the farm: it answers a client's JSON requests, keeps the jobs and pushes
 * their changes. Each frame reaches answer, which records it, accepts nothing but a login until
 * the connection is logged in, and then picks a handler by action. addJob hands a scene to the
 * renderer, whose signals come back as events and as pushes to the logged-in connections. Listings
 * and checks read the state folder at the time of the request, so they show what the file servers
 * have stored by then. Moving a texture into the store runs on a pool thread.
 */
#include "farmqueue.h"

#include "farmaccount.h"
#include "farmevents.h"
#include "farmrenderer.h"
#include "farmstate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QRunnable>
#include <QThreadPool>
#include <QUuid>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Clients may send a value as text or as a number: "42" and 42 both give "42". A fraction is cut,
// so 12.7 gives "12", and a missing value, null or a boolean gives an empty string.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return QString();
}

// Gives lower-case hex, which is why the callers lower the client's checksum before comparing. An
// unreadable file gives an empty result, which matches no checksum of 32 digits. The file is read
// through the device and not loaded whole.
QByteArray md5Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

// Files below folder, relative to it, with their sizes; hidden names (a frame still
// being written) left out.
QJsonArray filesBelow(const QString &folder, bool withFolders, QJsonArray *folders)
{
    // A folder that does not exist simply gives an empty list.
    QJsonArray files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Nor an archive of a zipped upload not unpacked yet.
        if (info.fileName().startsWith(QLatin1Char('.')) || info.fileName().endsWith(QLatin1String(".zipstream")))
            continue;
        const QString relative = base.relativeFilePath(info.filePath());
        if (info.isDir()) {
            // Folders go into a list of their own and without a size, and just for a caller that
            // asks for them and passes one.
            if (withFolders && folders)
                folders->append(QJsonObject{{QStringLiteral("file"), relative}});
            continue;
        }
        files.append(QJsonObject{{QStringLiteral("file"), relative}, {QStringLiteral("size"), double(info.size())}});
    }
    return files;
}

// Requests that record leaves out of the events, so that polling does not bury the others.
// getRenderpoints is answered all the same.
const QStringList kQuiet = {QStringLiteral("ping"), QStringLiteral("getRenderpoints")};

} // namespace

// The account and the renderer are held by reference and must outlive the queue. Job numbers start
// from the clock so that a later run seldom repeats those of an earlier one: at 1700012345 seconds
// the counter starts at 123450 and the first job is job-123451. The seconds wrap after 100000, a
// little over a day.
FarmQueue::FarmQueue(FarmState &state, const FarmAccount &account, const QString &user, FarmRenderer &renderer,
                     bool textureCache, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_account(account)
    , m_user(user)
    , m_renderer(renderer)
    , m_textureCache(textureCache)
    , m_nextId(int(QDateTime::currentSecsSinceEpoch() % 100000) * 10)
{
    // The returned texts are the replies to the frame; an empty list sends nothing.
    m_server.replyToAll([this](const TestQueueServer::Frame &frame) { return answer(frame); });
    connect(&m_server, &TestQueueServer::connectionOpened, this, [this](int id) {
        FarmEvents::report(QStringLiteral("the client connected to the queue (connection %1)").arg(id),
                           QStringLiteral("connected"), {{QStringLiteral("connection"), id}});
    });
    connect(&m_server, &TestQueueServer::connectionClosed, this, [this](int id) {
        // Taken out before the close is reported, so no later push is aimed at this connection.
        m_loggedIn.remove(id);
        const TestQueueServer::Connection info = m_server.connection(id);
        FarmEvents::report(QStringLiteral("the queue connection %1 closed (%2)").arg(id).arg(int(info.closeCode)),
                           QStringLiteral("disconnected"),
                           {{QStringLiteral("connection"), id}, {QStringLiteral("code"), int(info.closeCode)}});
    });
    // The job pointers in the renderer's signals belong to m_jobs. The event is printed before the
    // push, so a test reads of the change even when no client is logged in.
    connect(&renderer, &FarmRenderer::stateChanged, this, [this](FarmJob *job) {
        FarmEvents::report(QStringLiteral("%1 is %2").arg(job->name, job->state.toLower()), QStringLiteral("state"),
                           {{QStringLiteral("scene"), job->name}, {QStringLiteral("id"), job->id},
                            {QStringLiteral("state"), job->state}});
        push(QStringLiteral("jobStateChange"), {{QStringLiteral("jobid"), job->id}, {QStringLiteral("state"), job->state}});
    });
    connect(&renderer, &FarmRenderer::frameWritten, this, [this](FarmJob *job, const QString &path, qint64 size) {
        FarmEvents::report(QStringLiteral("%1: frame %2 of %3 rendered (%4)").arg(job->name).arg(job->framesDone).arg(job->frameCount).arg(path),
                           QStringLiteral("frame"),
                           {{QStringLiteral("scene"), job->name}, {QStringLiteral("id"), job->id},
                            {QStringLiteral("file"), path}, {QStringLiteral("size"), double(size)},
                            {QStringLiteral("done"), job->framesDone}, {QStringLiteral("count"), job->frameCount}});
        // With atOnce the client hears of the frames once, after the last: a job of ten frames
        // causes one push instead of ten. The events above still come for each frame.
        if (!m_renderer.options().atOnce || job->framesDone == job->frameCount)
            push(QStringLiteral("frameStateChange"), {{QStringLiteral("jobid"), job->id}});
    });
}

bool FarmQueue::listen(quint16 port, QString *error)
{
    if (m_server.listen(m_state.certificates(), port))
        return true;
    *error = m_server.errorString();
    return false;
}

int FarmQueue::dropConnections()
{
    int dropped = 0;
    // Connection ids count from 1 and a closed connection can still be looked up, so each one is
    // asked whether it is open.
    for (int id = 1; id <= m_server.connectionCount(); ++id) {
        if (m_server.connection(id).open) {
            m_server.abort(id);
            ++dropped;
        }
    }
    return dropped;
}

void FarmQueue::push(const QString &action, const QJsonObject &data)
{
    const QString text = compact({{QStringLiteral("action"), action}, {QStringLiteral("data"), data}});
    // A send that finds the connection gone reports the close at once, which takes the
    // connection out of m_loggedIn: walk a copy.
    const QList<int> connections = m_loggedIn.keys(true);
    for (const int connection : connections) {
        // Asked again, because an earlier send in this loop may have removed the connection.
        // Refused logins are stored as false and were not among the keys to begin with.
        if (m_loggedIn.value(connection))
            m_server.send(connection, text);
    }
}

FarmJob *FarmQueue::job(const QString &scene, const QString &id) const
{
    // The scene is tried first and wins even when the id names another job; the id serves requests
    // with no scene or an unknown one. The result is null when neither fits, and the job stays
    // owned by m_jobs.
    if (!scene.isEmpty() && m_jobs.contains(scene))
        return m_jobs.value(scene).get();
    for (const auto &entry : m_jobs) {
        if (!id.isEmpty() && entry->id == id)
            return entry.get();
    }
    return nullptr;
}

void FarmQueue::record(const TestQueueServer::Frame &frame)
{
    // Logins pass through here too. Fields are copied by name from a fixed list, so the password
    // in a login does not reach standard output.
    const QString action = frame.action();
    const QJsonObject data = frame.data();
    const QString scene = textOf(data.value(QStringLiteral("scene")));
    QJsonObject fields{{QStringLiteral("action"), action}, {QStringLiteral("connection"), frame.connection}};
    if (!scene.isEmpty())
        fields.insert(QStringLiteral("scene"), scene);
    // Only the keys that say what happened: a "sendFile" carries a whole log file.
    for (const QString &key : {QStringLiteral("progress"), QStringLiteral("uploadMethod"), QStringLiteral("id"),
                               QStringLiteral("prio"), QStringLiteral("pack"), QStringLiteral("fileName"),
                               QStringLiteral("name")}) {
        if (data.contains(key))
            fields.insert(key, data.value(key));
    }
    if (!kQuiet.contains(action))
        FarmEvents::event(QStringLiteral("request"), fields);
}

QStringList FarmQueue::answer(const TestQueueServer::Frame &frame)
{
    record(frame);
    const QString action = frame.action();
    const QJsonObject data = frame.data();
    const QString scene = textOf(data.value(QStringLiteral("scene")));

    if (action == QLatin1String("login")) {
        const QJsonObject reply = loginData(frame);
        return {compact({{QStringLiteral("action"), action}, {QStringLiteral("data"), reply}})};
    }
    // Nothing but the login before the login.
    if (!m_loggedIn.value(frame.connection))
        return {};

    // replyData becomes the "data" member of the reply, while the members of extra are placed
    // beside it at the top level.
    QJsonObject replyData;
    QJsonObject extra;
    if (action == QLatin1String("getRenderpoints")) {
        replyData = {{QStringLiteral("result"), 1000}};
    } else if (action == QLatin1String("getTeams")) {
        replyData = {{QStringLiteral("teams"), QJsonArray()}};
    } else if (action == QLatin1String("getUserToken")) {
        replyData = {{QStringLiteral("token"), QUuid::createUuid().toString(QUuid::Id128)}};
    } else if (action == QLatin1String("getProjectStates")) {
        replyData = projectStates();
    } else if (action == QLatin1String("getProjectFolderContents")) {
        // This listing is an array, which replyData, an object, cannot hold. It goes through
        // extra, which then supplies "data" itself.
        extra.insert(QStringLiteral("data"), projectFolder());
        extra.insert(QStringLiteral("serverNumberUpload"), 1);
    } else if (action == QLatin1String("createDirs")) {
        replyData = createDirs(data);
    } else if (action == QLatin1String("getTexFolderContents")) {
        replyData = texFolder();
    } else if (action == QLatin1String("getTexFiles")) {
        // The same files as getTexFolderContents, but as one object from path to size and with the
        // folder in the name: wood.raw of 200000 bytes becomes "tex/wood.raw": 200000.
        QJsonObject files;
        for (const QJsonValue &value : texFolder().value(QStringLiteral("files")).toArray()) {
            const QJsonObject file = value.toObject();
            files.insert(QStringLiteral("tex/") + file.value(QStringLiteral("file")).toString(), file.value(QStringLiteral("size")));
        }
        replyData = {{QStringLiteral("files"), files}};
    } else if (action == QLatin1String("checkFiles")) {
        // An optional hook that runs before a file is looked at, so whatever it does to the
        // uploaded files counts in this check.
        if (m_beforeCheck)
            m_beforeCheck();
        replyData = checkFiles(scene);
        FarmEvents::report(QStringLiteral("%1: the file check %2").arg(scene, replyData.value(QStringLiteral("result")).toBool() ? QStringLiteral("passed") : QStringLiteral("failed")),
                           QStringLiteral("checked"),
                           {{QStringLiteral("scene"), scene}, {QStringLiteral("result"), replyData.value(QStringLiteral("result"))},
                            {QStringLiteral("errors"), replyData.value(QStringLiteral("errors"))}});
    } else if (action == QLatin1String("setuploadchecked")) {
        // The marker that tells a client started later that the job is uploaded.
        const QString marker = m_state.rootPath(scene + QStringLiteral(".ischecked"));
        // Opening the file for writing is enough to create it; its content does not matter. It
        // lies at the top of the root, so projectFolder lists it for a client that connects later.
        // No reply is sent.
        QFile file(marker);
        if (!marker.isEmpty() && file.open(QIODevice::WriteOnly))
            file.close();
        m_account.hand(marker);
        return {};
    } else if (action == QLatin1String("addjob")) {
        replyData = addJob(scene);
    } else if (action == QLatin1String("getProgressInfos")) {
        replyData = progressInfos(scene, textOf(data.value(QStringLiteral("id"))));
    } else if (action == QLatin1String("getOutputDir")) {
        replyData = outputDir(scene);
    } else if (action == QLatin1String("autoupdate")) {
        // Nothing to fetch: no update channels, no host plug-ins, no configuration.
        replyData = {{QStringLiteral("content"), QJsonObject()}};
    } else if (action == QLatin1String("textureCacheLookup")) {
        replyData = textureCacheLookup(data);
    } else if (action == QLatin1String("textureCacheMoveToCache")) {
        textureCacheMoveToCache(data);
        return {};
    } else if (action == QLatin1String("setDownloadComplete")) {
        // A scene without a job changes nothing here, but the event is reported either way.
        if (FarmJob *known = job(scene))
            known->downloadComplete = true;
        FarmEvents::report(QStringLiteral("%1: the client has downloaded every frame").arg(scene),
                           QStringLiteral("downloadComplete"), {{QStringLiteral("scene"), scene}});
        return {};
    } else if (action == QLatin1String("sendFile")) {
        FarmEvents::say(QStringLiteral("the client sent a log file"));
        return {};
    } else {
        // Progress, announcements and answers to the farm's commands: told, not answered.
        narrate(action, scene, data);
        return {};
    }

    QJsonObject reply{{QStringLiteral("action"), action}};
    // "data" is present in each reply built here, as an empty object if the handler gave nothing,
    // unless extra brings its own.
    if (!replyData.isEmpty() || !extra.contains(QStringLiteral("data")))
        reply.insert(QStringLiteral("data"), replyData);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        reply.insert(it.key(), it.value());
    // The client's own tag goes back unchanged, whatever its type, so that it can match the reply
    // to its request.
    if (frame.json.contains(QStringLiteral("custom")))
        reply.insert(QStringLiteral("custom"), frame.json.value(QStringLiteral("custom")));
    return {compact(reply)};
}

void FarmQueue::narrate(const QString &action, const QString &scene, const QJsonObject &data)
{
    const QString progress = textOf(data.value(QStringLiteral("progress")));
    if (action == QLatin1String("setuploadstarted")) {
        FarmEvents::say(QStringLiteral("the client starts uploading %1").arg(scene));
    } else if (action == QLatin1String("setUploadProgress") || action == QLatin1String("setDownloadProgress")) {
        // The last value told is kept for each action and scene, so repeated reports print
        // nothing: uploads at 40, 40 and 41 give two lines. Upload and download of one scene are
        // tracked apart.
        const QString key = action + QLatin1Char(' ') + scene;
        if (m_told.value(key) == progress)
            return;
        m_told.insert(key, progress);
        FarmEvents::say(QStringLiteral("%1: %2 %3%").arg(scene, action == QLatin1String("setUploadProgress")
                                                                    ? QStringLiteral("uploaded")
                                                                    : QStringLiteral("downloaded"),
                                                        progress));
    }
}

QJsonObject FarmQueue::loginData(const TestQueueServer::Frame &frame)
{
    const QJsonObject data = frame.data();
    const TestQueueServer::Connection connection = m_server.connection(frame.connection);
    const QStringList named = connection.queryValues(QStringLiteral("username"));
    // The name may also stand in the query of the connection's address. It can be left out, but
    // when given it must appear exactly once and be the farm's user.
    const bool accepted = data.value(QStringLiteral("user")).toString() == m_user
        && data.value(QStringLiteral("pass")).toString() == m_state.password()
        && (named.isEmpty() || named == QStringList{m_user});
    // The new result replaces the old one, so a refused login also ends an earlier accepted one on
    // the same connection.
    m_loggedIn.insert(frame.connection, accepted);
    FarmEvents::report(accepted ? QStringLiteral("%1 logged in").arg(m_user)
                                : QStringLiteral("a login as \"%1\" was refused").arg(data.value(QStringLiteral("user")).toString().left(64)),
                       QStringLiteral("login"),
                       {{QStringLiteral("connection"), frame.connection}, {QStringLiteral("accepted"), accepted}});
    if (!accepted)
        return {{QStringLiteral("is_logged_in"), false}};
    return {{QStringLiteral("is_logged_in"), true},
            {QStringLiteral("enableTeams"), false},
            {QStringLiteral("teams"), QJsonArray()},
            {QStringLiteral("textureCacheEnabled"), m_textureCache},
            {QStringLiteral("maxRunningUploads"), 2},
            {QStringLiteral("maxRunningDownloads"), 2}};
}

QJsonObject FarmQueue::projectStates() const
{
    QJsonArray projects;
    for (const auto &entry : m_jobs) {
        projects.append(QJsonObject{{QStringLiteral("name"), entry->name},
                                    {QStringLiteral("id"), entry->id},
                                    {QStringLiteral("status"), entry->state},
                                    {QStringLiteral("server_download"), 1},
                                    {QStringLiteral("queued"), entry->state == QLatin1String("QUEUED")},
                                    {QStringLiteral("download_enabled"), true},
                                    {QStringLiteral("teamid"), QStringLiteral("0")},
                                    {QStringLiteral("restartDownloadCount"), 0}});
    }
    return {{QStringLiteral("projects"), projects}};
}

QJsonArray FarmQueue::projectFolder() const
{
    // Lists the top level alone, sorted by name: scenes, previews, .cfg files and markers.
    // Textures and frames have listings of their own.
    QJsonArray files;
    const QFileInfoList entries = QDir(m_state.root()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : entries) {
        if (info.fileName().endsWith(QLatin1String(".zipstream")))
            continue;
        files.append(QJsonObject{{QStringLiteral("file"), info.fileName()}, {QStringLiteral("size"), double(info.size())}});
    }
    return files;
}

bool FarmQueue::makeFolders(const QString &relative)
{
    // The whole path is tested before a folder is made, so a refused one leaves nothing behind. An
    // empty result from rootPath means the path is not accepted.
    if (m_state.rootPath(relative).isEmpty())
        return false;
    // One level at a time, each handed to the account.
    QString folder = m_state.root();
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        folder += QLatin1Char('/') + part;
        // mkdir fails on a folder that exists, so existing levels are skipped and not handed over
        // again. For tex/wood/oak with tex present, two folders are made. A failure further down
        // leaves the levels already made.
        if (!QFileInfo(folder).isDir() && (!QDir().mkdir(folder) || !m_account.hand(folder)))
            return false;
    }
    return true;
}

QJsonObject FarmQueue::createDirs(const QJsonObject &data)
{
    // One refused folder does not stop the rest; it just turns the common result to false.
    bool all = true;
    for (const QJsonValue &value : data.value(QStringLiteral("dirs")).toArray()) {
        const QString dir = value.toString();
        if (!makeFolders(dir)) {
            FarmEvents::complain(QStringLiteral("folder refused: ") + dir.left(200));
            all = false;
        }
    }
    return {{QStringLiteral("result"), all}};
}

QJsonObject FarmQueue::texFolder() const
{
    // Names are relative to the tex folder and do not carry "tex/" themselves; getTexFiles adds
    // it.
    return {{QStringLiteral("files"), filesBelow(m_state.root() + QStringLiteral("/tex"), false, nullptr)}};
}

QJsonObject FarmQueue::checkFiles(const QString &scene) const
{
    // Errors are collected instead of stopping at the first, so the client learns of all missing
    // or wrong files in one reply.
    QStringList errors;
    const QString scenePath = m_state.rootPath(scene);
    const QString cfgPath = m_state.rootPath(scene + QStringLiteral(".cfg"));
    QFile cfg(cfgPath);
    if (scenePath.isEmpty() || !QFileInfo(scenePath).isFile())
        errors << QStringLiteral("File not found: ") + scene;
    if (cfgPath.isEmpty() || !cfg.open(QIODevice::ReadOnly)) {
        errors << QStringLiteral("File not found: ") + scene + QStringLiteral(".cfg");
    } else {
        // "path<n>=<file>" and "pathsize<n>=<bytes>" of the [files] section.
        QMap<QString, QString> paths;
        QMap<QString, qint64> sizes;
        for (QByteArray line : cfg.readAll().split('\n')) {
            // Trimming takes off the carriage return left by splitting at line feeds.
            const QString text = QString::fromUtf8(line).trimmed();
            // Lines without an equals sign, such as section headings, are skipped. The split is at
            // the first one, so a file name may contain another.
            const int equals = text.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            const QString key = text.left(equals);
            const QString value = text.mid(equals + 1);
            // The longer names must be tested first, since they all begin with "path". From
            // "pathsize0=200000" the number 0 becomes the key, the same key that "path0=..." gets,
            // which joins a file to its size. The total in "paths=3" would otherwise be taken for
            // a file under the key "s".
            if (key.startsWith(QLatin1String("pathsize")))
                sizes.insert(key.mid(8), value.toLongLong());
            else if (key.startsWith(QLatin1String("pathlocal")) || key == QLatin1String("paths"))
                continue;
            else if (key.startsWith(QLatin1String("path")))
                paths.insert(key.mid(4), value);
        }
        // A file is checked for presence and, if the .cfg gives a size under the same number, for
        // that size; its content is not compared. A size that is not a number reads as 0, so just
        // an empty file would match it.
        for (auto it = paths.begin(); it != paths.end(); ++it) {
            const QString path = m_state.rootPath(it.value());
            const QFileInfo info(path);
            if (path.isEmpty() || !info.isFile())
                errors << QStringLiteral("File not found: ") + it.value();
            else if (sizes.contains(it.key()) && info.size() != sizes.value(it.key()))
                errors << QStringLiteral("File size wrong: %1 (%2 of %3 bytes)").arg(it.value()).arg(info.size()).arg(sizes.value(it.key()));
        }
    }
    QJsonObject reply{{QStringLiteral("result"), errors.isEmpty()}};
    if (!errors.isEmpty())
        reply.insert(QStringLiteral("errors"), errors.join(QLatin1Char('\n')));
    return reply;
}

QJsonObject FarmQueue::addJob(const QString &scene)
{
    if (FarmJob *known = job(scene)) {
        // Submitted once: a second "addjob" names the same job.
        return {{QStringLiteral("id"), known->id}, {QStringLiteral("server_download"), 1}};
    }
    // The map shares ownership of the job and keeps it alive, while the renderer and its signals
    // work with the bare pointer. An entry must therefore stay in the map as long as its scene is
    // being rendered.
    auto created = std::make_shared<FarmJob>();
    created->name = scene;
    created->id = QStringLiteral("job-%1").arg(++m_nextId);
    m_jobs.insert(scene, created);
    FarmEvents::report(QStringLiteral("%1 is submitted as %2 and queued").arg(scene, created->id), QStringLiteral("state"),
                       {{QStringLiteral("scene"), scene}, {QStringLiteral("id"), created->id},
                        {QStringLiteral("state"), created->state}});
    m_renderer.render(created.get());
    // The state is read after render has been called, so the push carries whatever the renderer
    // has set by then.
    push(QStringLiteral("jobStateChange"), {{QStringLiteral("jobid"), created->id}, {QStringLiteral("state"), created->state}});
    return {{QStringLiteral("id"), created->id}, {QStringLiteral("server_download"), 1}};
}

QJsonObject FarmQueue::progressInfos(const QString &scene, const QString &id) const
{
    const FarmJob *known = job(scene, id);
    if (!known)
        return {{QStringLiteral("ispaid"), QStringLiteral("1")}};
    // Whatever is not queued counts as started, so a finished job still reports one engine. The
    // client gets these values as text, and the progress is rounded down: 2 of 3 frames give "66".
    const bool started = known->state != QLatin1String("QUEUED");
    // "ispaid" "1": otherwise the client stops the downloads of a personal account.
    return {{QStringLiteral("scene"), known->name},
            {QStringLiteral("id"), known->id},
            {QStringLiteral("State"), known->state},
            {QStringLiteral("started"), started ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("engines"), started ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("progress"), QString::number(known->progress())},
            {QStringLiteral("ispaid"), QStringLiteral("1")}};
}

QJsonObject FarmQueue::outputDir(const QString &scene) const
{
    const QString folder = m_state.rootPath(QStringLiteral("output/") + scene);
    QJsonArray folders;
    // filesBelow fills folders as a side effect, so it has to run before the reply is put
    // together. A scene name that rootPath does not accept gives two empty lists, the same as a
    // job without output.
    const QJsonArray files = folder.isEmpty() ? QJsonArray() : filesBelow(folder, true, &folders);
    return {{QStringLiteral("folders"), folders}, {QStringLiteral("files"), files}};
}

QJsonObject FarmQueue::textureCacheLookup(const QJsonObject &data)
{
    const QString checksum = textOf(data.value(QStringLiteral("checksum"))).toLower();
    const QString onlinePath = textOf(data.value(QStringLiteral("onlinePath")));
    // The reply repeats the checksum in the client's own spelling; the lowered copy is for
    // comparing and for the name in the store.
    QJsonObject reply{{QStringLiteral("checksum"), textOf(data.value(QStringLiteral("checksum")))},
                      {QStringLiteral("onlinePath"), onlinePath}};
    // An MD5 in hex has exactly 32 digits. The checksum becomes a file name in the store, so this
    // test also keeps slashes and dots out of that path.
    const bool wellFormed = checksum.size() == 32
        && checksum.indexOf(QRegularExpression(QStringLiteral("[^0-9a-f]"))) < 0;
    const QString target = m_state.rootPath(onlinePath);
    const QString stored = m_state.path(QStringLiteral("texcache/") + checksum);
    // The stored file is hashed again before it is handed out, so a damaged one counts as not in
    // the store. The hash comes last because it reads the whole file.
    if (wellFormed && !target.isEmpty() && QFileInfo(stored).isFile() && md5Of(stored) == checksum.toLatin1()) {
        // A bare file name such as wood.raw has the path "." and needs no folder, whereas
        // tex/wood.raw needs tex.
        const QString folder = QFileInfo(onlinePath).path();
        if (folder == QLatin1String(".") || makeFolders(folder)) {
            // QFile::copy does not overwrite, so an earlier file of that name has to go first.
            QFile::remove(target);
            if (QFile::copy(stored, target) && m_account.hand(target)) {
                FarmEvents::report(QStringLiteral("%1 comes from the texture cache").arg(onlinePath), QStringLiteral("textureCache"),
                                   {{QStringLiteral("file"), onlinePath}, {QStringLiteral("result"), 1}});
                // "1" says the file is in place and need not be sent, "2" that the client should
                // upload it, and "0" that the checksum has the wrong form. A copy that fails ends
                // in "2" as well, so the job goes on with a normal upload.
                reply.insert(QStringLiteral("result"), QStringLiteral("1"));
                return reply;
            }
        }
    }
    // Not in the store: sent, then moved into it.
    reply.insert(QStringLiteral("result"), wellFormed ? QStringLiteral("2") : QStringLiteral("0"));
    return reply;
}

void FarmQueue::textureCacheMoveToCache(const QJsonObject &data)
{
    // Requests with an unusable path or a checksum of the wrong length are dropped without a
    // reply. The digits are not tested here: other characters cannot equal the file's real hash,
    // and the task stops at that comparison.
    const QString checksum = textOf(data.value(QStringLiteral("checksum"))).toLower();
    const QString source = m_state.rootPath(textOf(data.value(QStringLiteral("onlinePath"))));
    if (source.isEmpty() || checksum.size() != 32)
        return;
    // The task gets its own copies of the three strings and touches no member, because it may run
    // after this call has returned and even beside the next request.
    const QString stored = m_state.path(QStringLiteral("texcache/") + checksum);
    // Beside the queue, as a farm's store works: the hash and the copy of a large file
    // would hold every answer behind them.
    QThreadPool::globalInstance()->start(QRunnable::create([source, checksum, stored] {
        // Only what the file really is goes into the store.
        if (md5Of(source) != checksum.toLatin1() || QFile::exists(stored))
            return;
        // The copy grows under a unique name, so a lookup never finds half a file under the
        // checksum and two tasks for the same texture do not write into each other's.
        const QString part = stored + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128);
        // The rename fails if another task has stored the same texture in the meantime. The
        // content is identical, so this copy is simply removed.
        if (QFile::copy(source, part) && !QFile::rename(part, stored))
            QFile::remove(part);
    }));
}

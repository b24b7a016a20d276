// Job deletion: the textures no other job still lists, then the job's .cfg, job file
// and preview; the job stays listed, marked and renamed. Nothing outside the user
// folder goes, not through "..", a symbolic link or an unreadable .cfg.
#include <QtTest>

#include "base/fileworkqueue.h"
#include "jobdeleter.h"
#include "linktestsupport.h"

namespace {

bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("data") == 4;
}

QByteArray entries(const QStringList &paths)
{
    QByteArray text = "[region]\r\nprogram=MAX\r\n[files]\r\n";
    int i = 0;
    for (const QString &path : paths) {
        text += "path" + QByteArray::number(i) + "=" + path.toUtf8() + "\r\n";
        text += "pathsize" + QByteArray::number(i) + "=4\r\n";
        ++i;
    }
    return text + "paths=" + QByteArray::number(i) + "\r\n";
}

// A job with its .cfg, job file and preview, and the textures it lists.
PeskProject *makeJob(LinkSettings &f, const QString &name, const QStringList &textures)
{
    f.writeCfg(name, entries(textures));
    touch(f.userFilePath(name));
    touch(f.userFilePath(name + ".jpg"));
    for (const QString &texture : textures) {
        if (!texture.contains(".."))
            touch(f.userFilePath(texture));
    }
    return f.addJob(name);
}

// Runs the deleter as VaneLink does and lets its deferred deletion happen.
void runDeleter(LinkSettings &f, PeskProject *job, bool *destroyed = nullptr)
{
    auto *deleter = new JobDeleter(&f.settings, job, nullptr);
    QObject::connect(deleter, &QObject::destroyed, [destroyed] {
        if (destroyed)
            *destroyed = true;
    });
    deleter->deleteJob();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestJobDeleter : public QObject
{
    Q_OBJECT
private slots:
    void removesOnlyUnsharedTextures();
    void liveUploadJobKeepsTextures();
    void unreadableCfgOfAnotherJobKeepsTextures();
    void nothingOutsideTheUserFolder();
    void oversizedCfgOfAnotherJobKeepsTextures();
    void unscannedJobFileKeepsItsTextures();
    void linesStillQueuedGoFirst();
    void serverNameTakesNoOtherFile_data();
    void serverNameTakesNoOtherFile();
};

void TestJobDeleter::removesOnlyUnsharedTextures()
{
    LinkSettings f;
    PeskProject *job = makeJob(f, "scene.max",
                               {"tex/shared.jpg", "tex/own.jpg", "tex/Case.jpg", "tex/missing.jpg",
                                "maps/sub/deep.jpg", "tex/old.jpg", "tex/server.jpg"});
    QFile::remove(f.userFilePath("tex/missing.jpg"));
    makeJob(f, "other.max", {"tex/shared.jpg", "tex/case.jpg", "scene.max"});
    PeskProject *gone = makeJob(f, "gone.max", {"tex/old.jpg"});
    gone->isDeletedLocal = true;
    PeskProject *serverDeleted = makeJob(f, "server.max", {"tex/server.jpg"});
    serverDeleted->isDeleted = true;
    f.addJob("noCfg.max"); // no .cfg at all: lists nothing, blocks nothing
    job->uploadStartedList = {"tex/own.jpg"};

    QSignalSpy pausedUp(job, &PeskProject::pauseUploadSignal);
    QSignalSpy pausedDown(job, &PeskProject::pauseDownloadSignal);
    bool destroyed = false;
    runDeleter(f, job, &destroyed);

    QVERIFY(destroyed);
    QCOMPARE(pausedUp.size(), 1);
    QCOMPARE(pausedDown.size(), 1);
    QVERIFY(job->isDeleted);
    QVERIFY(job->isDeletedLocal);
    QCOMPARE(job->name, QStringLiteral("scene.max(deleted)"));
    QVERIFY(job->uploadStartedList.isEmpty());
    QVERIFY(f.settings.jobList.contains(job));

    // Listed by a job still here (even one deleted only on the server): kept.
    QVERIFY(QFile::exists(f.userFilePath("tex/shared.jpg")));
    QVERIFY(QFile::exists(f.userFilePath("tex/server.jpg")));
    // Listed by nobody else, by a job already deleted here, or in other letter case: gone.
    QVERIFY(!QFile::exists(f.userFilePath("tex/own.jpg")));
    QVERIFY(!QFile::exists(f.userFilePath("tex/old.jpg")));
    QVERIFY(!QFile::exists(f.userFilePath("tex/Case.jpg")));
    QVERIFY(QFile::exists(f.userFilePath("tex/case.jpg")));
    QVERIFY(!QFile::exists(f.userFilePath("maps/sub/deep.jpg")));
    QVERIFY(QFileInfo(f.userFilePath("maps/sub")).isDir());
    // The job's own files, but not the job file another job lists.
    for (const char *name : {"scene.max.cfg", "scene.max.jpg"})
        QVERIFY2(!QFile::exists(f.userFilePath(name)), name);
    QVERIFY(QFile::exists(f.userFilePath("scene.max")));
    QVERIFY(QFile::exists(f.userFilePath("other.max.cfg")));
}

void TestJobDeleter::liveUploadJobKeepsTextures()
{
    LinkSettings f;
    PeskProject *live = makeJob(f, "liveUploadJob", {"live/a.exr"});
    live->isLiveUploadJob = true;
    runDeleter(f, live);
    QVERIFY(QFile::exists(f.userFilePath("live/a.exr")));
    for (const char *name : {"liveUploadJob.cfg", "liveUploadJob", "liveUploadJob.jpg"})
        QVERIFY2(!QFile::exists(f.userFilePath(name)), name);
    QCOMPARE(live->name, QStringLiteral("liveUploadJob(deleted)"));
}

// Lines a pass queued for the job wait behind a busy queue: the deletion comes after
// them, so none brings the .cfg back.
void TestJobDeleter::linesStillQueuedGoFirst()
{
    LinkSettings f;
    PeskProject *job = makeJob(f, "scene.max", {"tex/a.jpg"});
    {
        FileWorkQueue::Deferral pass;
        for (int i = 0; i < 2000; ++i)
            FileWorkQueue::instance().append(f.folder.filePath(i % 2 ? "a.txt" : "b.txt"), "x", 1 << 20, nullptr);
        QVERIFY(job->appendToCfgFile("rendercomplete=true"));
        QVERIFY(job->appendToCfgFile("downloaded=false"));
    }
    runDeleter(f, job);
    FileWorkQueue::instance().drain();
    QVERIFY(!QFile::exists(f.userFilePath("scene.max.cfg")));
    QVERIFY(!QFile::exists(f.userFilePath("tex/a.jpg")));
}

void TestJobDeleter::unreadableCfgOfAnotherJobKeepsTextures()
{
    LinkSettings f;
    PeskProject *job = makeJob(f, "scene.max", {"tex/a.jpg"});
    f.addJob("broken.max");
    // There, but it cannot be read: it may list anything.
    QVERIFY(QDir().mkpath(f.userFilePath("broken.max.cfg")));
    runDeleter(f, job);
    QVERIFY(QFile::exists(f.userFilePath("tex/a.jpg")));
    QVERIFY(!QFile::exists(f.userFilePath("scene.max.cfg")));
    QVERIFY(!QFile::exists(f.userFilePath("scene.max")));
}

void TestJobDeleter::nothingOutsideTheUserFolder()
{
    LinkSettings f;
    const QString outside = f.folder.filePath("outside");
    QVERIFY(touch(outside + "/victim.jpg"));
    QVERIFY(touch(outside + "/linked.jpg"));
    QVERIFY(touch(outside + "/folder/x.jpg"));
    QVERIFY(touch(f.settings.localProjectsFolder + "/sibling.jpg"));
    QVERIFY(QDir().mkpath(f.userFilePath("tex")));
    QVERIFY(QFile::link(outside + "/linked.jpg", f.userFilePath("tex/link.jpg")));
    QVERIFY(QFile::link(outside + "/folder", f.userFilePath("linkdir")));
    QVERIFY(touch(f.userFilePath("inside.jpg")));
    QVERIFY(QFile::link(f.userFilePath("inside.jpg"), f.userFilePath("tex/inner.jpg")));

    PeskProject *job = makeJob(f, "scene.max",
                               {"../sibling.jpg", "../../outside/victim.jpg", "tex/../../sibling.jpg",
                                "tex/link.jpg", "linkdir/x.jpg", "tex/inner.jpg"});
    runDeleter(f, job);
    QVERIFY(QFile::exists(outside + "/victim.jpg"));
    QVERIFY(QFile::exists(outside + "/linked.jpg"));
    QVERIFY(QFile::exists(outside + "/folder/x.jpg"));
    QVERIFY(QFile::exists(f.settings.localProjectsFolder + "/sibling.jpg"));
    // Links are never followed nor removed.
    QVERIFY(QFileInfo(f.userFilePath("tex/link.jpg")).isSymLink());
    QVERIFY(QFileInfo(f.userFilePath("tex/inner.jpg")).isSymLink());
    QVERIFY(QFile::exists(f.userFilePath("inside.jpg")));

    // A job whose name leaves the folder deletes none of the files it would name.
    QVERIFY(QDir().mkpath(f.userFilePath("sub")));
    QVERIFY(f.writeCfg("victim", entries({})));
    QVERIFY(touch(f.userFilePath("victim")));
    PeskProject *escaping = f.addJob("sub/../victim");
    runDeleter(f, escaping);
    QVERIFY(QFile::exists(f.userFilePath("victim.cfg")));
    QVERIFY(QFile::exists(f.userFilePath("victim")));
    QVERIFY(escaping->isDeletedLocal);
}

void TestJobDeleter::oversizedCfgOfAnotherJobKeepsTextures()
{
    LinkSettings f;
    PeskProject *job = makeJob(f, "scene.max", {"tex/shared.jpg"});
    makeJob(f, "huge.max", {"tex/shared.jpg"});
    QFile huge(f.userFilePath("huge.max.cfg"));
    QVERIFY(huge.resize(PeskProject::maxCfgBytes + 1));
    runDeleter(f, job);
    QVERIFY(QFile::exists(f.userFilePath("tex/shared.jpg")));
    QVERIFY(!QFile::exists(f.userFilePath("scene.max.cfg")));
    QVERIFY(QFile::exists(f.userFilePath("huge.max.cfg")));
}

void TestJobDeleter::unscannedJobFileKeepsItsTextures()
{
    LinkSettings f;
    PeskProject *job = makeJob(f, "scene.max", {"tex/shared.jpg", "tex/own.jpg", "tex/clean.jpg"});
    // Just written by a host plug-in, not in the job list yet; one entry written
    // with a doubled separator.
    QVERIFY(f.writeCfg("fresh.max", entries({"tex/shared.jpg", "tex//clean.jpg"})));
    runDeleter(f, job);
    QVERIFY(QFile::exists(f.userFilePath("tex/shared.jpg")));
    QVERIFY(QFile::exists(f.userFilePath("tex/clean.jpg")));
    QVERIFY(!QFile::exists(f.userFilePath("tex/own.jpg")));
}

// Names a server may give a job that has no .cfg of its own here: the scene, .cfg and
// preview they would name belong to others or to the client.
void TestJobDeleter::serverNameTakesNoOtherFile_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"job2.cfg", "accounts.txt", "job1.jpg", "job1", "tunnelstate.txt", "tex/shared.jpg"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestJobDeleter::serverNameTakesNoOtherFile()
{
    QFETCH(QString, name);
    LinkSettings f;
    makeJob(f, "job1", {"tex/shared.jpg"});
    makeJob(f, "job2", {});
    QFile::remove(f.userFilePath("job1.cfg")); // job1's files stay, its .cfg is gone
    const QStringList files{"job1", "job1.jpg", "job2", "job2.cfg", "job2.jpg", "tex/shared.jpg", "accounts.txt",
                            "tunnelstate.txt", "orvex_qzlm_status_info.txt"};
    for (const QString &file : files)
        QVERIFY(QFileInfo::exists(f.userFilePath(file)) || touch(f.userFilePath(file)));
    PeskProject *job = f.addJob(name);
    runDeleter(f, job);
    for (const QString &file : files)
        QVERIFY2(QFileInfo::exists(f.userFilePath(file)), qPrintable(file));
    QVERIFY(job->isDeletedLocal);
}

QTEST_MAIN(TestJobDeleter)
#include "tst_jobdeleter.moc"

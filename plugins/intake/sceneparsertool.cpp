/*
 * Runs a renderer's probe tool as a child process and turns its text answer into lists and flags
 * for an import record. A check builds the argument list, runs the tool through runTool(), parses
 * both output channels and either shows a box or hands the reply back; addToRecord() then copies
 * it into the family's record. A change run takes the same path but looks only for the tool's
 * failure line. The family table drives all of this: the tool's folder and name, the box texts and
 * the reply keys that count. While a run is under way m_running points at its runner, which is how
 * cancel() reaches it.
 */
#include "sceneparsertool.h"

#include "base/platform.h"
#include "miprojectinfo.h"
#include "pesksettings.h"
#include "sceneprojectinfo.h"
#include "vrayprojectinfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMessageBox>

#ifndef PESK_TOOL_ACCESS_WORD
#error "PESK_TOOL_ACCESS_WORD: the word the parser tools check, a build setting"
#endif

namespace {

// Kept out of every log and debug line: the tools take it as their first argument.
QString accessWord()
{
    // The setting must expand to a quoted string literal, because QStringLiteral builds the string
    // at compile time.
    return QStringLiteral(PESK_TOOL_ACCESS_WORD);
}

constexpr int kReportedProblems = 10;

// The four flags at the end of a row are readsLinks, readsMeshes, readsFrames and readsOutput, in
// that order. QT_TRANSLATE_NOOP only marks a text for extraction, and the lookup happens later
// with the row's context column, so the context inside each macro must equal that column or the
// translation is not found. The first row is also what familyInfo() falls back to.
const SceneParserTool::FamilyInfo kFamilies[] = {
    {SceneParserTool::MentalRay, "mentalray", "miprobe", "MiSelectSubfiles", QT_TRANSLATE_NOOP("MiSelectSubfiles", "miprobe application not found!"),
     QT_TRANSLATE_NOOP("MiSelectSubfiles", "Could not validate mentalray project!"), true, false, true, true},
    {SceneParserTool::Vray, "vray", "vrayprobe", "VrSelectSettings", QT_TRANSLATE_NOOP("VrSelectSettings", "vrayprobe application not found!"),
     QT_TRANSLATE_NOOP("VrSelectSettings", "Could not validate vray project!"), false, true, false, false},
    {SceneParserTool::Arnold, "arnold", "assprobe", "AssSelectSubfiles", QT_TRANSLATE_NOOP("AssSelectSubfiles", "assprobe application not found!"),
     QT_TRANSLATE_NOOP("AssSelectSubfiles", "Could not validate arnold project!"), false, false, false, true},
    {SceneParserTool::RenderMan, "renderman", "ribprobe", "RibSelectSubfiles", QT_TRANSLATE_NOOP("RibSelectSubfiles", "ribprobe application not found!"),
     QT_TRANSLATE_NOOP("RibSelectSubfiles", "Could not validate renderman project!"), false, false, false, true},
    {SceneParserTool::Octane, "octane", "ocsprobe", "OcsSelectSubfiles", QT_TRANSLATE_NOOP("OcsSelectSubfiles", "ocsprobe application not found!"),
     QT_TRANSLATE_NOOP("OcsSelectSubfiles", "Could not validate Octane project!"), false, false, false, true},
    {SceneParserTool::KeyShot, "keyshot", "kspprobe", "KspSelectSubfiles", QT_TRANSLATE_NOOP("KspSelectSubfiles", "kspprobe application not found!"),
     QT_TRANSLATE_NOOP("KspSelectSubfiles", "Could not validate Keyshot project!"), false, false, false, true},
};

QString upToNul(const QByteArray &bytes)
{
    // A QByteArray can carry bytes beyond a NUL, and fromUtf8 on the whole array would take them
    // along. The bytes "ok", NUL, "rest" give "ok"; an array that starts with NUL gives an empty
    // string.
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QString outcomeText(ProcessRunner::Outcome outcome)
{
    // With no default label, a compiler can warn when an outcome is added to the enum and has no
    // text here.
    switch (outcome) {
    case ProcessRunner::NotStarted:
        return QStringLiteral("did not start");
    case ProcessRunner::Finished:
        return QStringLiteral("finished");
    case ProcessRunner::Crashed:
        return QStringLiteral("crashed");
    case ProcessRunner::TimedOut:
        return QStringLiteral("was ended at the time limit");
    case ProcessRunner::Cancelled:
        return QStringLiteral("was cancelled");
    case ProcessRunner::TooLarge:
        return QStringLiteral("was ended, its answer too large");
    }
    return QString();
}

} // namespace

QStringList SceneParserReply::foundFiles() const
{
    // The order matches what the addToRecord() overloads append. A family that ignores links or
    // meshes has empty lists there, so joining all four adds nothing foreign.
    return texturesFound + includesFound + linksFound + meshesFound;
}

const SceneParserTool::FamilyInfo &SceneParserTool::familyInfo(Family family)
{
    for (const FamilyInfo &info : kFamilies)
        if (info.family == family)
            return info;
    return kFamilies[0];
}

// The settings object is kept as a plain pointer and not owned, so it must outlive the tool.
// toolPath() reads the plug-in folder from it on each call, so a changed folder counts from the
// next run.
SceneParserTool::SceneParserTool(Family family, PeskSettings *settings, int timeLimitMs, QObject *parent)
    : QObject(parent)
    , m_family(family)
    , m_settings(settings)
    , m_timeLimitMs(timeLimitMs)
{
}

QString SceneParserTool::toolPath() const
{
    const FamilyInfo &info = familyInfo(m_family);
    // Trailing slashes are taken off so that the join below puts in exactly one: "/srv/plugins//"
    // becomes "/srv/plugins" and then "/srv/plugins/arnold/" plus the tool's name.
    QString folder = m_settings ? m_settings->pluginDir : QString();
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + QLatin1String(info.toolFolder) + QLatin1Char('/')
           + Platform::executableName(QLatin1String(info.toolName));
}

QStringList SceneParserTool::checkArguments(const QString &scene, const QStringList &searchPaths)
{
    // Each search path gets its own "-s". Scene "a.ass" with the paths "/t", "" and "/u" gives: -i
    // a.ass -s /t -s /u -t check.
    QStringList arguments{QStringLiteral("-i"), scene};
    // An empty row stays in the table but would leave "-s" without its folder.
    for (const QString &path : searchPaths)
        if (!path.isEmpty())
            arguments << QStringLiteral("-s") << path;
    arguments << QStringLiteral("-t") << QStringLiteral("check");
    return arguments;
}

// The tool rewrites the file named after "-i", so this must be the job's copy and not the user's
// scene. For the user "ann" the folders come out as c:\logs\output\ann and x:\ann\tex\, the second
// with a closing backslash.
QStringList SceneParserTool::changeArguments(const QString &sceneCopy, const QString &userName)
{
    // Folders of the farm's render machines, the same on every platform.
    return {QStringLiteral("-i"),  sceneCopy,
            QStringLiteral("-t"),  QStringLiteral("change"),
            QStringLiteral("-ro"), QStringLiteral("c:\\logs\\output\\") + userName,
            QStringLiteral("-rt"), QStringLiteral("x:\\") + userName + QStringLiteral("\\tex\\")};
}

QStringList SceneParserTool::replyLines(const QByteArray &standardError, const QByteArray &standardOutput)
{
    QString text = upToNul(standardError) + upToNul(standardOutput);
    // The pair has to go before the lone "\r". The other way round "a\r\nb" would become "a\n\nb"
    // and gain an empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

SceneParserReply SceneParserTool::parseReply(Family family, const QByteArray &standardError,
                                             const QByteArray &standardOutput)
{
    const FamilyInfo &info = familyInfo(family);
    SceneParserReply reply;
    // One pass in reply order: the list keys collect every value, while the single values each
    // have their own rule for repeats. Lines without a bar and keys that the family does not read
    // are passed over without an error.
    for (const QString &line : replyLines(standardError, standardOutput)) {
        if (line.isEmpty())
            continue;
        const QString lower = line.toLower();
        // The whole line must be the word, in any letter case. "Error" ends the parse at once, and
        // what was collected so far stays in the reply beside the flag; "error|x" has a bar and is
        // treated as an unknown key.
        if (lower == QLatin1String("error")) {
            reply.failed = true;
            return reply;
        }
        const int bar = line.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        // The key is compared in lower case, but the value is cut from the original line, since
        // case matters in paths. Only the first bar separates: "TexFound|A|b.png" gives the key
        // "texfound" and the value "A|b.png".
        const QString key = lower.left(bar);
        const QString value = line.mid(bar + 1);
        if (key == QLatin1String("err")) {
            reply.problems << value;
        } else if (key == QLatin1String("texfound")) {
            reply.texturesFound << value;
        } else if (key == QLatin1String("includefound")) {
            reply.includesFound << value;
        } else if (key == QLatin1String("linkfound") && info.readsLinks) {
            reply.linksFound << value;
        } else if (key == QLatin1String("vrmeshfound") && info.readsMeshes) {
            reply.meshesFound << value;
        } else if (key == QLatin1String("frames") && info.readsFrames) {
            // toInt() needs the whole value to be a number, so "25" adds 25 and "1-10" adds 0.
            // Either way an entry is added, which is enough for the frames test in check().
            reply.frameCounts << value.toInt(); // no number: 0
        } else if (key == QLatin1String("minversion") && info.readsFrames) {
            // Empty values do not take the place: "minversion|", "minversion|3.12",
            // "minversion|3.13" leave 3.12.
            if (reply.minVersion.isEmpty())
                reply.minVersion = value;
        } else if (key == QLatin1String("output") && info.readsOutput) {
            reply.outputPath = value;
        } else if (key == QLatin1String("isbinary") && info.readsOutput) {
            reply.isBinary = true;
        }
    }
    return reply;
}

QString SceneParserTool::problemReport(Family family, const QString &scene, const QStringList &problems)
{
    QString text = QCoreApplication::translate(familyInfo(family).context,
                                               "The following errors were found.\nIf files are missing search them on "
                                               "your drive and add the path to the Search paths\n\n");
    text += QStringLiteral("File: \"") + scene + QStringLiteral("\":\n\n");
    // mid() stops at the end of a shorter list, so three problems give three lines. Ten are shown
    // in full without dots; with eleven the last is left out and the dots follow.
    for (const QString &problem : problems.mid(0, kReportedProblems))
        text += problem + QLatin1Char('\n');
    if (problems.size() > kReportedProblems)
        text += QStringLiteral("\n.....");
    return text;
}

// The text must be one of the source texts marked in the family table, because it is looked up
// under that family's context when the box opens.
void SceneParserTool::criticalBox(QWidget *parent, const char *text) const
{
    QMessageBox::critical(parent, QStringLiteral("Error"),
                          QCoreApplication::translate(familyInfo(m_family).context, text), QMessageBox::Ok);
}

ProcessRunner::Result SceneParserTool::runTool(const QStringList &arguments)
{
    const QString tool = toolPath();
    // Only the arguments without the access word are written here; the word is put in front in the
    // run call itself. Keep it that way when changing this line.
    qDebug().noquote() << "parser tool:" << tool << arguments.join(QLatin1Char(' '));
    ProcessRunner runner(m_timeLimitMs);
    // The runner lives on this stack frame, and m_running lets cancel() find it until
    // runInEventLoop returns. There is room for one runner, so runs on the same object must not
    // overlap.
    m_running = &runner;
    // A tool still running when the client quits is ended with it.
    const QMetaObject::Connection quitting =
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &runner, &ProcessRunner::cancel);
    ProcessRunner::Result result = runner.runInEventLoop(tool, QStringList{accessWord()} + arguments);
    disconnect(quitting);
    // Cleared before the runner goes out of scope, so a late cancel() finds nothing to end.
    m_running = nullptr;
    qDebug().noquote() << "parser tool" << outcomeText(result.outcome) << "exit code" << result.exitCode;
    return result;
}

bool SceneParserTool::check(const QString &scene, const QStringList &searchPaths, QWidget *boxParent,
                            SceneParserReply *reply)
{
    const FamilyInfo &info = familyInfo(m_family);
    const QString tool = toolPath();
    // Sets the whole permission set, 0744 in Unix terms, so that the owner can execute the tool.
    // The result is not looked at: for a missing file the call just fails, and the test below
    // reports it.
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!QFile::exists(tool)) {
        qDebug().noquote() << "parser tool missing:" << tool;
        criticalBox(boxParent, info.toolMissing);
        return false;
    }
    const ProcessRunner::Result result = runTool(checkArguments(scene, searchPaths));
    if (result.outcome == ProcessRunner::NotStarted || result.outcome == ProcessRunner::Cancelled)
        return false;
    // A crash or a kill leaves the reply unfinished: nothing of it is trusted.
    if (result.outcome != ProcessRunner::Finished) {
        // An empty reason leaves just the family's general text in the box, without a trailing
        // line break.
        const QString reason = ProcessRunner::killReason(result.outcome, tool);
        QMessageBox::critical(boxParent, QStringLiteral("Error"),
                              QCoreApplication::translate(info.context, info.checkFailed)
                                  + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason),
                              QMessageBox::Ok);
        return false;
    }
    for (const QString &line : replyLines(result.standardError, result.standardOutput))
        qDebug().noquote() << "parser tool reply:" << line;
    // The exit code is only logged. Once the tool has finished, its reply alone decides whether
    // the scene is accepted.
    SceneParserReply parsed = parseReply(m_family, result.standardError, result.standardOutput);
    // Tested before the problem list, so a reply with both "err" lines and "error" shows the
    // general text and not the list.
    if (parsed.failed) {
        criticalBox(boxParent, info.checkFailed);
        return false;
    }
    if (!parsed.problems.isEmpty()) {
        QMessageBox::critical(boxParent, QStringLiteral("Error"), problemReport(m_family, scene, parsed.problems),
                              QMessageBox::Ok);
        return false;
    }
    // Of the families only mental ray reads frames. One "frames" line is enough to pass, even if
    // its count became 0.
    if (info.readsFrames && parsed.frameCounts.isEmpty()) {
        QMessageBox::critical(boxParent, QStringLiteral("Error"),
                              scene + QCoreApplication::translate(info.context, " has no render statement"),
                              QMessageBox::Ok);
        return false;
    }
    // A caller that wants only the verdict may pass null. After a refusal *reply is left as it
    // was.
    if (reply)
        *reply = parsed;
    return true;
}

bool SceneParserTool::change(const QString &sceneCopy, const QString &userName)
{
    // Unlike check(), this neither tests for the tool nor sets its permissions; a tool that does
    // not start simply gives false.
    const ProcessRunner::Result result = runTool(changeArguments(sceneCopy, userName));
    if (result.outcome != ProcessRunner::Finished)
        return false;
    // The reply says nothing else, but a tool that could not rewrite the copy says so.
    return !parseReply(m_family, result.standardError, result.standardOutput).failed;
}

void SceneParserTool::addToRecord(const SceneParserReply &reply, MiProjectInfo *record)
{
    // Lists are appended, so replies of several scenes add up: frame counts 10 and then 20 give
    // {10, 20}. The single values below are overwritten by the latest reply, even with empty ones.
    record->foundFiles << reply.texturesFound << reply.includesFound << reply.linksFound;
    record->frameCounts << reply.frameCounts;
    record->minVersion = reply.minVersion;
    record->outputPath = reply.outputPath;
    record->isBinary = reply.isBinary;
}

void SceneParserTool::addToRecord(const SceneParserReply &reply, VrayProjectInfo *record)
{
    record->foundFiles << reply.texturesFound << reply.includesFound << reply.meshesFound;
}

void SceneParserTool::addToRecord(const SceneParserReply &reply, SceneProjectInfo *record)
{
    // The record has no place for links or meshes, and the families that use it do not read those
    // keys.
    record->foundFiles << reply.texturesFound << reply.includesFound;
    record->outputPath = reply.outputPath;
    record->isBinary = reply.isBinary;
}

void SceneParserTool::cancel()
{
    // Does nothing between runs, so the slot may stay connected for the whole life of the tool.
    if (m_running)
        m_running->cancel();
}

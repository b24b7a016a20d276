// The stand-in for the six scene-parser tools, installed under their names (assprobe,
// ribprobe, ocsprobe, kspprobe, miprobe, vrayprobe); the name says which scene form it
// reads. It takes the client's two command lines
//
//   <tool> <access word> -i <scene> [-s <folder>]... -t check
//   <tool> <access word> -i <copy> -t change -ro <output root> -rt <texture root>
//
// Check mode resolves each reference of the scene against the scene's folder and the
// "-s" folders (the path as written, then the bare file name in each folder) and
// answers "tex"/"texfound", "include"/"includefound" (mental ray also "link", V-Ray
// also "vrmesh"), "err" for what it does not find, "output", "isbinary" and, for
// mental ray, "frames" and "minversion". Change mode rewrites the copy in place: each
// reference becomes the "-rt" root plus its file name, the output the "-ro" root, a
// backslash and its file name.
//
// The minimal scene forms (a reference is the quoted text):
//   Arnold    filename "a.png"         include "b.ass"       output "out.exr"
//   RenderMan "string texturename" ["a.tex"]   ReadArchive "b.rib"   Display "out.exr" ...
//   Octane    XML: <scene binary="1"> with <texture path=""/>, <include path=""/>, <output path=""/>
//   KeyShot   texture=a.png            include=b.ksp         output=out.png
//   mental ray  texture "n" "a.map"    $include "b.mi"   link "c.so"   output "rgb" "out.exr"
//               render ... (one frame each)   # minversion 3.11
//   V-Ray     file="a.png" (".vrmesh": a proxy)   #include "b.vrscene"
// A line "#binary" (Octane: the root's binary="1") marks the scene binary.
//
// Replacing the computed answer, for the process cases: beside the scene
//   <scene>.reply   its bytes on standard output      <scene>.stderr  its bytes on standard error
//   <scene>.crash   ends by a signal after them        <scene>.hang    waits for ever after them
//   <scene>.flood   as many bytes of "texfound" lines as the file's number says, then ends
//   <scene>.child   starts a hanging child first and writes its process id into this file
// and the environment variable PESK_SCENEPARSER_FAULT="<check|change>:<crash|hang|error>".
// A wrong access word or command line answers "error".
//
// Every call appends its words to the file PESK_SCENEPARSER_LOG names (else <program>.log,
// see logToolCall).
//
// Installed as mxsprobe the program is the Maxwell scene probe instead (maxwellprobe.cpp).
#include "maxwellprobe.h"
#include "toolcall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

void line(const QString &text)
{
    Standin::writeNow(stdout, text.toUtf8() + '\n');
}

[[noreturn]] void crashOrHang(const QString &what)
{
    if (what == QLatin1String("crash"))
        std::abort();
    Standin::hang();
}

struct Command
{
    QString mode;
    QString scene;
    QStringList searchPaths;
    QString outputRoot;
    QString textureRoot;
};

bool parseCommand(const QStringList &arguments, Command *command)
{
    if (arguments.isEmpty() || arguments.at(0) != QLatin1String(PESK_TOOL_ACCESS_WORD))
        return false;
    for (int i = 1; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size())
            return false;
        const QString &word = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (word == QLatin1String("-i") && command->scene.isEmpty())
            command->scene = value;
        else if (word == QLatin1String("-s"))
            command->searchPaths << value;
        else if (word == QLatin1String("-t") && command->mode.isEmpty())
            command->mode = value;
        else if (word == QLatin1String("-ro"))
            command->outputRoot = value;
        else if (word == QLatin1String("-rt"))
            command->textureRoot = value;
        else
            return false;
    }
    if (command->scene.isEmpty())
        return false;
    if (command->mode == QLatin1String("check"))
        return command->outputRoot.isEmpty() && command->textureRoot.isEmpty();
    if (command->mode == QLatin1String("change"))
        return command->searchPaths.isEmpty() && !command->outputRoot.isEmpty() && !command->textureRoot.isEmpty();
    return false;
}

// One reference of a scene: what kind, and where its text stands in the scene.
struct Reference
{
    QString kind; // "tex", "include", "link", "vrmesh", "output"
    int start = 0;
    int length = 0;
    QString text;
};

struct Pattern
{
    const char *kind;
    const char *expression; // the reference is the first group
};

struct SceneForm
{
    const char *tool;
    QList<Pattern> patterns;
};

const QList<SceneForm> &sceneForms()
{
    static const QList<SceneForm> forms = {
        {"assprobe", {{"tex", R"re(\bfilename\s+"([^"]*)")re"}, {"include", R"re(^\s*include\s+"([^"]*)")re"},
                      {"output", R"re(^\s*output\s+"([^"]*)")re"}}},
        {"ribprobe", {{"tex", R"re("string texturename"\s*\[\s*"([^"]*)")re"}, {"include", R"re(\bReadArchive\s+"([^"]*)")re"},
                      {"output", R"re(\bDisplay\s+"([^"]*)")re"}}},
        {"kspprobe", {{"tex", R"re(^\s*texture=(.*)$)re"}, {"include", R"re(^\s*include=(.*)$)re"}, {"output", R"re(^\s*output=(.*)$)re"}}},
        {"miprobe", {{"tex", R"re(\btexture\s+"[^"]*"\s+"([^"]*)")re"}, {"include", R"re(^\$include\s+"([^"]*)")re"},
                     {"link", R"re(^\s*link\s+"([^"]*)")re"}, {"output", R"re(\boutput\s+"[^"]*"\s+"([^"]*)")re"}}},
        {"vrayprobe", {{"file", R"re(\bfile\s*=\s*"([^"]*)")re"}, {"include", R"re(^#include\s+"([^"]*)")re"}}},
    };
    return forms;
}

QList<Reference> textReferences(const SceneForm &form, const QString &scene)
{
    QList<Reference> references;
    for (const Pattern &pattern : form.patterns) {
        const QRegularExpression expression(QString::fromLatin1(pattern.expression),
                                            QRegularExpression::MultilineOption);
        auto matches = expression.globalMatch(scene);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            QString text = match.captured(1);
            int length = match.capturedLength(1);
            if (text.endsWith(QLatin1Char('\r'))) {
                text.chop(1);
                --length;
            }
            QString kind = QString::fromLatin1(pattern.kind);
            // V-Ray names textures and proxy meshes alike.
            if (kind == QLatin1String("file"))
                kind = text.endsWith(QLatin1String(".vrmesh"), Qt::CaseInsensitive) ? QStringLiteral("vrmesh")
                                                                                     : QStringLiteral("tex");
            references << Reference{kind, match.capturedStart(1), length, text};
        }
    }
    std::sort(references.begin(), references.end(),
              [](const Reference &a, const Reference &b) { return a.start < b.start; });
    return references;
}

QString bareName(const QString &reference)
{
    const int slash = std::max(reference.lastIndexOf(QLatin1Char('/')), reference.lastIndexOf(QLatin1Char('\\')));
    return reference.mid(slash + 1);
}

QString resolve(const QString &reference, const QString &sceneFolder, const QStringList &searchPaths)
{
    if (reference.isEmpty())
        return QString();
    QStringList candidates;
    if (QDir::isAbsolutePath(reference))
        candidates << reference;
    for (const QString &folder : QStringList{sceneFolder} + searchPaths)
        candidates << QDir(folder).filePath(reference) << QDir(folder).filePath(bareName(reference));
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).absoluteFilePath();
    return QString();
}

QString rewritten(const Reference &reference, const Command &command)
{
    if (reference.kind == QLatin1String("output"))
        return command.outputRoot + QLatin1Char('\\') + bareName(reference.text);
    return command.textureRoot + bareName(reference.text);
}

// Octane scenes are XML: the references are "path" attributes.
bool xmlReferences(const QByteArray &scene, QList<Reference> *references, bool *binary)
{
    QXmlStreamReader reader(scene);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QString name = reader.name().toString();
        if (name == QLatin1String("scene"))
            *binary = reader.attributes().value(QLatin1String("binary")) == QLatin1String("1");
        const QString kind = name == QLatin1String("texture") ? QStringLiteral("tex") : name;
        if (kind == QLatin1String("tex") || kind == QLatin1String("include") || kind == QLatin1String("output"))
            *references << Reference{kind, 0, 0, reader.attributes().value(QLatin1String("path")).toString()};
    }
    return !reader.hasError();
}

QByteArray rewriteXml(const QByteArray &scene, const Command &command)
{
    QByteArray result;
    QXmlStreamReader reader(scene);
    QXmlStreamWriter writer(&result);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.attributes().hasAttribute(QLatin1String("path"))) {
            const QString name = reader.name().toString();
            const QString kind = name == QLatin1String("texture") ? QStringLiteral("tex") : name;
            writer.writeStartElement(name);
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (attribute.name() == QLatin1String("path"))
                    writer.writeAttribute(QStringLiteral("path"),
                                          rewritten(Reference{kind, 0, 0, attribute.value().toString()}, command));
                else
                    writer.writeAttribute(attribute);
            }
        } else if (!reader.hasError()) {
            writer.writeCurrentToken(reader);
        }
    }
    return result;
}

int check(const Command &command, const SceneForm *form, const QByteArray &scene)
{
    QList<Reference> references;
    bool binary = false;
    if (form) {
        const QString text = QString::fromUtf8(scene);
        references = textReferences(*form, text);
        binary = text.contains(QRegularExpression(QStringLiteral("^#binary\\s*$"), QRegularExpression::MultilineOption));
    } else if (!xmlReferences(scene, &references, &binary)) {
        line(QStringLiteral("error"));
        return 1;
    }
    const QString sceneFolder = QFileInfo(command.scene).absolutePath();
    for (const Reference &reference : references) {
        if (reference.kind == QLatin1String("output")) {
            line(QStringLiteral("output|") + reference.text);
            continue;
        }
        line(reference.kind + QLatin1Char('|') + reference.text);
        const QString found = resolve(reference.text, sceneFolder, command.searchPaths);
        if (found.isEmpty())
            line(QStringLiteral("err|File not found: ") + reference.text);
        else
            line(reference.kind + QStringLiteral("found|") + found);
    }
    if (form && QLatin1String(form->tool) == QLatin1String("miprobe")) {
        const QString text = QString::fromUtf8(scene);
        const int frames = int(text.count(QRegularExpression(QStringLiteral("^render\\b"), QRegularExpression::MultilineOption)));
        if (frames > 0)
            line(QStringLiteral("frames|") + QString::number(frames));
        const QRegularExpressionMatch version =
            QRegularExpression(QStringLiteral("^# minversion (\\S+)"), QRegularExpression::MultilineOption).match(text);
        if (version.hasMatch())
            line(QStringLiteral("minversion|") + version.captured(1));
    }
    if (binary)
        line(QStringLiteral("isbinary|1"));
    return 0;
}

int change(const Command &command, const SceneForm *form, const QByteArray &scene)
{
    QByteArray result;
    if (form) {
        QString text = QString::fromUtf8(scene);
        const QList<Reference> references = textReferences(*form, text);
        for (int i = references.size() - 1; i >= 0; --i)
            text.replace(references.at(i).start, references.at(i).length, rewritten(references.at(i), command));
        result = text.toUtf8();
    } else {
        result = rewriteXml(scene, command);
    }
    QFile copy(command.scene);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(result) != result.size()) {
        line(QStringLiteral("error"));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = Standin::arguments();
    const QString tool = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (tool == QLatin1String("mxsprobe"))
        return maxwellProbe(arguments);
    logToolCall(arguments, qEnvironmentVariable("PESK_SCENEPARSER_LOG"));

    Command command;
    if (!parseCommand(arguments, &command)) {
        line(QStringLiteral("error"));
        return 2;
    }
    const QString fault = qEnvironmentVariable("PESK_SCENEPARSER_FAULT");
    if (fault.startsWith(command.mode + QLatin1Char(':'))) {
        const QString what = fault.mid(command.mode.size() + 1);
        if (what == QLatin1String("error")) {
            line(QStringLiteral("error"));
            return 1;
        }
        crashOrHang(what);
    }

    // Fixtures beside the scene stand for the whole answer.
    const QString base = command.scene + QLatin1Char('.');
    QFile replyFixture(base + QStringLiteral("reply"));
    QFile stderrFixture(base + QStringLiteral("stderr"));
    const bool crash = QFile::exists(base + QStringLiteral("crash"));
    const bool hang = QFile::exists(base + QStringLiteral("hang"));
    if (QFile::exists(base + QStringLiteral("child")))
        Standin::startHangingChild(base + QStringLiteral("child"));
    QFile floodFixture(base + QStringLiteral("flood"));
    if (floodFixture.open(QIODevice::ReadOnly)) {
        Standin::flood(stdout, floodFixture.readAll().trimmed().toLongLong());
        if (hang)
            crashOrHang(QStringLiteral("hang"));
        return 0;
    }
    if (replyFixture.exists() || stderrFixture.exists() || crash || hang) {
        if (stderrFixture.open(QIODevice::ReadOnly))
            Standin::writeNow(stderr, stderrFixture.readAll());
        if (replyFixture.open(QIODevice::ReadOnly))
            Standin::writeNow(stdout, replyFixture.readAll());
        if (crash || hang)
            crashOrHang(crash ? QStringLiteral("crash") : QStringLiteral("hang"));
        return 0;
    }

    QFile sceneFile(command.scene);
    if (!sceneFile.open(QIODevice::ReadOnly)) {
        line(QStringLiteral("error"));
        return 1;
    }
    const QByteArray scene = sceneFile.readAll();
    sceneFile.close();

    const SceneForm *form = nullptr;
    for (const SceneForm &candidate : sceneForms())
        if (tool == QLatin1String(candidate.tool))
            form = &candidate;
    if (!form && tool != QLatin1String("ocsprobe")) {
        line(QStringLiteral("error"));
        return 2;
    }
    return command.mode == QLatin1String("check") ? check(command, form, scene) : change(command, form, scene);
}

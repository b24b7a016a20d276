// The stand-in for the Indigo console: honours the two command lines of the imports
//
//   IndigoConsole --pack <scene.igs> <packed.pigs>
//   IndigoConsole --unpack <packed.pigs> <folder>
//
// on scenes in an XML form of ours:
//
//   <scene>
//     <file>maps/bark.jpg</file>          a file the scene needs (relative to the scene)
//     <standin pack="…" unpack="…"/>      how this stand-in behaves
//   </scene>
//
// --pack prints "FileUtilsExcep: Could not open '<file>'" for each file it cannot open
// and then writes nothing; otherwise it writes the packed scene, a zip holding the
// scene as <packed name>.igs and its files under their names. pack="error-code" prints
// an error with "error code", "shout" prints the missing files in capitals, "crlf"
// ends its lines with CR LF, "write-nothing" reports success without a file, "hang"
// never ends. A scene that is no XML gets an "error code" as well.
// --unpack extracts such a zip; the packed scene's own unpack="…" makes it print at
// once and extract slowly ("slow"), write the scene under another name
// ("other-name"), extract nothing ("nothing") or never end ("hang").
// Every call appends its arguments to <program>.log as one JSON array.
#include "standincalls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QXmlStreamReader>

#include <zip.h>

#include <cstdio>

namespace {

QByteArray lineEnd = "\n";

void say(const QString &line)
{
    Standin::writeNow(stdout, line.toUtf8() + lineEnd);
}

struct Scene
{
    bool read = false;
    QStringList files;
    QString pack;
    QString unpack;
};

Scene parseScene(const QByteArray &xml)
{
    Scene scene;
    QXmlStreamReader reader(xml);
    bool sawScene = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("scene")) {
            sawScene = true;
        } else if (reader.name() == QLatin1String("file")) {
            scene.files << reader.readElementText();
        } else if (reader.name() == QLatin1String("standin")) {
            scene.pack = reader.attributes().value(QLatin1String("pack")).toString();
            scene.unpack = reader.attributes().value(QLatin1String("unpack")).toString();
        }
    }
    scene.read = sawScene && !reader.hasError();
    return scene;
}

QByteArray readFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

bool addToZip(zip_t *archive, const QString &name, const QByteArray &content)
{
    void *copy = malloc(size_t(qMax(1, content.size())));
    memcpy(copy, content.constData(), size_t(content.size()));
    zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), 1);
    if (!source)
        return false;
    if (zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

int pack(const QString &scenePath, const QString &target)
{
    bool ok = false;
    const QByteArray xml = readFile(scenePath, &ok);
    const Scene scene = parseScene(xml);
    if (!ok || !scene.read) {
        say(QStringLiteral("Could not read scene '%1': error code 2").arg(scenePath));
        return 2;
    }
    if (scene.pack == QLatin1String("hang"))
        Standin::hang();
    if (scene.pack == QLatin1String("crlf"))
        lineEnd = "\r\n";
    say(QStringLiteral("Packing ") + scenePath);
    const QDir folder = QFileInfo(scenePath).absoluteDir();
    QList<QPair<QString, QByteArray>> files;
    bool missing = false;
    for (const QString &name : scene.files) {
        bool found = false;
        const QByteArray content = readFile(QDir::isAbsolutePath(name) ? name : folder.filePath(name), &found);
        if (!found) {
            const QString line = QStringLiteral("FileUtilsExcep: Could not open '%1'").arg(name);
            say(scene.pack == QLatin1String("shout") ? line.toUpper().replace(name.toUpper(), name) : line);
            missing = true;
        }
        files.append({QDir::isAbsolutePath(name) ? QFileInfo(name).fileName() : name, content});
    }
    if (scene.pack == QLatin1String("error-code")) {
        say(QStringLiteral("Scene error: texture setup invalid (error code 7)"));
        return 7;
    }
    if (missing)
        return 1;
    if (scene.pack == QLatin1String("write-nothing")) {
        say(QStringLiteral("Packed."));
        return 0;
    }
    int error = 0;
    zip_t *archive = zip_open(target.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        say(QStringLiteral("Could not write '%1': error code 3").arg(target));
        return 3;
    }
    bool written = addToZip(archive, QFileInfo(target).completeBaseName() + QStringLiteral(".igs"), xml);
    for (const auto &file : files)
        written = written && addToZip(archive, file.first, file.second);
    if (!written || zip_close(archive) != 0) {
        say(QStringLiteral("Could not write '%1': error code 4").arg(target));
        return 4;
    }
    say(QStringLiteral("Packed %1 files into %2").arg(files.size()).arg(target));
    return 0;
}

int unpack(const QString &packed, const QString &folder)
{
    int error = 0;
    zip_t *archive = zip_open(packed.toUtf8().constData(), ZIP_RDONLY, &error);
    if (!archive) {
        say(QStringLiteral("Could not open '%1': error code 5").arg(packed));
        return 5;
    }
    QList<QPair<QString, QByteArray>> entries;
    Scene scene;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        QByteArray content(int(stat.size), '\0');
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (file) {
            zip_fread(file, content.data(), stat.size);
            zip_fclose(file);
        }
        const QString name = QString::fromUtf8(stat.name);
        if (name.endsWith(QLatin1String(".igs")))
            scene = parseScene(content);
        entries.append({name, content});
    }
    zip_close(archive);

    say(QStringLiteral("Unpacking ") + packed);
    if (scene.unpack == QLatin1String("hang"))
        Standin::hang();
    if (scene.unpack == QLatin1String("nothing"))
        return 0;
    const QDir target(folder);
    for (const auto &entry : entries) {
        QString name = entry.first;
        if (name.split(QLatin1Char('/')).contains(QStringLiteral("..")) || QDir::isAbsolutePath(name))
            continue;
        if (name.endsWith(QLatin1String(".igs")) && scene.unpack == QLatin1String("other-name"))
            name = QStringLiteral("other.igs");
        if (scene.unpack == QLatin1String("slow"))
            QThread::msleep(300);
        const QString path = target.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(entry.second) != entry.second.size()) {
            say(QStringLiteral("Could not write '%1': error code 6").arg(path));
            return 6;
        }
    }
    say(QStringLiteral("Unpacked %1 files").arg(entries.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = Standin::arguments();
    Standin::logCall(arguments);
    if (arguments.size() == 3 && arguments.at(0) == QLatin1String("--pack"))
        return pack(arguments.at(1), arguments.at(2));
    if (arguments.size() == 3 && arguments.at(0) == QLatin1String("--unpack"))
        return unpack(arguments.at(1), arguments.at(2));
    say(QStringLiteral("usage: IndigoConsole --pack <scene> <packed> | --unpack <packed> <folder>: error code 1"));
    return 1;
}

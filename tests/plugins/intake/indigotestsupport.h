#pragma once

// The Indigo import tests' fixture (header only: it needs the plug-in's library).

#include "indigoconsole.h"
#include "intaketestsupport.h"

#include <QDirIterator>
#include <QMap>

#include <zip.h>

// The samples of tests/data/intake/indigo copied to <folder>/indigo, the stand-in
// console installed in an Indigo folder whose path has a blank, the build's plug-in
// folder with its dummy.jpg, and U/tex. Returns the console's path.
inline QString setUpIndigo(SettingsFixture &fixture)
{
    PeskSettings &settings = fixture.settings;
    settings.indigoPath = fixture.folder.filePath(QStringLiteral("Applications/Indigo Renderer"));
    settings.pluginDir = QStringLiteral(PESK_BUILD_PLUGIN_DIR);
    const QString console = IndigoConsole::consolePath(settings.indigoPath);
    QDir().mkpath(QFileInfo(console).absolutePath());
    QFile::copy(QStringLiteral(PESK_STANDIN_CONSOLE), console);
    const QString samples = TestAppFolder::dataPath(QStringLiteral("intake/indigo"));
    QDirIterator it(samples, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        writeFile(fixture.folder.filePath(QStringLiteral("indigo/") + QDir(samples).relativeFilePath(source)),
                  readFile(source));
    }
    QDir().mkpath(fixture.userFilePath(QStringLiteral("tex")));
    return console;
}

struct IndigoSettings : IntakeSettings
{
    IndigoSettings()
        : consolePath(setUpIndigo(*this))
    {
        QVERIFY(writeFile(marker(), "x"));
    }

    // A file of the copied samples.
    QString sample(const QString &name) const { return folder.filePath(QStringLiteral("indigo/") + name); }
    QString sampleFolder() const { return folder.filePath(QStringLiteral("indigo")); }
    QString dummyJpg() const { return settings.pluginDir + QStringLiteral("/dummy.jpg"); }

    // The arguments of each console call.
    QList<QStringList> consoleCalls() const { return loggedCalls(consolePath + QStringLiteral(".log")); }
    // The first argument of each call: "--pack" or "--unpack".
    QStringList consoleModes() const
    {
        QStringList modes;
        for (const QStringList &call : consoleCalls())
            modes << call.value(0);
        return modes;
    }

    QString consolePath;
};

// The entries of a zip (a packed scene) with their contents; empty when it is none.
inline QMap<QString, QByteArray> zipEntries(const QString &path)
{
    QMap<QString, QByteArray> entries;
    int error = 0;
    zip_t *archive = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0)
            continue;
        QByteArray content(int(stat.size), '\0');
        if (zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            zip_fread(file, content.data(), stat.size);
            zip_fclose(file);
        }
        entries.insert(QString::fromUtf8(stat.name), content);
    }
    zip_close(archive);
    return entries;
}

#pragma once

#include "processrunner.h"
#include "sceneparsertool.h"

#include <QList>
#include <QString>
#include <QStringList>

class PeskSettings;
class QWidget;

// The job that a parser-tool import (mental ray, V-Ray, Arnold, RenderMan, Octane,
// KeyShot) writes on Finish: the found files copied into U/tex, each scene copied
// there under a numbered name and rewritten for the farm by the family's tool, then
// the job file and the description. The families differ only in the literals of
// their row; the pages hand in what the user chose.
//
//   ParserJobWriter::Job job;      // name, files, download path …
//   ParserJobWriter(SceneParserTool::Arnold, settings, page).write(job);
//
// Every copy and write is checked: the first failure ends the job before its job file
// exists, so the server connection never sees half a job.
class ParserJobWriter
{
public:
    using Family = SceneParserTool::Family;

    // How the "frames=" line is made.
    enum FramesRule {
        FramesPerFile,      // "1 n 1", n the scene files of the job
        FramesPerStatement, // mental ray: "1 n 1" for several frame counts, else "1 <count> 1" and the single-file key
        FramesPerRange,     // V-Ray: "0 n-1 1" for several rows on the page, else the range and the single-file key
    };

    struct Literals
    {
        Family family;
        QString suffix;        // of the scene files, the job name and the scene copies
        QString program;
        QString renderer;
        QString version;       // empty: the version the user chose
        int firstCopyNumber;   // of the scene copies
        FramesRule frames;
        QString singleFileKey; // written "=1" after "frames=" in the single-file form
    };
    static const Literals &literals(Family family);

    // What the pages decided.
    struct Job
    {
        QString name;              // cleaned, ends in the family's suffix
        QStringList foundFiles;    // copied as shared files, in this order
        QStringList enabledFiles;  // the scene files of the job, in this order
        QString version;           // the chosen one (mental ray)
        QString output;            // after "output="
        QString downloadPath;
        QList<int> frameCounts;    // mental ray: one per checked scene file
        int pageRows = 0;          // V-Ray: scene files that the page listed
        QString rangeFrom;         // V-Ray: the single file's frame range
        QString rangeTo;
        QStringList afterLocalRend; // the family's own keys ("vrayVersion=…")
    };

    // The tool runs without a time limit unless the caller sets one (tests).
    ParserJobWriter(Family family, PeskSettings *settings, QWidget *page,
                    int toolTimeLimitMs = SceneParserTool::kTimeLimitMs);

    // U/tex/<name>.<number, four digits at least><suffix>
    static QString sceneCopyName(const QString &jobName, int number, const QString &suffix);
    // The "[region]" part of the description, "localRend=2" and the family's keys.
    static QStringList regionLines(const Literals &family, const Job &job, const QString &user);

    // True once the job file and the description are written; the refresh marker is
    // the caller's. Cancel in either progress dialog, a missing or irregular found
    // file, a failed copy, a tool that does not start, crashes or is ended, a job
    // file or description that cannot be written: false.
    bool write(const Job &job);

private:
    bool copyFoundFiles(class JobFolderWriter &writer, const Job &job);
    bool copyScenes(JobFolderWriter &writer, const Job &job);
    QString text(const char *source) const;

    const Literals &m_family;
    PeskSettings *m_settings;
    QWidget *m_page;
    int m_toolTimeLimitMs;
};

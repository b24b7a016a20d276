#pragma once

#include "transferfiles.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class PeskSettings;
class PeskProject;

// Reads a job's .cfg file in the user folder into the job, returns its file entries
// and asks for the job's remote folders. For the live upload job it first merges the
// host plug-ins' live-files list into that job's .cfg. Keeps no state between calls.
class CfgReader : public QObject
{
    Q_OBJECT
public:
    CfgReader(PeskSettings *settings, QObject *parent = nullptr);

    // inspectOnly: no byte total, no folder request. headerOnly: no file entries.
    QList<UploadFile> readPathsFromCfg(PeskProject *job, bool inspectOnly, bool headerOnly);
    // The data centre (1 or 2) that receives the named job's files.
    int getServerNumberUpload(QString name);

    // <user folder>/<name>; empty when the name would leave the user folder.
    static QString userFilePath(const PeskSettings *settings, const QString &name);
    // The lines of a text file: split at "\n", a "\r" before it dropped, so both
    // line ends work and a lone "\r" stays in the line. A NUL byte is a character of
    // its line, not the end of the text.
    static QStringList textLines(const QByteArray &content);

    enum class TextRead { Read, Missing, TooLarge };
    // The lines of a .cfg or of the live-files list. A file larger than
    // PeskProject::maxCfgBytes is refused unread (logged once per path), so memory stays
    // bounded whatever lies in the folder.
    static TextRead readTextLines(PeskSettings *settings, const QString &path, QStringList *lines,
                                  QByteArray *bytes = nullptr);
    // The file is larger than PeskProject::maxCfgBytes (logged once per path).
    static bool oversized(PeskSettings *settings, const QString &path);
    // The file entries of the named job's .cfg, read without touching any job (the live
    // job's file has no "[files]" header). False when the file is missing or refused.
    static bool fileEntries(PeskSettings *settings, const QString &name, QList<UploadFile> *entries);
    // The job a file of the user folder describes: "<name>.cfg" gives <name>, any
    // other file name (also one that ends in "cfg" without the dot) the empty text.
    static QString jobNameFromFile(const QString &fileName);

    static const QString liveFilesName; // "orvex_qzlm_livefiles.txt" in the projects folder
    static const QString liveJobName;   // "liveUploadJob"

signals:
    // The folders of a job's file list that must exist on the server.
    void createDirsOnServerSignal(QSet<QString> dirsToCreateOnServer, PeskProject *jobObject);

private:
    static void logRefused(PeskSettings *settings, const QString &path);
    void mergeLiveFiles(PeskProject *job, const QString &cfgPath);
    void readHeaderLine(PeskProject *job, QStringView line, bool *restart);
    // A line before the entries (or any line, when only the header is read): its keys,
    // the render priority, and whether the entries start after it.
    void headerLine(PeskProject *job, QStringView line, bool *restart, bool *inFiles);
    // headerLine for each line of ASCII text, as splitLines would make them, without
    // the lines made; false, with nothing read, for other text.
    bool asciiHeaderLines(PeskProject *job, const QByteArray &text, bool *restart);
    void log(const QString &text, int level);

    PeskSettings *settings;
};

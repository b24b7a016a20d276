#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class PeskSettings;

// The job folder that every import writes into the user folder U: the copies in
// U/tex, the job file U/<job>, the job description U/<job>.cfg with its checksum, and
// the refresh marker that makes the server connection look. Widget-free; nothing here
// shows a message.
//
//   JobFolderWriter writer(settings->userFolder());
//   writer.prepareTexFolder() && writer.addJobCopy(scene, "shot.mxs")
//       && writer.addSharedFile(texture) && writer.writeJob("shot.mxp", stamp, region, blanks)
//
// Every step reports whether it did its work; the first failure ends the import.
class JobFolderWriter
{
public:
    // A file of the "[files]" section: its name in U/tex and the size that is uploaded.
    struct Entry
    {
        QString name;
        qint64 size = 0;
    };

    // Empty lines a description carries before its "[files]" and "[checksum]" heads.
    enum BlankLine { NoBlankLines = 0, BlankBeforeFiles = 1, BlankBeforeChecksum = 2 };

    // The "[region]" lines that every import writes, with the values of its own.
    struct Region
    {
        QString user;
        QString program;
        QString version = QStringLiteral("undef");
        QString renderer = QStringLiteral("undef");
        QString frames = QStringLiteral("1 1 1");
        QString output = QStringLiteral("undef");
        QStringList afterOutput;       // lines between "output=" and "downloadpath="
        QString downloadPath;
        QStringList afterDownloadPath; // the import's own keys
    };

    // An empty user folder (a user name that would leave the projects folder) makes
    // every step fail.
    explicit JobFolderWriter(const QString &userFolder);

    QString userFolder() const { return m_userFolder; }
    QString texFolder() const;

    // Characters outside "a-zA-Z0-9._-" become "_", each one.
    static QString cleanJobName(const QString &name);
    // The job of a scene: its complete base name and the import's suffix (".mxp",
    // ".pigs", ".igq"), cleaned. The pages that look for an earlier job of the same
    // name ask here, so they find the file the import writes.
    static QString jobName(const QString &scenePath, const QString &suffix);
    // A name beginning with "." is hidden: the server connection's scan leaves such
    // files out, so the job would never appear. The pages refuse it with this message.
    static bool isHiddenName(const QString &jobName) { return jobName.startsWith(QLatin1Char('.')); }
    static QString hiddenNameMessage();
    // U/<name>, empty when the name would leave U.
    QString jobPath(const QString &name) const;
    // The nine image extensions of single-scene output names, ".jpg" … ".pgm".
    static QStringList imageExtensions();
    // The output-name rule: at least five characters, a ".", only letters, digits and
    // "._-()+ " before the last ".", and one of the extensions (case-sensitive) as the
    // last four characters.
    static bool isValidOutputName(const QString &name, const QStringList &extensions);
    // The file name of an output image path when it passes the rule, else "out.jpg".
    static QString outputName(const QString &imagePath, const QStringList &extensions);
    // The folder of an absolute output image path when that folder exists here, else
    // empty: a relative path (a scene saved on another system) names no folder of ours.
    static QString downloadFolder(const QString &imagePath);
    // The download folder as the user typed it (the Indigo imports): trimmed, blanks
    // name none; a folder that exists is taken as it stands; else a text that looks
    // like a file name (a "." third- or fourth-last) is cut before its last "/".
    static QString typedDownloadFolder(const QString &typed);
    // A resolution as the farm reads it: one to six digits, a lower-case "x", one to
    // six digits ("1920x1080").
    static bool isResolution(const QString &text);
    // The current time as Unix seconds (unsigned 32-bit), the usual job file.
    static QByteArray timeStamp();
    // "[region]" and its lines in the common order.
    static QStringList regionLines(const Region &region);

    // Finds or creates U/tex (U itself is not created).
    bool prepareTexFolder();
    // A file that belongs to this job (a scene copy): copied to U/tex/<name>, replacing
    // whatever an earlier attempt or a deleted job left there under that name. A file
    // that another job's description still lists is never replaced: with the same
    // bytes it is listed as it is, else the copy fails. A copy the tool rewrites
    // afterwards (`Rewritten`) fails on any file another job lists.
    enum CopyUse { KeptAsCopied, Rewritten };
    bool addJobCopy(const QString &source, const QString &name, CopyUse use = KeptAsCopied);
    // The job (its description's name without ".cfg") that lists U/tex/<name> while the
    // file there differs from `source`; empty when the copy may go in. Reads only.
    QString jobHoldingOtherBytes(const QString &source, const QString &name) const;
    // The jobs in U whose descriptions list "tex/<name>" (letter case ignored, as the
    // farm's flat folder and a case-blind disk see names).
    QStringList jobsListing(const QString &name) const;
    // The user's message for a copy that `jobHoldingOtherBytes` refused.
    static QString heldCopyMessage(const QString &name, const QString &job);
    // A file that jobs share (a texture): copied to U/tex under its own file name
    // unless a file of that name is there already, which is then listed as it is.
    bool addSharedFile(const QString &source);
    // The textures a scene names: a bare name lies beside the scene, anything else
    // is taken as the path it is. Each goes in as a shared file; the first missing
    // one fails.
    bool addSceneTextures(const QStringList &references, const QString &sceneFolder);
    // A file that another program has written into U/tex (a packed scene), listed
    // under its name with its size.
    bool addExistingFile(const QString &name);
    const QList<Entry> &entries() const { return m_entries; }

    // Writes the job file U/<jobName>, then the description U/<jobName>.cfg with the
    // region lines, the listed entries and the job file's size and MD5. The
    // description appears under its name only when complete. On failure neither file
    // is left behind (an earlier description of the same name may be gone).
    bool writeJob(const QString &jobName, const QByteArray &jobFileContent, const QStringList &region,
                  int blankLines);
    // The description alone, for a job file that is in place already (a packed scene):
    // its size and MD5 as it stands. On failure the job file stays.
    bool writeDescription(const QString &jobName, const QStringList &region, int blankLines);

    // Removes and recreates the empty refresh marker in the projects folder.
    static bool recreateRefreshMarker(const QString &projectsFolder);
    // The last step of every import: the marker for the settings' projects folder. The
    // job is complete on disk by then, so a marker that will not come back only delays
    // its pick-up until the next change of the folder; the log says why.
    static void announceJob(PeskSettings *settings);
    static QString refreshMarkerName(); // "orvex_qzlm_refresh.txt"

    // The reason of the last failure, for the debug output.
    QString errorString() const { return m_error; }

    // Size and upper-case MD5 of a file, read in blocks of 8192 bytes; false when it
    // cannot be read.
    static bool fingerprint(const QString &path, qint64 *size, QByteArray *md5Hex);

private:
    bool fail(const QString &text);
    QString texPath(const QString &name) const;
    bool copyInto(const QString &source, const QString &target);
    bool writeFile(const QString &path, const QByteArray &content);
    bool hasPlaceFor(const QString &jobName);
    bool describe(const QString &jobName, const QStringList &region, int blankLines);
    QByteArray description(const QStringList &region, int blankLines, qint64 jobSize,
                           const QByteArray &md5) const;

    QString m_userFolder;
    QList<Entry> m_entries;
    // The tex names the user folder's descriptions list (letter case folded), and by whom.
    mutable QHash<QString, QStringList> m_listed;
    mutable bool m_listedLoaded = false;
    QString m_error;
};

#pragma once

#include <QObject>
#include <QString>

// Extracts a zip archive into a folder, synchronously in the caller's thread. Made with
// new; doUnpack() emits unpackingFinished once and then deletes the object later. The
// archive stays in place.
//
// Every entry is checked before anything is written: an absolute name, a drive letter,
// a ".." component, a symbolic link or a path that leaves the folder refuses the whole
// archive. Entries are written to temporary names first and renamed into place only
// when all of them were read intact, so a failed unpack leaves the old files and a
// library the process has loaded keeps its old mapping.
class Unpacker : public QObject
{
    Q_OBJECT
public:
    Unpacker(const QString &archivePath, const QString &targetFolder, QObject *parent = nullptr);

    void doUnpack();

signals:
    void unpackingFinished(bool ok);

private:
    bool unpack(QString *error);
    void finish(bool ok);

    const QString m_archivePath;
    const QString m_targetFolder; // ends with "/"
    bool m_done = false;
};

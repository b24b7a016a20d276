#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Extracts a zip archive into a folder, synchronously in the caller's thread. Made with
// new; doUnpack() emits unpackingFinished once and then deletes the object later. The
// archive stays in place.
//
// Every entry is checked before anything is written: an absolute name, a drive letter,
// a ".." component, a symbolic link, a path that leaves the folder, or two names that
// differ only in letter case (one file on a case-blind disk) refuse the whole archive,
// and so do entries whose announced sizes do not fit the free space of the disk. No
// entry is written past the size it announced. Entries are written to temporary names first and renamed into place only
// when all of them were read intact, so a failed unpack leaves the old files and a
// library the process has loaded keeps its old mapping.
class Unpacker : public QObject
{
    Q_OBJECT
public:
    Unpacker(const QString &archivePath, const QString &targetFolder, QObject *parent = nullptr);

    void doUnpack();

    // Why the last doUnpack() failed, in words a user can read ("no space left on the
    // disk: ..."); valid until the object is deleted.
    QString errorString() const { return m_error; }

    // The bytes free for a new file in a folder; tests pretend to have a small disk.
    using FreeSpace = std::function<qint64(const QString &folder)>;
    void setFreeSpace(FreeSpace freeSpace) { m_freeSpace = std::move(freeSpace); }
    static qint64 freeSpaceOf(const QString &folder);

signals:
    void unpackingFinished(bool ok);

private:
    bool unpack(QString *error);
    void finish(bool ok);

    const QString m_archivePath;
    const QString m_targetFolder; // ends with "/"
    bool m_done = false;
    QString m_error;
    FreeSpace m_freeSpace = &Unpacker::freeSpaceOf;
};

#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <map>

// MD5 digests of files in threads of their own, so the GUI thread never reads a file
// to hash it. Several files are hashed at once (one MD5 runs at about the speed of one
// upload, and a job's textures come many at a time), yet each request comes back once,
// as hashed() in the thread that owns this object, in the order the requests were made,
// with the file's size and modification time from before the read; a file that changed
// while it was read comes back without a stamp, so its digest is never reused.
class FileHasher : public QObject
{
    Q_OBJECT
public:
    // What says that a file is still the one that was hashed.
    struct Stamp
    {
        qint64 size = -1; // -1: no stamp
        qint64 modifiedMs = 0;
        bool isValid() const { return size >= 0; }
        bool operator==(const Stamp &other) const { return size == other.size && modifiedMs == other.modifiedMs; }
        bool operator!=(const Stamp &other) const { return !(*this == other); }
    };
    static Stamp stampOf(const QString &path);

    // The digest of a file: 32 upper-case hexadecimal digits, empty when it cannot be read.
    using Checksum = std::function<QString(const QString &path)>;

    // Files hashed at once: a few, leaving most cores to the uploads.
    static int defaultThreads();
    explicit FileHasher(QObject *parent = nullptr, int threads = defaultThreads());
    ~FileHasher() override;

    // Tests put in their own digest (to see the thread it runs in, or to hold it).
    void setChecksum(Checksum checksum);
    void hash(quint64 ticket, const QString &path);
    // Requests not yet answered.
    int pending() const { return m_pending; }

signals:
    void hashed(quint64 ticket, QString checksum, FileHasher::Stamp stamp);

private:
    struct Answer
    {
        quint64 ticket = 0;
        QString checksum;
        Stamp stamp;
    };
    void done(quint64 sequence, const Answer &answer);

    QThreadPool m_pool;
    Checksum m_checksum;
    int m_pending = 0;
    quint64 m_nextSequence = 0; // given to the next request
    quint64 m_nextAnswer = 0;   // the request answered next
    std::map<quint64, Answer> m_early; // done before a request made earlier
};

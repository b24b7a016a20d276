#pragma once

#include <functional>

#include <QString>

class QFile;

// The farm's system account, needed by sshd for SFTP and shared by every server so a
// file taken in by one can be served by the others. Only as root: the account is made
// with the comment "QuilmPesk local farm <pid>" and the shell /usr/sbin/nologin,
// removed at stop; one whose farm process is gone (a crashed run) is removed at start.
// Accounts without that comment are never touched.
class FarmAccount
{
public:
    FarmAccount() = default;
    ~FarmAccount();
    FarmAccount(const FarmAccount &) = delete;
    FarmAccount &operator=(const FarmAccount &) = delete;

    static bool canCreate();
    static QString commentPrefix() { return QStringLiteral("QuilmPesk local farm"); }
    // Removes every account of ours whose farm is gone; how many.
    static int removeStale();

    bool create(const QString &name, const QString &password, const QString &home);
    void remove();

    bool exists() const { return m_created; }
    QString name() const { return m_name; }
    int uid() const { return m_uid; }
    int gid() const { return m_gid; }
    QString errorString() const { return m_error; }
    // Hands a file or folder to the account (nothing without one).
    bool hand(const QString &path) const;
    // The folder and all below it (an earlier run's account had another number).
    void handTree(const QString &folder) const;
    // Writes a file the account owns: under a hidden name beside it first, then renamed
    // into place, so no server lists half of it.
    bool writeInPlace(const QString &target, const QByteArray &bytes) const;
    // The same with the content written by `fill`.
    bool writeInPlace(const QString &target, const std::function<bool(QFile &)> &fill) const;

private:
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray());

    QString m_name;
    int m_uid = -1;
    int m_gid = -1;
    bool m_created = false;
    QString m_error;
};

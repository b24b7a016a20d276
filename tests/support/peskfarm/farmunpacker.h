#pragma once

#include <QObject>

#include <condition_variable>
#include <mutex>
#include <thread>

class FarmAccount;
class FarmState;

// The farm's side of zipped uploads: a file sent as the one-entry archive
// "<file>.zipstream" is unpacked beside it once the archive is whole (an archive still
// being written has no central directory yet and does not open), and the archive goes.
// It looks in a thread of its own, as a farm unpacks beside its queue server: a large
// archive does not hold up the requests.
class FarmUnpacker : public QObject
{
    Q_OBJECT
public:
    FarmUnpacker(FarmState &state, const FarmAccount &account, QObject *parent = nullptr);
    ~FarmUnpacker() override;

    // Looks every intervalMs in its thread.
    void start(int intervalMs = 100);
    // Every whole archive below the root, now (after a look under way in the thread);
    // how many were unpacked.
    int unpackAll();

private:
    bool unpack(const QString &archive);

    FarmState &m_state;
    const FarmAccount &m_account;
    std::mutex m_unpacking;
    std::mutex m_stopping;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::thread m_looker;
};

#pragma once

#include <QObject>
#include <QTimer>

class FarmAccount;
class FarmState;

// The farm's side of zipped uploads: a file sent as the one-entry archive
// "<file>.zipstream" is unpacked beside it once the archive is whole (an archive still
// being written has no central directory yet and does not open), and the archive goes.
class FarmUnpacker : public QObject
{
    Q_OBJECT
public:
    FarmUnpacker(FarmState &state, const FarmAccount &account, QObject *parent = nullptr);

    void start(int intervalMs = 250);
    // Every whole archive below the root, now; how many were unpacked.
    int unpackAll();

private:
    bool unpack(const QString &archive);

    FarmState &m_state;
    const FarmAccount &m_account;
    QTimer m_timer;
};

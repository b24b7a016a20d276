#pragma once

#include "fixtureprocess.h"

#include <QString>
#include <QStringList>

// One server process of the farm: started by argument list, optionally as the farm's
// account, dying with the farm (the parent-death signal is set after the change of
// user, which would clear it), stopped, frozen and thawed by its PID.
class FarmChild : public FixtureProcess
{
public:
    FarmChild(const QString &errorFile, int uid, int gid);

    void freeze();
    void thaw();
    bool isFrozen() const { return m_frozen; }

protected:
    void setupChildProcess() override;

private:
    int m_uid;
    int m_gid;
    bool m_frozen = false;
};

#pragma once

#include <QtGlobal>

// Where a resumed transfer starts, for uploads (the server holds the partial copy) and
// downloads (the local file is the partial copy) alike. Only 0 <= present < whole is
// continued; an equal copy leaves nothing to send; a larger copy, or a size that is
// unknown (-1) on either side, restarts from byte 0, so no offset is ever negative or
// beyond the end.
class ResumePlan
{
public:
    qint64 offset = 0;
    bool nothingLeft = false;

    static ResumePlan decide(qint64 present, qint64 whole);
};

/*
 * Picks the resume offset: 40 of 100 bytes gives 40, 120 gives 0.
 */
#include "resumeplan.h"

ResumePlan ResumePlan::decide(qint64 present, qint64 whole)
{
    ResumePlan plan;
    if (present < 0 || whole < 0 || present > whole)
        return plan;
    if (present == whole)
        plan.nothingLeft = true;
    plan.offset = present;
    return plan;
}

#pragma once

#include <QString>

class QLabel;

// The quality values of the two sequence pages: a sampling level per frame and a
// ceiling of render points for the job, as typed, and the text that tells the user
// where the farm stops.
class SequenceQuality
{
public:
    // A plain integer (TypedNumber) from 3 to maxLevel.
    static bool isSamplingLevel(const QString &text, int maxLevel);
    // A plain integer above 0.
    static bool isRenderPoints(const QString &text);
    // The stop rule with both values as typed.
    static QString stopRuleText(const QString &samplingLevel, const QString &renderPoints);
    // Hides the label of the stop rule until both values are valid. It keeps its
    // place while hidden: the wizard sizes itself to a page when it enters the page,
    // so the text must not need room that the fields would have to give up later.
    static void prepareStopRuleLabel(QLabel *label);
};

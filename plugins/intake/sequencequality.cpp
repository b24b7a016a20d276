/*
 * Judges the typed quality values through TypedNumber and words the stop rule built from them.
 */
#include "sequencequality.h"

#include "typednumber.h"

#include <QLabel>

// With maxLevel 20, "3" and "20" pass while "2" and "21" fail.
bool SequenceQuality::isSamplingLevel(const QString &text, int maxLevel)
{
    return TypedNumber::integerIn(text, 3, maxLevel);
}

bool SequenceQuality::isRenderPoints(const QString &text)
{
    int points = 0;
    // The comparison runs only after a successful parse; "0" parses but is refused.
    return TypedNumber::integer(text, &points) && points > 0;
}

QString SequenceQuality::stopRuleText(const QString &samplingLevel, const QString &renderPoints)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the first value stays
    // as typed.
    return QStringLiteral("Quilm will stop rendering your job if:\nSL %1 is completed for every frame\nOR\n"
                          "%2 RP are spent\n\nIn best case you get your SL %1 for under %2RP\n"
                          "otherwise you get the highest possible SL for %2RP")
        .arg(samplingLevel, renderPoints);
}

void SequenceQuality::prepareStopRuleLabel(QLabel *label)
{
    QSizePolicy policy = label->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label->setSizePolicy(policy);
    // Set although hidden, because the retained size is worked out from the text.
    label->setText(stopRuleText(QString(), QString()));
    label->hide();
}

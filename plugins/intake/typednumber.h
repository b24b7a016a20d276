#pragma once

#include <QString>

// A number the user typed into an import page. It is written into the job as typed
// ("frames=010 14 1"), so only a plain form passes: digits alone, no blank, no sign;
// a decimal has at most one point between digits. Nothing else (" 10", "+12", "1e3",
// "nan", "inf") counts as a number.
class TypedNumber
{
public:
    // One to nine digits; *value holds them read in decimal.
    static bool integer(const QString &text, int *value = nullptr);
    // Digits, optionally a point and more digits; always finite.
    static bool decimal(const QString &text, double *value = nullptr);
    // integer() within [low, high].
    static bool integerIn(const QString &text, int low, int high);
};

#pragma once

#include <QStringList>

// The stand-in's answers as the Maxwell scene probe (the program installed as mxsprobe).
int maxwellProbe(const QStringList &arguments);

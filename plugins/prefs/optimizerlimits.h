#pragma once

#include <QtGlobal>

// Sizes and times of the transfer optimizer. The defaults are the product's; tests
// pass small files and short budgets.
struct OptimizerLimits
{
    qint32 uploadSize = 262500000;   // bytes of the upload test file
    qint32 downloadSize = 262500000; // bytes of the server's test250.dat
    qint64 budgetMs = 60000;         // a test is cut after this much time
    int tickMs = 100;                // the test's clock
    qint64 startMs = -3000;          // elapsed time at the start: no time progress at first
    int retryMs = 2000;              // connection retry and re-run delay
};

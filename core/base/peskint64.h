#pragma once

#include <QtGlobal>

// The jobs' rate signals carry their byte count as __int64, and other plug-ins connect
// to them by that signature, so every compiler has to spell the same type name.
// MSVC knows __int64 natively and MinGW defines it as a macro; elsewhere it is qint64.
#if !defined(_MSC_VER) && !defined(__int64)
typedef qint64 __int64;
#endif

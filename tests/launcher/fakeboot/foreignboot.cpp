#include "foreignboot.h"

/*
 * Holds the callback interface's one out-of-line member, its virtual destructor.
 */
#include "transfercallback.h"

TransferCallback::~TransferCallback() = default;

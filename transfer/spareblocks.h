#pragma once

#include <cstddef>
#include <memory>

// Buffers of transfers that have ended, kept for the next one: a file after a file
// would otherwise fault a few MiB of fresh memory in each time. A handful of each size
// is kept; more go back to the system. Thread-safe.
class SpareBlocks
{
public:
    static std::unique_ptr<char[]> take(size_t size);
    static void give(std::unique_ptr<char[]> block, size_t size);
};

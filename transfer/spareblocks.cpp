#include "spareblocks.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kKeptPerSize = 6; // a download's writer and a send's block and lines

struct Kept
{
    std::mutex lock;
    std::map<size_t, std::vector<std::unique_ptr<char[]>>> bySize;
};

// Never destroyed: a writer may give its blocks back while the process exits.
Kept &kept()
{
    static Kept *blocks = new Kept;
    return *blocks;
}

} // namespace

std::unique_ptr<char[]> SpareBlocks::take(size_t size)
{
    {
        Kept &blocks = kept();
        std::lock_guard<std::mutex> guard(blocks.lock);
        auto &spare = blocks.bySize[size];
        if (!spare.empty()) {
            std::unique_ptr<char[]> block = std::move(spare.back());
            spare.pop_back();
            return block;
        }
    }
    return std::unique_ptr<char[]>(new char[size]);
}

void SpareBlocks::give(std::unique_ptr<char[]> block, size_t size)
{
    if (!block)
        return;
    Kept &blocks = kept();
    std::lock_guard<std::mutex> guard(blocks.lock);
    auto &spare = blocks.bySize[size];
    if (spare.size() < kKeptPerSize)
        spare.push_back(std::move(block));
}

/*
 * Hands out aligned CPU blocks and takes them back for reuse, so that repeated staging does not
 * allocate each time. allocBlock() first looks for a released block and only then allocates, up to
 * the limit; releaseBlock() just clears the in-use mark and the caller's pointer.
 */
#include "Src/OpenGL/MapPool.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"

namespace BV {

// Reserving the full limit means push_back never moves the elements; callers hold Block pointers
// into the vector, which a reallocation would leave dangling.
MapPool::MapPool(unsigned long maxBlocks) : maxBlocks_(maxBlocks) { blocks_.reserve(maxBlocks); }

MapPool::~MapPool() {
    for (Block& block : blocks_) {
        if (block.inUse) {
            BV_LOG_ERROR("CORE: [MapPool] Memory block still in usage at pool destruction point.");
            continue;
        }
        Utils::alignedFree(block.data);
    }
}

MapPool* MapPool::instance() {
    auto& slot = BrevantCoreContext::getContext(true)->mapPoolSlot();
    if (!slot)
        slot = std::make_shared<MapPool>(1024);
    return slot.get();
}

MapPool::Block* MapPool::findSmallestUnusedBlock(std::int64_t size) {
    Block* best = nullptr;
    // With released blocks of 64, 256 and 128 bytes, a request for 100 gets the one of 128, whose
    // size stays 128.
    for (Block& block : blocks_)
        if (!block.inUse && block.size >= size && (!best || block.size < best->size))
            best = &block;
    return best;
}

MapPool::Block* MapPool::allocBlock(std::int64_t size) {
    if (Block* reused = findSmallestUnusedBlock(size)) {
        reused->inUse = true;
        return reused;
    }
    if (blocks_.size() >= maxBlocks_) {
        BV_LOG_ERROR("CORE: [MapPool] Pool overflow.");
        return nullptr;
    }
    BV_LOG_INFO("CORE: [MapPool] Allocate memory block with size %d bytes\n", static_cast<int>(size));
    void* memory = Utils::alignedAlloc(static_cast<std::size_t>(size), 16);
    if (!memory) {
        BV_LOG_ERROR("CORE: [MapPool] Pool overflow.");
        return nullptr;
    }
    blocks_.push_back(Block{memory, size, true});
    return &blocks_.back();
}

void MapPool::releaseBlock(Block** block) const {
    if (!block || !*block)
        return;
    (*block)->inUse = false;
    *block = nullptr;
}

}  // namespace BV

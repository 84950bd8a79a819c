#pragma once
// Reusable 16-byte aligned CPU blocks used as staging memory for buffer
// mapping, one pool per engine context. Smallest fit over released blocks, no
// splitting; blocks are freed only with the pool.

#include <cstdint>
#include <vector>

namespace BV {

class MapPool {
public:
    struct Block {
        void* data = nullptr;
        std::int64_t size = 0;
        bool inUse = false;
    };

    explicit MapPool(unsigned long maxBlocks);
    MapPool(const MapPool&) = delete;
    MapPool& operator=(const MapPool&) = delete;
    ~MapPool();

    // The pool of the current engine context (1024 blocks), created on first use.
    static MapPool* instance();

    // Null (logged) when the pool is full and no released block fits.
    Block* allocBlock(std::int64_t size);
    Block* findSmallestUnusedBlock(std::int64_t size);
    void releaseBlock(Block** block) const;
    std::size_t blockCount() const { return blocks_.size(); }

private:
    std::vector<Block> blocks_;
    std::uint64_t maxBlocks_;
};

}  // namespace BV

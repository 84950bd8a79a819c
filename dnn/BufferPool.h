#pragma once
// Recycling sources of buffers: a budgeted pool whose free buffers are grown
// or handed out with changed dimensions, and a pool keyed by exact byte size.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "dnn/BufferHandle.h"

namespace dnn {

class BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
    virtual BufferHandle create(const Dimensions& dims, DataType type) = 0;
    virtual void prune() = 0;
    virtual ~BufferPool() = default;
};

template <bool Resizing>
class NodeResizingBufferPool;

// Serves a request from the free buffer that fits best (or grows the largest
// one); `prune` frees from the back while the total exceeds the budget.
// Used from the network's thread only.
template <>
class NodeResizingBufferPool<true> : public BufferPool {
public:
    explicit NodeResizingBufferPool(std::int32_t budgetBytes);
    ~NodeResizingBufferPool() override;
    BufferHandle create(const Dimensions& dims, DataType type) override;
    void prune() override;

private:
    friend struct PoolTestAccess;  // the tests read the total and the free list

    // What a handed-out buffer's deleter holds besides the pool: the shape
    // the buffer is stored in and the deleter it had in the free list.
    struct Lent {
        Dimensions storageDims;
        DataType storageType = DataType::FLOAT;
        BufferDeleter deleter;
    };
    // The deleter itself keeps the pool and the index of its `Lent` record, so
    // it fits in std::function's own storage and handing out allocates nothing.
    struct GiveBack {
        NodeResizingBufferPool* pool;
        std::size_t lent;
        void operator()(Buffer* buffer) const { pool->giveBack(buffer, lent); }
    };
    void giveBack(Buffer* buffer, std::size_t lent);

    std::vector<BufferHandle> freeList_;
    std::int32_t budgetBytes_;
    std::int64_t totalBytes_ = 0;
    std::vector<Lent> lent_;
    std::vector<std::size_t> unusedLent_;
};

// Reuses a free buffer only for a request of exactly its byte size. Its
// buffers may be given back from any thread and after the pool is gone, so
// the free store is locked.
class FixedDimensionBufferPool : public BufferPool {
public:
    FixedDimensionBufferPool();
    ~FixedDimensionBufferPool() override;
    BufferHandle create(const Dimensions& dims, DataType type) override;
    void prune() override {}

private:
    friend struct PoolTestAccess;  // the tests read the free store

    void giveBack(Buffer* buffer, BufferDeleter previous);

    mutable std::mutex mutex_;
    std::unordered_multimap<std::int32_t, BufferHandle> freeBuffers_;
};

}  // namespace dnn

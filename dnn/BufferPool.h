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

    std::int64_t totalBytes() const { return totalBytes_; }
    std::size_t freeCount() const { return freeList_.size(); }
    // New buffers get room for names this long (a layer's name is set on its output).
    void reserveNameRoom(std::size_t length) { nameRoom_ = length; }

private:
    // A buffer of the pool with the shape it is stored in; handed out, it
    // carries the request's shape and goes back through a deleter that holds
    // only the pool and the slot (small enough to need no allocation).
    struct Slot {
        BufferHandle buffer;
        Dimensions storageDims;
        DataType storageType;
    };
    void giveBack(Slot* slot);

    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<Slot*> freeList_;  // room for every slot, so giving back never allocates
    std::int32_t budgetBytes_;
    std::int64_t totalBytes_ = 0;
    std::size_t nameRoom_ = 0;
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

    std::size_t freeCount() const;

private:
    void giveBack(Buffer* buffer, BufferDeleter previous);

    mutable std::mutex mutex_;
    std::unordered_multimap<std::int32_t, BufferHandle> freeBuffers_;
};

}  // namespace dnn

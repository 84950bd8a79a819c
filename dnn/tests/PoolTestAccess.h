#pragma once
// The tests' way into the pools' bookkeeping: how many bytes a resizing pool
// has made and how many buffers wait in a free store.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "dnn/BufferPool.h"
#include "dnn/Workspace.h"

namespace dnn {

struct PoolTestAccess {
    static std::int64_t totalBytes(const NodeResizingBufferPool<true>& pool) { return pool.totalBytes_; }
    static std::size_t freeCount(const NodeResizingBufferPool<true>& pool) { return pool.freeList_.size(); }
    static std::size_t freeCount(const FixedDimensionBufferPool& pool) {
        std::lock_guard<std::mutex> lock(pool.mutex_);
        return pool.freeBuffers_.size();
    }
    static NodeResizingBufferPool<true>& layerOutputPool(Workspace& workspace) {
        return static_cast<NodeResizingBufferPool<true>&>(*workspace.layerOutputPool_);
    }
    static NodeResizingBufferPool<true>& scratchPool(Workspace& workspace) {
        return static_cast<NodeResizingBufferPool<true>&>(*workspace.scratchPool_);
    }
};

}  // namespace dnn

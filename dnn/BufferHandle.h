#pragma once
// An owning pointer to a buffer with the action that gives it back: a pooled
// buffer returns to its pool, a plain one is deleted. Moving it into a
// std::shared_ptr carries the action along.

#include <functional>
#include <memory>
#include <utility>

#include "Src/Common/Base/BlockRecycler.h"
#include "dnn/Buffer.h"

namespace dnn {

using BufferDeleter = std::function<void(Buffer*)>;
using BufferHandle = std::unique_ptr<Buffer, BufferDeleter>;

// The shared pointer's control block comes from the foundation's block
// recycler rather than the heap, so a network that hands out pooled buffers
// every run allocates none once warm.
inline std::shared_ptr<Buffer> shareBuffer(BufferHandle&& handle) {
    if (!handle)
        return {};
    BufferDeleter deleter = std::move(handle.get_deleter());
    Buffer* buffer = handle.release();
    return std::shared_ptr<Buffer>(buffer, std::move(deleter), BV::RecyclingAllocator<Buffer>());
}

inline BufferHandle makeOwnedHandle(Buffer* buffer) {
    return BufferHandle(buffer, [](Buffer* b) { delete b; });
}

}  // namespace dnn

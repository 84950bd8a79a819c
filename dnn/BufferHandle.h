#pragma once
// An owning pointer to a buffer with the action that gives it back: a pooled
// buffer returns to its pool, a plain one is deleted. Moving it into a
// std::shared_ptr carries the action along; the shared pointer's control
// block comes from the foundation's block recycler, so a network that hands
// out pooled buffers every run allocates none once warm.

#include <cstddef>
#include <functional>
#include <memory>

#include "Src/Common/Base/BlockRecycler.h"
#include "dnn/Buffer.h"

namespace dnn {

using BufferDeleter = std::function<void(Buffer*)>;

class BufferHandle {
public:
    BufferHandle() = default;
    BufferHandle(std::nullptr_t) {}  // NOLINT: as a unique_ptr takes nullptr
    BufferHandle(Buffer* buffer, BufferDeleter deleter) : pointer_(buffer, std::move(deleter)) {}

    Buffer* get() const noexcept { return pointer_.get(); }
    Buffer* operator->() const noexcept { return pointer_.get(); }
    Buffer& operator*() const noexcept { return *pointer_; }
    explicit operator bool() const noexcept { return static_cast<bool>(pointer_); }
    Buffer* release() noexcept { return pointer_.release(); }
    BufferDeleter& get_deleter() noexcept { return pointer_.get_deleter(); }
    const BufferDeleter& get_deleter() const noexcept { return pointer_.get_deleter(); }
    void reset() noexcept { pointer_.reset(); }
    friend bool operator==(const BufferHandle& handle, std::nullptr_t) noexcept { return !handle; }

    // Only from an rvalue: the handle gives its buffer up.
    operator std::shared_ptr<Buffer>() && {  // NOLINT: converts where a unique_ptr would
        if (!pointer_)
            return {};
        BufferDeleter deleter = std::move(pointer_.get_deleter());
        Buffer* buffer = pointer_.release();
        return std::shared_ptr<Buffer>(buffer, std::move(deleter), BV::RecyclingAllocator<Buffer>());
    }

private:
    std::unique_ptr<Buffer, BufferDeleter> pointer_;
};

inline BufferHandle makeOwnedHandle(Buffer* buffer) {
    return BufferHandle(buffer, [](Buffer* b) { delete b; });
}

}  // namespace dnn

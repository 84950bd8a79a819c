#include "dnn/BufferPool.h"

#include <algorithm>

namespace dnn {

NodeResizingBufferPool<true>::NodeResizingBufferPool(std::int32_t budgetBytes) : budgetBytes_(budgetBytes) {
    freeList_.reserve(5);
}

NodeResizingBufferPool<true>::~NodeResizingBufferPool() = default;

BufferHandle NodeResizingBufferPool<true>::create(const Dimensions& dims, DataType type) {
    const std::int64_t need = checkedByteSize(dims, type);
    if (freeList_.empty()) {
        auto slot = std::make_unique<Slot>(Slot{makeOwnedHandle(new Buffer(dims, type)), dims, type});
        slot->buffer->name.reserve(nameRoom_);
        freeList_.reserve(slots_.size() + 1);
        freeList_.push_back(slot.get());
        slots_.push_back(std::move(slot));
        totalBytes_ += need;
    }
    std::size_t chosen = freeList_.size();
    std::int64_t chosenBytes = 0;
    bool fits = false;
    for (std::size_t i = 0; i < freeList_.size(); ++i) {
        const std::int64_t bytes = freeList_[i]->buffer->byteSize();
        if (bytes >= need) {
            if (!fits || bytes < chosenBytes) {
                chosen = i;
                chosenBytes = bytes;
                fits = true;
            }
        } else if (!fits && (chosen == freeList_.size() || bytes > chosenBytes)) {
            chosen = i;
            chosenBytes = bytes;
        }
    }
    Slot* slot = freeList_[chosen];
    freeList_[chosen] = freeList_.back();
    freeList_.pop_back();
    Buffer* buffer = slot->buffer.get();
    if (chosenBytes < need) {
        totalBytes_ += need - chosenBytes;
        buffer->resize(dims, type);
    }
    slot->storageDims = buffer->dims;
    slot->storageType = buffer->dataType;
    buffer->dims = dims;
    buffer->dataType = type;
    return BufferHandle(buffer, [this, slot](Buffer*) { giveBack(slot); });
}

void NodeResizingBufferPool<true>::giveBack(Slot* slot) {
    slot->buffer->dims = slot->storageDims;
    slot->buffer->dataType = slot->storageType;
    freeList_.push_back(slot);
}

void NodeResizingBufferPool<true>::prune() {
    while (totalBytes_ > budgetBytes_ && !freeList_.empty()) {
        Slot* slot = freeList_.back();
        freeList_.pop_back();
        totalBytes_ -= slot->buffer->byteSize();
        slots_.erase(std::find_if(slots_.begin(), slots_.end(), [slot](const auto& s) { return s.get() == slot; }));
    }
}

FixedDimensionBufferPool::FixedDimensionBufferPool() { freeBuffers_.max_load_factor(1.0f); }

FixedDimensionBufferPool::~FixedDimensionBufferPool() = default;

std::size_t FixedDimensionBufferPool::freeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return freeBuffers_.size();
}

BufferHandle FixedDimensionBufferPool::create(const Dimensions& dims, DataType type) {
    const auto key = static_cast<std::int32_t>(checkedByteSize(dims, type));
    BufferHandle handle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Entries of one key are kept in the order they were given back.
        auto [found, end] = freeBuffers_.equal_range(key);
        if (found != end) {
            handle = std::move(found->second);
            freeBuffers_.erase(found);
        }
    }
    if (handle) {
        handle->dataType = type;
        handle->dims = dims;
    } else {
        handle = makeOwnedHandle(new Buffer(dims, type));
    }
    std::weak_ptr<BufferPool> pool = shared_from_this();
    Buffer* buffer = handle.get();
    BufferDeleter previous = handle.get_deleter();
    handle.release();
    return BufferHandle(buffer, [pool, previous](Buffer* b) {
        if (auto live = pool.lock())
            static_cast<FixedDimensionBufferPool*>(live.get())->giveBack(b, previous);
        else
            previous(b);
    });
}

void FixedDimensionBufferPool::giveBack(Buffer* buffer, BufferDeleter previous) {
    const auto key = static_cast<std::int32_t>(buffer->byteSize());
    std::lock_guard<std::mutex> lock(mutex_);
    // A plain emplace puts an equal key in front of its group; hinting with the
    // group's last entry appends instead, so the longest-free buffer is reused first.
    auto [first, end] = freeBuffers_.equal_range(key);
    if (first == end) {
        freeBuffers_.emplace(key, BufferHandle(buffer, std::move(previous)));
        return;
    }
    auto last = first;
    for (auto it = first; it != end; ++it)
        last = it;
    freeBuffers_.emplace_hint(last, key, BufferHandle(buffer, std::move(previous)));
}

}  // namespace dnn

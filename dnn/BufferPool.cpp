/*
 * Lends out buffers whose handles bring them back to a free store instead of deleting them. On
 * lending, the handle's deleter is set aside and replaced by one that calls giveBack, which pairs
 * the buffer with its old deleter again. The resizing pool may grow a buffer or lend it under a
 * smaller shape and tracks a byte total for its budget. The fixed pool matches exact byte sizes
 * under a mutex.
 */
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
        // Room for every buffer the pool owns, so giving one back never allocates.
        freeList_.reserve(lent_.size() - unusedLent_.size() + 1);
        freeList_.push_back(makeOwnedHandle(new Buffer(dims, type)));
        totalBytes_ += need;
    }
    std::size_t chosen = freeList_.size();
    std::int64_t chosenBytes = 0;
    bool fits = false;
    // Picks the smallest buffer that is large enough, or the largest if none is. With 100, 400 and
    // 250 bytes free, a need of 200 takes the 250, while a need of 500 grows the 400 and adds 100
    // to the total.
    for (std::size_t i = 0; i < freeList_.size(); ++i) {
        const std::int64_t bytes = freeList_[i]->byteSize();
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
    if (chosenBytes < need) {
        totalBytes_ += need - chosenBytes;
        freeList_[chosen]->resize(dims, type);
    }
    // The record first: once the entry leaves the list nothing may throw.
    if (unusedLent_.empty()) {
        // Capacity for every record lets giveBack return an index without allocating.
        unusedLent_.reserve(lent_.size() + 1);
        unusedLent_.push_back(lent_.size());
        lent_.emplace_back();
    }
    const std::size_t index = unusedLent_.back();
    unusedLent_.pop_back();
    BufferHandle entry = std::move(freeList_[chosen]);
    freeList_[chosen] = std::move(freeList_.back());
    freeList_.pop_back();

    Lent& record = lent_[index];
    Buffer* buffer = entry.get();
    // The storage shape is saved before the request's shape covers it, so the free list later
    // shows the buffer's real capacity.
    record.storageDims = buffer->dims;
    record.storageType = buffer->dataType;
    record.deleter = std::move(entry.get_deleter());
    entry.release();
    buffer->dims = dims;
    buffer->dataType = type;
    return BufferHandle(buffer, GiveBack{this, index});
}

// The deleter holds a plain pointer to the pool, so the pool must outlive its handles.
void NodeResizingBufferPool<true>::giveBack(Buffer* buffer, std::size_t lent) {
    Lent& record = lent_[lent];
    buffer->dims = record.storageDims;
    buffer->dataType = record.storageType;
    freeList_.emplace_back(buffer, std::move(record.deleter));
    unusedLent_.push_back(lent);
}

void NodeResizingBufferPool<true>::prune() {
    // The total includes lent buffers, which cannot be freed here, so it may stay above the
    // budget.
    while (totalBytes_ > budgetBytes_ && !freeList_.empty()) {
        totalBytes_ -= freeList_.back()->byteSize();
        freeList_.pop_back();
    }
}

FixedDimensionBufferPool::FixedDimensionBufferPool() { freeBuffers_.max_load_factor(1.0f); }

FixedDimensionBufferPool::~FixedDimensionBufferPool() = default;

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
        // Equal byte size does not mean equal shape or type, so both are set anew.
        handle->dataType = type;
        handle->dims = dims;
    } else {
        handle = makeOwnedHandle(new Buffer(dims, type));
    }
    // The weak pointer lets a handle outlive the pool, in which case the old deleter runs.
    // shared_from_this() requires the pool itself to be held by a shared_ptr.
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

/*
 * Supplies OpenCV images from a small store of released pixel blocks. An image gets a custom
 * cv::MatAllocator before it is created; that allocator asks the store for a block of the exact
 * byte size and falls back to the heap. When the last cv::Mat sharing the pixels lets go, OpenCV
 * calls deallocate on the same allocator, which puts the block back. One store serves the whole
 * process, and its mutex lets images be made and released on different threads.
 */
#include "src/OE/Segmentation/RecycledImages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>

#include "Src/Common/Base/BlockRecycler.h"

namespace OE::Segmentation {

namespace {

namespace Constants = RecycledImageConstants;

// The blocks given back, oldest first; a taker of a size gets the newest of it.
class PixelBlocks {
public:
    unsigned char* take(std::size_t size) {
        {
            std::lock_guard lock(mutex_);
            // The byte size must match exactly: a 640x360 block of one byte per pixel also serves
            // 360x640, but not 640x352.
            for (std::size_t i = count_; i-- > 0;)
                if (kept_[i].size == size) {
                    void* pixels = kept_[i].pixels;
                    // Later entries move down one place, so the list stays without gaps and in age
                    // order; give relies on index 0 being the oldest.
                    std::move(kept_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              kept_.begin() + static_cast<std::ptrdiff_t>(count_),
                              kept_.begin() + static_cast<std::ptrdiff_t>(i));
                    --count_;
                    return static_cast<unsigned char*>(pixels);
                }
        }
        return static_cast<unsigned char*>(::operator new(size, std::align_val_t(Constants::BLOCK_ALIGNMENT)));
    }

    void give(void* pixels, std::size_t size) noexcept {
        // Freed only after the lock is released, so no other thread waits on the mutex during the
        // heap call.
        void* oldest = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (count_ == kept_.size()) {
                oldest = kept_[0].pixels;
                std::move(kept_.begin() + 1, kept_.end(), kept_.begin());
                --count_;
            }
            kept_[count_++] = {size, pixels};
        }
        if (oldest)
            ::operator delete(oldest, std::align_val_t(Constants::BLOCK_ALIGNMENT));
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    struct Block {
        std::size_t size = 0;
        void* pixels = nullptr;
    };
    std::mutex mutex_;
    std::array<Block, Constants::MAX_KEPT_BLOCKS> kept_{};
    // Entries from 0 to count_ - 1 hold blocks; what lies beyond them is stale and is not read.
    std::size_t count_ = 0;
};

using HeaderRecycler = BV::BlockRecyclerFor<cv::UMatData>;

// OpenCV's standard allocation, with the pixels and the shared header taken from the
// kept blocks and given back to them.
class RecyclingAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, std::size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override {
        // Steps are built from the last dimension outwards. For 4 rows and 5 columns of CV_8UC3,
        // step[1] is 3, step[0] is 15 and total ends at 60 bytes.
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data && step[i] != cv::Mat::AUTO_STEP) {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= static_cast<std::size_t>(sizes[i]);
        }
        unsigned char* pixels = data ? static_cast<unsigned char*>(data) : blocks_.take(total);
        void* header = nullptr;
        try {
            // If no header can be had, the pixels taken above go back to the store, unless they
            // belong to the caller.
            header = HeaderRecycler::instance().take();
        } catch (...) {
            if (!data)
                blocks_.give(pixels, total);
            throw;
        }
        // Passing `this` records the allocator in the header, which is how the release finds its
        // way back here.
        auto* u = new (header) cv::UMatData(this);
        u->data = u->origdata = pixels;
        u->size = total;
        if (data)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        // The size is the total that take was asked for, so the block can serve the same request
        // again.
        if (!(u->flags & cv::UMatData::USER_ALLOCATED))
            blocks_.give(u->origdata, u->size);
        // The header was built with placement new, so its destructor is called by hand before the
        // memory is given back.
        u->~UMatData();
        HeaderRecycler::instance().give(u);
    }

    std::size_t keptBlocks() const { return blocks_.count(); }

private:
    mutable PixelBlocks blocks_;
};

// Never destroyed: an image may be let go while statics are torn down.
RecyclingAllocator& allocator() {
    static RecyclingAllocator* recycling = new RecyclingAllocator;
    return *recycling;
}

}  // namespace

cv::Mat newRecycledImage(cv::Size size, int type) {
    cv::Mat image;
    // Must come before create, which allocates through the allocator set on the image.
    image.allocator = &allocator();
    image.create(size, type);
    return image;
}

cv::Mat newRecycledZeros(cv::Size size, int type) {
    cv::Mat image = newRecycledImage(size, type);
    // A reused block still holds old pixels. One memset covers them all because a newly created
    // image has no gaps between rows.
    if (!image.empty())
        std::memset(image.data, 0, image.total() * image.elemSize());
    return image;
}

std::size_t keptImageBlocks() { return allocator().keptBlocks(); }

}  // namespace OE::Segmentation

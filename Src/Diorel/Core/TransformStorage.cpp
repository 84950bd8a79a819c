#include "Src/Diorel/Core/internal/TransformStorage.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "Src/Diorel/Core/Transform.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUOR_TRANSFORM_STORAGE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_TRANSFORM_STORAGE_ASAN 1
#endif
#endif
#ifdef QUOR_TRANSFORM_STORAGE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace BV::Diorel::Detail {

namespace {

constexpr std::size_t roundUp(std::size_t size, std::size_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
}

struct FreeSlot {
    FreeSlot* next;
};

// A block's header sits at its start; a slot finds its block by masking its
// address, blocks being aligned to their size.
struct Block {
    Block* previousOpen = nullptr;
    Block* nextOpen = nullptr;
    FreeSlot* freeSlots = nullptr;
    std::size_t live = 0;
    std::size_t fresh = 0;  // slots handed out from never-used storage
    bool open = false;      // in the list of blocks with free slots
};

constexpr std::size_t BLOCK_BYTES = 64 * 1024;
constexpr std::size_t SLOT_BYTES = roundUp(sizeof(Transform), alignof(Transform));
// Denser slots mean fewer pages and lines for a wide walk to miss on.
static_assert(SLOT_BYTES <= 256, "a transform outgrew its four cache lines");
constexpr std::size_t HEADER_BYTES = roundUp(sizeof(Block), alignof(Transform));
constexpr std::size_t SLOTS = (BLOCK_BYTES - HEADER_BYTES) / SLOT_BYTES;
static_assert(SLOTS >= 64, "a block holds too few transforms to keep siblings together");
static_assert(sizeof(FreeSlot) <= SLOT_BYTES);

void poison(void* slot) {
#ifdef QUOR_TRANSFORM_STORAGE_ASAN
    // The link to the next free slot stays readable.
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(slot) + sizeof(FreeSlot), SLOT_BYTES - sizeof(FreeSlot));
#else
    (void)slot;
#endif
}

void unpoison(void* slot) {
#ifdef QUOR_TRANSFORM_STORAGE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(slot, SLOT_BYTES);
#else
    (void)slot;
#endif
}

// Serves slots from one current block, its freed slots first, so that
// objects made together get neighbouring slots; a block whose every slot is
// free again is returned to the system unless it is the current one.
class Storage {
public:
    void* allocate() {
        std::lock_guard lock(mutex_);
        if (!current_ || full(*current_)) {
            if (Block* reopened = openBlocks_) {
                unlinkOpen(*reopened);
                current_ = reopened;
            } else {
                current_ = newBlock();
            }
        }
        Block& block = *current_;
        void* slot;
        if (FreeSlot* reused = block.freeSlots) {
            block.freeSlots = reused->next;
            slot = reused;
        } else {
            slot = reinterpret_cast<char*>(&block) + HEADER_BYTES + block.fresh * SLOT_BYTES;
            ++block.fresh;
        }
        ++block.live;
        unpoison(slot);
        return slot;
    }

    void release(void* slot) {
        std::lock_guard lock(mutex_);
        Block& block = blockOf(slot);
        auto* freed = static_cast<FreeSlot*>(slot);
        freed->next = block.freeSlots;
        block.freeSlots = freed;
        poison(slot);
        --block.live;
        if (&block == current_)
            return;
        if (block.live == 0) {
            if (block.open)
                unlinkOpen(block);
            deleteBlock(block);
        } else if (!block.open) {
            linkOpen(block);
        }
    }

private:
    static bool full(const Block& block) { return !block.freeSlots && block.fresh == SLOTS; }

    static Block& blockOf(void* slot) {
        return *reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(slot) & ~(BLOCK_BYTES - 1));
    }

    static Block* newBlock() {
        void* memory = ::operator new(BLOCK_BYTES, std::align_val_t(BLOCK_BYTES));
        auto* block = new (memory) Block();
#ifdef QUOR_TRANSFORM_STORAGE_ASAN
        ASAN_POISON_MEMORY_REGION(static_cast<char*>(memory) + HEADER_BYTES, SLOTS * SLOT_BYTES);
#endif
        return block;
    }

    static void deleteBlock(Block& block) {
#ifdef QUOR_TRANSFORM_STORAGE_ASAN
        ASAN_UNPOISON_MEMORY_REGION(&block, BLOCK_BYTES);
#endif
        block.~Block();
        ::operator delete(static_cast<void*>(&block), std::align_val_t(BLOCK_BYTES));
    }

    void linkOpen(Block& block) {
        block.previousOpen = nullptr;
        block.nextOpen = openBlocks_;
        if (openBlocks_)
            openBlocks_->previousOpen = &block;
        openBlocks_ = &block;
        block.open = true;
    }

    void unlinkOpen(Block& block) {
        if (block.previousOpen)
            block.previousOpen->nextOpen = block.nextOpen;
        else
            openBlocks_ = block.nextOpen;
        if (block.nextOpen)
            block.nextOpen->previousOpen = block.previousOpen;
        block.previousOpen = block.nextOpen = nullptr;
        block.open = false;
    }

    std::mutex mutex_;
    Block* current_ = nullptr;
    Block* openBlocks_ = nullptr;
};

Storage& storage() {
    // Never destroyed: transforms of objects released at exit still return here.
    static Storage* instance = new Storage;
    return *instance;
}

}  // namespace

std::shared_ptr<Transform> makeStoredTransform(SceneObject* owner) {
    void* slot = storage().allocate();
    Transform* transform;
    try {
        transform = new (slot) Transform(owner);
    } catch (...) {
        storage().release(slot);
        throw;
    }
    return std::shared_ptr<Transform>(transform, [](Transform* stored) {
        stored->~Transform();
        storage().release(stored);
    });
}

}  // namespace BV::Diorel::Detail

/*
 * Recycles GL textures by type, size, colour space and data type. createTexture takes a free
 * texture from the matching shelf or allocates one, and returns a shared handle whose deleter puts
 * the texture back instead of destroying it. The state behind this is reference counted apart from
 * the pool, so handles can outlive the pool; their textures are then deleted on return. The
 * handles' control blocks are recycled too, through an allocator that passes one reserved block
 * into shared_ptr. One mutex guards the shelves and flags.
 */
#include "Src/OpenGL/Textures/TexturePool.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Log.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace BV {

namespace {
// Room for a handle's control block (pointer, deleter, allocator and counts).
constexpr std::size_t BLOCK_SIZE = 128;
// Recycled blocks kept in the list besides the one in the slot.
constexpr std::size_t SPARE_BLOCKS = 64;

void deleteAfterClearing(TextureBase* texture) {
    delete texture;
    BV_LOG_INFO("CORE: [TexturePool] Texture is deleted after pool clearing.\n");
}
}  // namespace

std::size_t TexturePool::KeyHash::operator()(const Key& key) const {
    const auto width = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.size.width));
    const auto height = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.size.height));
    const auto colorSpace =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(key.colorSpace)));
    const auto dataType =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(key.dataType)));
    // Only bits 8-15 of the width and bits 0-7 of the height count: 1280x720 gives 0x500 | 0xD0 =
    // 0x5D0, and so does 1300x720. Such collisions are settled by comparing the keys.
    return static_cast<std::size_t>(((width & 0xFF00u) | (height & 0xFFu)) ^ (colorSpace * 757u) ^ (dataType * 397u));
}

namespace Detail {
struct TexturePoolState {
    using Type = TexturePool::Type;
    using Key = TexturePool::Key;

    struct Shelf {
        Type type;
        Key key;
        std::vector<TextureBase*> free;
    };

    std::mutex mutex;
    // Shelves are never removed, so a texture out keeps the index of its own.
    std::vector<Shelf> shelves;
    // One table per type from a key to its shelf.
    std::array<std::unordered_map<Key, std::size_t, TexturePool::KeyHash>, 3> shelfIndex;
    // A returning control block goes to the slot without taking the lock;
    // more spares wait in the list.
    std::atomic<void*> spareSlot{nullptr};
    std::vector<void*> spareBlocks;
    // The pool and every control block out; the last to let go deletes the state.
    std::atomic<std::size_t> references{1};
    bool cleared = false;
    bool poolAlive = true;

    ~TexturePoolState() {
        ::operator delete(spareSlot.load());
        for (void* block : spareBlocks)
            ::operator delete(block);
    }

    std::size_t shelfOf(Type type, const Key& key) {
        const auto table = static_cast<std::size_t>(type);
        if (table < shelfIndex.size()) {
            // The stored index is that of the shelf pushed right after, so the table and the
            // vector must grow together.
            auto [found, added] = shelfIndex[table].try_emplace(key, shelves.size());
            if (added)
                shelves.push_back(Shelf{type, key, {}});
            return found->second;
        }
        for (std::size_t i = 0; i < shelves.size(); ++i)
            if (shelves[i].type == type && shelves[i].key == key)
                return i;
        shelves.push_back(Shelf{type, key, {}});
        return shelves.size() - 1;
    }

    // Lock held.
    void* reserveBlock() {
        // Counts the control block about to be made. Relaxed order is enough because the pool's
        // own reference keeps the state alive during the call.
        references.fetch_add(1, std::memory_order_relaxed);
        // Acquire pairs with the release in recycleBlock, so the previous user is done with the
        // block before it is reused.
        if (void* block = spareSlot.exchange(nullptr, std::memory_order_acquire))
            return block;
        if (spareBlocks.empty())
            return ::operator new(BLOCK_SIZE);
        void* block = spareBlocks.back();
        spareBlocks.pop_back();
        return block;
    }

    void recycleBlock(void* block) {
        void* empty = nullptr;
        // Only an empty slot takes the block; otherwise the list takes it under the lock, up to
        // its limit. A kept block is nulled, which makes the delete below do nothing.
        if (!spareSlot.compare_exchange_strong(empty, block, std::memory_order_release, std::memory_order_relaxed)) {
            {
                std::lock_guard lock(mutex);
                if (spareBlocks.size() < SPARE_BLOCKS) {
                    spareBlocks.push_back(block);
                    block = nullptr;
                }
            }
            ::operator delete(block);
        }
        // Comes last: this may delete the state, along with the spares that now hold the block.
        release();
    }

    void release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    void giveBack(std::size_t shelf, TextureBase* texture) {
        {
            std::lock_guard lock(mutex);
            if (poolAlive && !cleared) {
                shelves[shelf].free.push_back(texture);
                return;
            }
        }
        // Done outside the lock, so destroying the texture does not hold up other users of the
        // pool.
        deleteAfterClearing(texture);
    }
};
}  // namespace Detail

namespace {
// The handle's control block goes into a block reserved under the pool's lock
// and comes back to the pool's spares.
template <class T>
struct RecycledBlock {
    using value_type = T;

    RecycledBlock(Detail::TexturePoolState* owner, void* block) : state(owner), reserved(block) {}
    // shared_ptr rebinds the allocator to its own control block type; the reserved block travels
    // with the copy.
    template <class U>
    RecycledBlock(const RecycledBlock<U>& other) : state(other.state), reserved(other.reserved) {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        // The handle's control block always fits; nothing else is allocated.
        if (n * sizeof(T) > BLOCK_SIZE || !reserved)
            throw std::bad_alloc();
        // The exchange hands the block out once; a second request from this copy throws.
        return static_cast<T*>(std::exchange(reserved, nullptr));
    }
    void deallocate(T* block, std::size_t) { state->recycleBlock(block); }

    template <class U>
    bool operator==(const RecycledBlock<U>& other) const {
        return state == other.state;
    }

    Detail::TexturePoolState* state;
    void* reserved;
};

// The raw state pointer stays valid here: the deleter runs before the control block is freed, and
// that block's reference is released only in recycleBlock. While weak handles remain, the block
// and the state outlive the texture's return.
struct GiveBack {
    Detail::TexturePoolState* state;
    std::size_t shelf;
    void operator()(TextureBase* texture) const { state->giveBack(shelf, texture); }
};
}  // namespace

TexturePool* TexturePool::Instance() {
    // A reference to the context's slot, so that the new pool is stored there and owned by it;
    // callers get a plain pointer.
    auto& slot = BrevantCoreContext::getContext(true)->texturePoolSlot();
    if (!slot)
        slot = std::make_shared<TexturePool>();
    return slot.get();
}

TexturePool::TexturePool() : state_(new Detail::TexturePoolState) {}

TexturePool::~TexturePool() {
    // clear sets cleared, so textures returned before poolAlive turns false are already deleted.
    // The last step drops the pool's own reference; the state lives on while control blocks are
    // out.
    clear();
    {
        std::lock_guard lock(state_->mutex);
        state_->poolAlive = false;
    }
    state_->release();
}

TextureBase* TexturePool::createTextureByType(Type type, const Key& key) {
    // The platform and read-back types are made only as RGBA bytes; other requests for them log an
    // error and give null. The caller owns the result.
    const bool rgbaBytes = key.colorSpace == ColorSpace::RGBA && key.dataType == OpenGL::TextureDataType::UnsignedByte;
    switch (type) {
        case Type::Default: return new TextureOpenGL(key.size.width, key.size.height, 0, key.colorSpace, key.dataType);
        case Type::PlatformDependent:
        case Type::ToRead:
            if (!rgbaBytes) {
                BV_LOG_ERROR("CORE: [TexturePool] Incorrect colorSpace %d or dataType %d for texture of type %d\n",
                             static_cast<int>(key.colorSpace), static_cast<int>(key.dataType), static_cast<int>(type));
                return nullptr;
            }
            return type == Type::ToRead ? OpenGL::createTextureToRead(key.size.width, key.size.height)
                                        : OpenGL::createPlatformDependentTexture(key.size.width, key.size.height);
    }
    BV_LOG_ERROR("CORE: [TexturePool] Incorrect enum with int value %d\n", static_cast<int>(type));
    return nullptr;
}

SharedTexture TexturePool::createTexture(const Size<int>& size, Type type, ColorSpace colorSpace,
                                         OpenGL::TextureDataType dataType) {
    const Key key{size, colorSpace, dataType};
    std::unique_lock lock(state_->mutex);
    // From here on returning textures are shelved again, including those handed out before the
    // clear.
    state_->cleared = false;
    const std::size_t shelf = state_->shelfOf(type, key);
    std::vector<TextureBase*>& free = state_->shelves[shelf].free;
    TextureBase* texture = nullptr;
    if (free.empty()) {
        BV_LOG_INFO("CORE: [TexturePool] Allocate texture with size {%d, %d} type: %d \n", size.width, size.height,
                    static_cast<int>(type));
        errorCheck(true, EmptyErrorProvider{}, __FILE__, __LINE__);
        texture = createTextureByType(type, key);
        try {
            errorCheck(
                true,
                [&] {
                    BV_LOG_ERROR("Core: [TexturePool] Failed to allocate texture\n");
                    return "Texture Pool, texture size {" + std::to_string(size.width) + ", " +
                           std::to_string(size.height) + "}, type " + std::to_string(static_cast<int>(type));
                },
                __FILE__, __LINE__);
        } catch (...) {
            // No handle owns the texture yet, so it is freed here.
            delete texture;
            throw;
        }
        // A description that cannot be made gives an empty handle that is
        // pooled like a texture: later requests get it back without a new log line.
        if (texture) {
            OpenGL::setTextureParams(texture->getId(), false, false);
            OpenGL::takeTextureFilteringChanged(texture->getId());
        }
    } else {
        // The latest returned texture goes out first, with its old pixels: nothing here clears
        // them.
        texture = free.back();
        free.pop_back();
        // Whatever its last user did to the filters, also with raw GL calls,
        // the texture comes back with the pool's own.
        if (texture) {
            OpenGL::setTextureParams(texture->getId(), false, false);
            OpenGL::takeTextureFilteringChanged(texture->getId());
        }
    }
    void* block = state_->reserveBlock();
    // Must precede the handle: if building it throws, shared_ptr calls the deleter, and giveBack
    // would lock the same non-recursive mutex. The deleter also runs for a null texture, which is
    // how an empty handle gets back to its shelf.
    lock.unlock();
    return SharedTexture(texture, GiveBack{state_, shelf}, RecycledBlock<char>(state_, block));
}

void TexturePool::clear() {
    // Free textures are moved out under the lock and deleted after it. The emptied shelves stay,
    // as handles still out hold their indexes.
    std::vector<TextureBase*> doomed;
    {
        std::lock_guard lock(state_->mutex);
        state_->cleared = true;
        for (Detail::TexturePoolState::Shelf& shelf : state_->shelves) {
            doomed.insert(doomed.end(), shelf.free.begin(), shelf.free.end());
            shelf.free.clear();
        }
    }
    for (TextureBase* texture : doomed)
        delete texture;
}

std::size_t TexturePool::freeCount(Type type, const Key& key) const {
    std::lock_guard lock(state_->mutex);
    // Scans instead of calling shelfOf, which would add a shelf for an unknown key. Pooled null
    // textures are counted too.
    for (const Detail::TexturePoolState::Shelf& shelf : state_->shelves)
        if (shelf.type == type && shelf.key == key)
            return shelf.free.size();
    return 0;
}

}  // namespace BV

#pragma once
// Recycles the engine's GL textures, one pool per engine context. A request
// for (type, size, colour space, data type) gets a SharedTexture; when its
// last holder lets go the texture goes back on the free list of its exact
// description (most recently returned first) instead of being deleted.

#include "Src/Common/Geometry/Size.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace BV {

class TexturePool : public std::enable_shared_from_this<TexturePool> {
public:
    enum class Type : std::int32_t { Default = 0, PlatformDependent = 1, ToRead = 2 };

    struct Key {
        Size<int> size;
        ColorSpace colorSpace = ColorSpace::RGBA;
        OpenGL::TextureDataType dataType = OpenGL::TextureDataType::UnsignedByte;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    // The pool of the current engine context, created on first use.
    static TexturePool* Instance();

    TexturePool() = default;
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;
    ~TexturePool();

    // Throws when a GL error is pending or the allocation fails. A description
    // that cannot be made gives an empty handle (logged), which is not pooled.
    SharedTexture createTexture(const Size<int>& size, Type type, ColorSpace colorSpace,
                                OpenGL::TextureDataType dataType);
    // Deletes every free texture; textures out now are deleted on release
    // until the next createTexture.
    void clear();

    std::size_t freeCount(Type type, const Key& key) const;

private:
    using FreeList = std::deque<TextureBase*>;
    using Table = std::unordered_map<Key, FreeList, KeyHash>;

    TextureBase* createTextureByType(Type type, const Key& key);
    void giveBack(Type type, const Key& key, TextureBase* texture);

    std::array<Table, 3> tables_;
    bool cleared_ = false;
    mutable std::mutex mutex_;
};

}  // namespace BV

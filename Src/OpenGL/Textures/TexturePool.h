#pragma once
// Recycles the engine's GL textures, one pool per engine context. A request
// for (type, size, colour space, data type) gets a SharedTexture; when its
// last holder lets go the texture goes back on the free list of its exact
// description (most recently returned first) instead of being deleted.
//
// A take costs a lock, a short scan of the descriptions and no allocation:
// the handle's control block comes from blocks the pool recycles, and the
// filters are restored only for a texture whose filters were changed.

#include "Src/Common/Geometry/Size.h"
#include "Src/OpenGL/GLTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"

#include <cstdint>
#include <memory>

namespace BV {

namespace Detail {
struct TexturePoolState;
}

class TexturePool : public std::enable_shared_from_this<TexturePool> {
public:
    enum class Type : std::int32_t { Default = 0, PlatformDependent = 1, ToRead = 2 };

    struct Key {
        Size<int> size;
        ColorSpace colorSpace = ColorSpace::RGBA;
        OpenGL::TextureDataType dataType = OpenGL::TextureDataType::UnsignedByte;
        friend bool operator==(const Key&, const Key&) = default;
    };
    // ((width & 0xFF00) | (height & 0xFF)) ^ colourSpace * 757 ^ dataType * 397, the last two sign-extended.
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    // The pool of the current engine context, created on first use.
    static TexturePool* Instance();

    TexturePool();
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;
    ~TexturePool();

    // Throws when a GL error is pending or the allocation fails. A description
    // that cannot be made gives an empty handle (logged once), pooled like a texture.
    SharedTexture createTexture(const Size<int>& size, Type type, ColorSpace colorSpace,
                                OpenGL::TextureDataType dataType);
    // Deletes every free texture; textures out now are deleted on release
    // until the next createTexture.
    void clear();

    std::size_t freeCount(Type type, const Key& key) const;

private:
    TextureBase* createTextureByType(Type type, const Key& key);

    // The free lists and recycled blocks, shared with every texture out so
    // that a texture released after the pool still finds them.
    Detail::TexturePoolState* state_;
};

}  // namespace BV

#include "Src/OpenGL/Textures/TexturePool.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Logging.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"

#include <string>

namespace BV {

std::size_t TexturePool::KeyHash::operator()(const Key& key) const {
    const auto width = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.size.width));
    const auto height = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.size.height));
    const auto cs = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.colorSpace));
    const auto type = static_cast<std::uint64_t>(static_cast<std::int64_t>(key.dataType));
    return static_cast<std::size_t>(((width & 0xFF00) | (height & 0xFF)) ^ (cs * 757) ^ (type * 397));
}

TexturePool* TexturePool::Instance() {
    auto& slot = BrevantCoreContext::getContext(true)->texturePoolSlot();
    if (!slot)
        slot = std::make_shared<TexturePool>();
    return slot.get();
}

TexturePool::~TexturePool() { clear(); }

TextureBase* TexturePool::createTextureByType(Type type, const Key& key) {
    const bool rgbaBytes = key.colorSpace == ColorSpace::RGBA && key.dataType == OpenGL::TextureDataType::UnsignedByte;
    switch (type) {
        case Type::Default:
            return new TextureOpenGL(key.size.width, key.size.height, 0, key.colorSpace, key.dataType);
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
    const auto index = static_cast<std::size_t>(type);
    if (index >= tables_.size()) {
        BV_LOG_ERROR("CORE: [TexturePool] Incorrect enum with int value %d\n", static_cast<int>(type));
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    cleared_ = false;
    const Key key{size, colorSpace, dataType};
    FreeList& list = tables_[index][key];
    TextureBase* texture = nullptr;
    if (list.empty()) {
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
            delete texture;
            throw;
        }
        // A description that cannot be made is not remembered: the next
        // request tries (and logs) again instead of getting a pooled nothing.
        if (!texture)
            return nullptr;
    } else {
        texture = list.back();
        list.pop_back();
    }
    OpenGL::setTextureParams(texture->getId(), false, false);
    std::weak_ptr<TexturePool> pool = weak_from_this();
    return SharedTexture(texture, [pool, type, key](TextureBase* released) {
        if (auto alive = pool.lock()) {
            alive->giveBack(type, key, released);
            return;
        }
        delete released;
        BV_LOG_INFO("CORE: [TexturePool] Texture is deleted after pool clearing.\n");
    });
}

void TexturePool::giveBack(Type type, const Key& key, TextureBase* texture) {
    {
        std::lock_guard lock(mutex_);
        if (!cleared_) {
            tables_[static_cast<std::size_t>(type)][key].push_back(texture);
            return;
        }
    }
    delete texture;
    BV_LOG_INFO("CORE: [TexturePool] Texture is deleted after pool clearing.\n");
}

void TexturePool::clear() {
    std::lock_guard lock(mutex_);
    cleared_ = true;
    for (Table& table : tables_) {
        for (auto& [key, list] : table)
            for (TextureBase* texture : list)
                delete texture;
        table.clear();
    }
}

std::size_t TexturePool::freeCount(Type type, const Key& key) const {
    std::lock_guard lock(mutex_);
    const Table& table = tables_[static_cast<std::size_t>(type)];
    const auto found = table.find(key);
    return found == table.end() ? 0 : found->second.size();
}

}  // namespace BV

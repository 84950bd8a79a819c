#pragma once
// The host's side of avatar stickers: the engine asks, the host renders or
// downloads the picture and hands it to the lens's AvatoonManager::onImageLoad.

#include "Src/Avatoon/AvatoonTypes.h"

#include <cstdint>
#include <string>

namespace BV {

class AvatoonDelegate {
public:
    virtual ~AvatoonDelegate() = default;
    // Answered later, through onImageLoad with the same ids and scale.
    virtual void requestSticker(Avatoon::StickerType type, const std::string& stickerId, const std::string& avatarId,
                                const std::string& friendAvatarId, std::int32_t scale) = 0;
    virtual void requestAvatoonInfo() = 0;
};

}  // namespace BV

#pragma once
// The scene's emoji system: emoji characters drawn into images by the host, through the
// callback the host installs for the whole engine.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Infrastructure/SceneSystems.h"

namespace BV {
class ImageObjC;
}

namespace BV::Diorel::Infrastructure {

class EmojiSystem final : public ISceneSystem {
public:
    using EmojiCallback = std::function<std::shared_ptr<ImageObjC>(const std::string& text)>;

    std::string_view systemName() const override { return "EmojiSystem"; }

    // The host's drawing of a character; an empty callback removes it.
    static void setEmojiCallback(EmojiCallback callback);
    // "EmojiCallback has not been set" without a callback; the callback's own failures pass.
    std::shared_ptr<ImageObjC> getImageSync(const std::string& text) const;
};

}  // namespace BV::Diorel::Infrastructure

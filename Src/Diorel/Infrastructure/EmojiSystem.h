#pragma once
// The scene's source of emoji pictures: the emoji texture provider asks it for the image
// of a character, which the host's callback draws. Without a callback every request fails.

#include <memory>
#include <string>

#include "Src/Common/Base/Callable.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV {
class ImageObjC;
}

namespace BV::Diorel::Infrastructure {

// No script reaches it: it keeps the script object's type test ("ScriptObject" only).
class EmojiSystem final : public ScriptObject {
public:
    using EmojiCallback = Common::Callable<std::shared_ptr<ImageObjC>(const std::string& text)>;

    // The host's drawing of a character; an empty callable removes it.
    void setEmojiCallback(const EmojiCallback& callback) { callback_ = callback; }
    bool isEmojiCallbackSet() const { return static_cast<bool>(callback_); }
    // The callback's image, unchanged (also an empty one), drawn on the caller's thread.
    // Throws "EmojiCallback has not been set" without a callback; the callback's own
    // failures pass.
    std::shared_ptr<ImageObjC> getImageSync(const std::string& text) const;

private:
    EmojiCallback callback_;
};

}  // namespace BV::Diorel::Infrastructure

#include "Src/Diorel/Infrastructure/EmojiSystem.h"

#include <mutex>

#include "Src/Common/Exceptions.h"

namespace BV::Diorel::Infrastructure {

namespace {
std::mutex& callbackMutex() {
    static std::mutex mutex;
    return mutex;
}
EmojiSystem::EmojiCallback& installedCallback() {
    static EmojiSystem::EmojiCallback callback;
    return callback;
}
}  // namespace

void EmojiSystem::setEmojiCallback(EmojiCallback callback) {
    std::lock_guard lock(callbackMutex());
    installedCallback() = std::move(callback);
}

std::shared_ptr<ImageObjC> EmojiSystem::getImageSync(const std::string& text) const {
    EmojiCallback callback;
    {
        std::lock_guard lock(callbackMutex());
        callback = installedCallback();
    }
    if (!callback)
        throw Exception("EmojiCallback has not been set");
    return callback(text);
}

}  // namespace BV::Diorel::Infrastructure

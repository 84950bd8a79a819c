/*
 * Checks for the host's callback before calling it, so a missing one gives an exception that names
 * the cause.
 */
#include "Src/Diorel/Infrastructure/EmojiSystem.h"

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Infrastructure {

std::shared_ptr<ImageObjC> EmojiSystem::getImageSync(const std::string& text) const {
    if (!callback_)
        throw Exception("EmojiCallback has not been set");
    return callback_(text);
}

}  // namespace BV::Diorel::Infrastructure

/*
 * Keeps the out-of-line parts of the session and storage option types: their destructors, the
 * factories that hand out shared objects, the visibility level they report, and the release of a
 * session's callbacks.
 */
#include "Src/Diorel/Features/Multiplayer/MultiplayerSessionOptions.h"

#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Features/Multiplayer/MultiplayerSession.h"
#include "Src/Diorel/Features/Multiplayer/StorageOptions.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Infrastructure {

BaseMultiplayerSessionOptions::~BaseMultiplayerSessionOptions() = default;

// Identifiers and host stay as they are; only the callbacks go. A copy that a getter handed out
// earlier is not affected by the reset. A callback field added to the class needs its own line
// here.
void BaseMultiplayerSessionOptions::clearCallbacks() {
    connectedCallback_.reset();
    disconnectedCallback_.reset();
    messageReceivedCallback_.reset();
    messageReceivedBytesCallback_.reset();
    userJoinedSessionCallback_.reset();
    userLeftSessionCallback_.reset();
    sessionErrorCallback_.reset();
}

int32_t BaseMultiplayerSessionOptions::getVisibility() { return VisibilityLevel::INTERNAL; }

DirectMultiplayerSessionOptions::~DirectMultiplayerSessionOptions() = default;

std::shared_ptr<DirectMultiplayerSessionOptions> DirectMultiplayerSessionOptions::create() {
    return std::make_shared<DirectMultiplayerSessionOptions>();
}

int32_t DirectMultiplayerSessionOptions::getVisibility() { return VisibilityLevel::INTERNAL; }

StorageOptions::~StorageOptions() = default;

std::shared_ptr<StorageOptions> StorageOptions::create() { return std::make_shared<StorageOptions>(); }

int32_t StorageOptions::getVisibility() { return VisibilityLevel::INTERNAL; }

}  // namespace BV::Diorel::Infrastructure

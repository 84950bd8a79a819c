/*
 * Takes a sticker request through three gates, the kind's status, its cache and a live delegate,
 * and parks the callback until the host delivers. All delivery overloads end in `onImageLoadSCN`,
 * which rebuilds the key from the ids and scale, removes the waiters, fills the cache and calls
 * them. Request and delivery meet only through that key, so both must pass the same ids, scale and
 * kind. The status is checked again at delivery and at lookup, so changing it hides cached
 * stickers without erasing them.
 */
#include "Src/Avatoon/AvatoonManager.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Avatoon/AvatoonDelegate.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <utility>
#include <vector>

namespace BV {

namespace {
constexpr const char* NO_DELEGATE = "No avatoon delegate found or delegate deallocated";
}

// The delegate is held weakly, so a lens does not keep its host object alive.
AvatoonManager::AvatoonManager(LocalResources localResources, std::weak_ptr<AvatoonDelegate> delegate)
    : localResources_(std::move(localResources)), delegate_(std::move(delegate)) {
    for (auto& type : types_)
        type.cache.max_load_factor(1.0f);
}

AvatoonManager::~AvatoonManager() = default;

// The labels keep roles apart: id "f" as avatar gives "7:scale:2:avatarId:f", as friend
// "7:scale:2:friendAvatarId:f". The kind is not in the key because each kind has its own cache and
// waiting map.
std::string AvatoonManager::avatoonCacheKey(const std::string& stickerId, std::int32_t scale,
                                            const std::string& avatarId, const std::string& friendAvatarId) {
    std::string key = stickerId + ":scale:" + std::to_string(scale);
    if (!avatarId.empty())
        key += ":avatarId:" + avatarId;
    if (!friendAvatarId.empty())
        key += ":friendAvatarId:" + friendAvatarId;
    return key;
}

AvatoonManager::PerType& AvatoonManager::of(Avatoon::StickerType type) {
    // `std::as_const` selects the const overload; without it this would call itself forever.
    // Casting the const away is valid because the object is not const here.
    return const_cast<PerType&>(std::as_const(*this).of(type));
}

const AvatoonManager::PerType& AvatoonManager::of(Avatoon::StickerType type) const {
    auto index = static_cast<std::int32_t>(type);
    // Values 0 to 3 pass; a negative one or 4 throws before the array is touched.
    if (index < 0 || index >= Avatoon::Constants::STICKER_TYPE_COUNT)
        throw Exception("Unknown avatoon sticker type: " + std::to_string(index));
    return types_[static_cast<std::size_t>(index)];
}

void AvatoonManager::setAvatoonStatus(Avatoon::StickerType type, Avatoon::AvatoonStatus status) {
    of(type).status = status;
}

Avatoon::AvatoonStatus AvatoonManager::getAvatoonStatus(Avatoon::StickerType type) const { return of(type).status; }

bool AvatoonManager::areRequirementsMet() const {
    for (std::size_t kind = 0; kind < types_.size(); ++kind) {
        // NotAvailable meets a requirement as well as Available does, since the host has then
        // answered.
        if (required_.test(kind) && types_[kind].status == Avatoon::AvatoonStatus::Undefined)
            return false;
    }
    return true;
}

bool AvatoonManager::isStickerAvailable(Avatoon::StickerType type) const {
    // With requirements unmet, `of` is not reached, so an out-of-range kind gives false here
    // instead of throwing.
    return areRequirementsMet() && of(type).status == Avatoon::AvatoonStatus::Available;
}

bool AvatoonManager::isStickerReady(const std::string& stickerId, Avatoon::StickerType type, std::int32_t scale,
                                    const std::string& avatarId) const {
    const auto& kind = of(type);
    return kind.status == Avatoon::AvatoonStatus::Available &&
           kind.cache.count(avatoonCacheKey(stickerId, scale, avatarId, {})) != 0;
}

AvatoonManager::AvatoonImageInfo AvatoonManager::getStickerWithId(const std::string& stickerId,
                                                                  Avatoon::StickerType type, std::int32_t scale,
                                                                  const std::string& avatarId) const {
    const auto& kind = of(type);
    // A miss and an unavailable kind look alike to the caller: an empty path with null texture and
    // image.
    if (kind.status != Avatoon::AvatoonStatus::Available)
        return {};
    auto found = kind.cache.find(avatoonCacheKey(stickerId, scale, avatarId, {}));
    return found == kind.cache.end() ? AvatoonImageInfo{} : found->second;
}

void AvatoonManager::loadAvatoonWithIds(Avatoon::StickerType type, const std::string& stickerId,
                                        const std::string& avatarId, const std::string& friendAvatarId,
                                        std::int32_t scale, AvatoonLoadedCallback callback) {
    if (stickerId.empty()) {
        BV_LOG_INFO("Requested avatoon id is empty\n");
        return;
    }
    auto& kind = of(type);
    if (kind.status != Avatoon::AvatoonStatus::Available) {
        BV_LOG_INFO("Requested avatoon type not available: avatoonID=%s, avatarID=%s, friendAvatarId=%s\n",
                    stickerId.c_str(), avatarId.c_str(), friendAvatarId.c_str());
        return;
    }
    std::string key = avatoonCacheKey(stickerId, scale, avatarId, friendAvatarId);
    if (auto cached = kind.cache.find(key); cached != kind.cache.end()) {
        // Runs before this method returns, so callers must be ready for a callback inside their
        // own call.
        callback(cached->second);
        return;
    }
    // The locked pointer keeps the host object alive through the request below. Checking it before
    // parking means no callback waits for a question that was not asked.
    auto delegate = delegate_.lock();
    if (!delegate) {
        BV_LOG_ERROR("%s", NO_DELEGATE);
        return;
    }
    // Parked before asking, so a host that delivers from inside `requestSticker` already finds the
    // waiter. A count of 1 means this is the first waiter for the key; later ones share its
    // request.
    kind.waiting.emplace(key, std::move(callback));
    if (kind.waiting.count(key) == 1)
        delegate->requestSticker(type, stickerId, avatarId, friendAvatarId, scale);
}

void AvatoonManager::loadAvatoonInfo() {
    if (auto delegate = delegate_.lock())
        delegate->requestAvatoonInfo();
    else
        BV_LOG_ERROR("%s", NO_DELEGATE);
}

void AvatoonManager::onImageLoad(std::string stickerId, Avatoon::StickerType type, bool flag, std::int32_t scale,
                                 std::shared_ptr<ImageObjC> image) {
    // Empty ids match only requests made without avatar and friend ids; waiters under a longer key
    // are not reached.
    onImageLoad(stickerId, {}, {}, type, flag, scale, std::move(image));
}

void AvatoonManager::onImageLoad(const std::string& stickerId, const std::string& avatarId,
                                 const std::string& friendAvatarId, Avatoon::StickerType type, bool flag,
                                 std::int32_t scale, std::shared_ptr<ImageObjC> image) {
    onImageLoadSCN(stickerId, avatarId, friendAvatarId, type, flag, scale, std::move(image));
}

void AvatoonManager::onImageLoadSCN(const std::string& stickerId, const std::string& avatarId,
                                    const std::string& friendAvatarId, Avatoon::StickerType type, bool /*flag*/,
                                    std::int32_t scale, std::shared_ptr<ImageObjC> image) {
    auto& kind = of(type);
    // Returns before touching the waiters, so they stay parked for a later delivery.
    if (kind.status != Avatoon::AvatoonStatus::Available)
        return;
    std::string key = avatoonCacheKey(stickerId, scale, avatarId, friendAvatarId);
    // Taken out before any call: a callback may ask for the same sticker again.
    std::vector<AvatoonLoadedCallback> callbacks;
    auto [first, last] = kind.waiting.equal_range(key);
    for (auto it = first; it != last; ++it)
        callbacks.push_back(std::move(it->second));
    // Erased even when the image is null, so the next request counts as the first again and asks
    // the host.
    kind.waiting.erase(first, last);
    if (!image)
        return;
    auto entry = kind.cache.find(key);
    if (entry == kind.cache.end()) {
        std::string name = ResourceManager::Instance()->mapImage(image);
        std::shared_ptr<TextureBase> texture;
        // Without a local resource manager the entry is cached with a null texture, and the
        // callbacks still run.
        if (auto resources = localResources_ ? localResources_() : nullptr)
            texture = resources->loadTexture(name, false, false);
        entry = kind.cache.emplace(key, AvatoonImageInfo{name, std::move(texture), std::move(image)}).first;
    }
    // A copy, because a callback may load other stickers and change the cache while this loop
    // runs.
    AvatoonImageInfo info = entry->second;
    for (auto& callback : callbacks)
        callback(info);
}

}  // namespace BV

#pragma once
// One lens's broker for avatar stickers: keeps the ids and the availability of
// each sticker kind its scripts and providers report, asks the host once per
// distinct sticker, turns each delivered image into a texture cached by key
// and calls back everyone who waited for it. No lock: it is used, and the host
// delivers, on the processing thread.

#include "Src/Common/Base/Callable.h"
#include "Src/Avatoon/AvatoonTypes.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace BV {

class AvatoonDelegate;
class IEffectResourceManager;
class ImageObjC;
class TextureBase;

class AvatoonManager {
public:
    struct AvatoonImageInfo {
        std::string path;  // the image's name with the shared resource manager
        std::shared_ptr<TextureBase> texture;
        std::shared_ptr<ImageObjC> image;
    };
    using AvatoonLoadedCallback = Common::Callable<void(const AvatoonImageInfo&)>;
    // The owning lens effect's local resource manager, asked at each delivery.
    using LocalResources = Common::Callable<std::shared_ptr<IEffectResourceManager>()>;

    // The delegate is copied now: one the host sets later reaches only lenses made after it.
    AvatoonManager(LocalResources localResources, std::weak_ptr<AvatoonDelegate> delegate);
    AvatoonManager(const AvatoonManager&) = delete;
    AvatoonManager& operator=(const AvatoonManager&) = delete;
    ~AvatoonManager();

    // "<stickerId>:scale:<scale>[:avatarId:<id>][:friendAvatarId:<id>]"
    static std::string avatoonCacheKey(const std::string& stickerId, std::int32_t scale, const std::string& avatarId,
                                       const std::string& friendAvatarId);

    const std::string& getAvatoonAvatarId() const { return avatarId_; }
    void setAvatoonAvatarId(const std::string& id) { avatarId_ = id; }
    const std::string& getFriendAvatarId() const { return friendAvatarId_; }
    void setFriendAvatarId(const std::string& id) { friendAvatarId_ = id; }
    const std::string& getSelfieStickerId() const { return selfieStickerId_; }
    void setSelfieStickerId(const std::string& id) { selfieStickerId_ = id; }
    void setAvatoonStatus(Avatoon::StickerType type, Avatoon::AvatoonStatus status);
    Avatoon::AvatoonStatus getAvatoonStatus(Avatoon::StickerType type) const;
    bool isAvatoonRequired() const { return avatoonRequired_; }
    // Only records the wish; nothing is sent to the host.
    void requestAvatoonFromSCN(bool required) { avatoonRequired_ = required; }
    // The same record under the name some callers know it by; the engine calls the one above.
    void requestAvatoonFromVLN(bool required) { requestAvatoonFromSCN(required); }
    bool getRedirectToAvatoonAppRequired() const { return redirectToAvatoonAppRequired_; }
    void setRedirectToAvatoonAppRequired(bool required) { redirectToAvatoonAppRequired_ = required; }

    // True unless a required kind is still Undefined; no kind is required unless a host says so.
    bool areRequirementsMet() const;
    bool isStickerAvailable(Avatoon::StickerType type) const;
    // Both look the sticker up without a friend avatar id.
    bool isStickerReady(const std::string& stickerId, Avatoon::StickerType type, std::int32_t scale,
                        const std::string& avatarId) const;
    AvatoonImageInfo getStickerWithId(const std::string& stickerId, Avatoon::StickerType type, std::int32_t scale,
                                      const std::string& avatarId) const;

    // A cached sticker calls back at once; otherwise the callback waits for the
    // host's image, and only the first request of a key asks the host. Refused
    // requests (no id, kind not Available, no delegate) never call back.
    void loadAvatoonWithIds(Avatoon::StickerType type, const std::string& stickerId, const std::string& avatarId,
                            const std::string& friendAvatarId, std::int32_t scale, AvatoonLoadedCallback callback);
    void loadAvatoonInfo();

    // The host's delivery. A null image drops the waiting callbacks uncalled;
    // the flag is the host's and has no effect.
    void onImageLoad(std::string stickerId, Avatoon::StickerType type, bool flag, std::int32_t scale,
                     std::shared_ptr<ImageObjC> image);
    void onImageLoad(const std::string& stickerId, const std::string& avatarId, const std::string& friendAvatarId,
                     Avatoon::StickerType type, bool flag, std::int32_t scale, std::shared_ptr<ImageObjC> image);
    void onImageLoadSCN(const std::string& stickerId, const std::string& avatarId, const std::string& friendAvatarId,
                        Avatoon::StickerType type, bool flag, std::int32_t scale, std::shared_ptr<ImageObjC> image);

    // Hosts that want kinds reported before a lens counts its stickers as known.
    void setRequiredStickerTypes(std::bitset<Avatoon::Constants::STICKER_TYPE_COUNT> types) { required_ = types; }

private:
    struct PerType {
        std::multimap<std::string, AvatoonLoadedCallback> waiting;  // request order within a key
        std::unordered_map<std::string, AvatoonImageInfo> cache;
        Avatoon::AvatoonStatus status = Avatoon::AvatoonStatus::Undefined;
    };
    PerType& of(Avatoon::StickerType type);
    const PerType& of(Avatoon::StickerType type) const;

    LocalResources localResources_;
    std::weak_ptr<AvatoonDelegate> delegate_;
    std::bitset<Avatoon::Constants::STICKER_TYPE_COUNT> required_;
    bool avatoonRequired_ = false;
    bool redirectToAvatoonAppRequired_ = true;
    std::string avatarId_;
    std::string friendAvatarId_;
    std::string selfieStickerId_;
    std::array<PerType, Avatoon::Constants::STICKER_TYPE_COUNT> types_;
};

}  // namespace BV

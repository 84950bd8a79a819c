/*
 * Gets the sticker image from the avatar manager and turns what arrives into the native texture
 * handed to consumers. update() works out which avatar is meant and whether it is available,
 * request() passes the ids on with a callback, and takeSticker() wraps the delivered engine
 * texture. The flag stickerLoaded_ ties these together: the setters for id, aliases, type and user
 * clear it, update() keeps asking while it is clear, and takeSticker() sets it last. The texture
 * in current_ outlives such a reset, and load() chains another texture only while current_ is
 * missing or 1 by 1.
 */
#include "Src/Diorel/Resources/AvatoonTextureProvider.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/AvatoonSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Resources/LensSharedResources.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Avatoon/AvatoonManager.h"
#include "Src/OpenGL/Textures/TextureBase.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key STICKER_ID("stickerId");
constexpr Serialization::Key USER_ALIAS_ID("userAliasId");
constexpr Serialization::Key FRIEND_ALIAS_ID("friendAliasId");
}  // namespace Keys

namespace Alias {
constexpr std::int32_t CURRENT_USER = Infrastructure::AvatoonAliasId::CURRENT_USER;
constexpr std::int32_t DEFAULT_FRIEND = Infrastructure::AvatoonAliasId::DEFAULT_FRIEND;
// Same value as the default argument in the header. It is also the read default, so a record
// without the key asks for a single avatar and not for a pair.
constexpr std::int32_t NO_FRIEND = -2;
}  // namespace Alias

// The manager's cache key part; one size of sticker is asked for.
constexpr std::int32_t STICKER_SCALE = 1;

using Avatoon::AvatoonStatus;
using Kind = Avatoon::StickerType;

// These two aliases are accepted by themselves; another user alias is valid only together with the
// friend alias DEFAULT_FRIEND.
bool isOwnOrFriend(std::int32_t alias) { return alias == Alias::CURRENT_USER || alias == Alias::DEFAULT_FRIEND; }

bool isAvailable(const AvatoonManager& manager, Kind kind) {
    return manager.getAvatoonStatus(kind) == AvatoonStatus::Available;
}
}  // namespace

AvatoonTextureProvider::AvatoonTextureProvider(Scene* scene) : AvatoonTextureProvider(scene, "", Alias::CURRENT_USER) {}

// lifetime_ must point at a real object: callbacks watch it through a weak_ptr, and an empty
// pointer would look expired from the start. The value of the char is never used.
AvatoonTextureProvider::AvatoonTextureProvider(Scene* scene, std::string stickerId, std::int32_t userAliasId,
                                               std::int32_t friendAliasId)
    : TextureProvider(scene),
      stickerId_(std::move(stickerId)),
      userAliasId_(userAliasId),
      friendAliasId_(friendAliasId),
      lifetime_(std::make_shared<char>()) {
    loadStatus_ = LoadStatus::Idle;
    // Gives acquireInternal() something to return before the first sticker. Without shared
    // resources current_ stays null, which showsPlaceholder() treats the same way.
    if (auto* shared = lensSharedResources(scene))
        current_ = shared->getPredefinedNativeTexture(Infrastructure::PredefinedTexture::TransparentWhite);
    if (!scene)
        return;
    registration_.registerInSceneAsUseSceneEvents(scene, this);
    if (auto* avatoon = manager())
        avatoon->requestAvatoonFromSCN(true);
}

// Defined here because the header only forward-declares VelmoUser, and destroying the unique_ptr
// needs the complete type.
AvatoonTextureProvider::~AvatoonTextureProvider() = default;

// Looked up anew on each call. Null comes back when the scene, the lens context or its delegates
// are missing, so callers must test the result.
AvatoonManager* AvatoonTextureProvider::manager() const {
    Scene* scene = getScene();
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    return lens && lens->delegates ? lens->delegates->getAvatoonManager() : nullptr;
}

// Sends nothing itself. The next update() asks with all settings made by then, so several setters
// can be called in a row; setting the same id again also brings a new request.
void AvatoonTextureProvider::setStickerId(const std::string& id) {
    stickerId_ = id;
    stickerLoaded_ = false;
}

// The type is consulted only in adoptUser(), for a user who is not the current one. request()
// derives the kind of sticker from the two aliases instead.
void AvatoonTextureProvider::setStickerType(StickerType type) {
    stickerType_ = type;
    stickerLoaded_ = false;
}

// Order matters when moving to another alias: with user 0 and friend -2, alias 5 is refused, but
// it is accepted once setFriendAliasId(-1) has been called.
void AvatoonTextureProvider::setUserAliasId(std::int32_t alias) {
    if (!isOwnOrFriend(alias) && friendAliasId_ != Alias::DEFAULT_FRIEND)
        fail("invalid user alias");
    userAliasId_ = alias;
    stickerLoaded_ = false;
}

// The mirror of the check above: while the user alias is 5, the friend alias cannot go from -1
// back to -2 until the user alias is 0 or -1 again.
void AvatoonTextureProvider::setFriendAliasId(std::int32_t alias) {
    if (!isOwnOrFriend(userAliasId_) && alias != Alias::DEFAULT_FRIEND)
        fail("invalid friend alias");
    friendAliasId_ = alias;
    stickerLoaded_ = false;
}

// While this user has an avatar, update() goes through adoptUser(), which can overwrite aliases
// chosen with the setters.
void AvatoonTextureProvider::setUser(const Infrastructure::VelmoUser& user) {
    user_ = std::make_unique<Infrastructure::VelmoUser>(user.getUserId(), user.getUsername(), user.getDisplayname(),
                                                        user.getFriendUserInfo(), user.getAvatoonUserInfo(),
                                                        user.getBirthday(), user.getZodiac());
    stickerLoaded_ = false;
}

// Derived from stickerLoaded_ and not from loadStatus_, so clearing that one flag in a setter is
// enough to make the provider Idle.
LoadStatus AvatoonTextureProvider::getLoadStatus() const {
    return stickerLoaded_ ? LoadStatus::Loaded : LoadStatus::Idle;
}

bool AvatoonTextureProvider::showsPlaceholder() const {
    return !current_ || (current_->getWidth() == 1 && current_->getHeight() == 1);
}

// The order sets the priority: a real sticker drops the chain, then comes the default texture,
// then the blank one. A sticker outdated by a setter still counts as real, since the test looks at
// the size of current_ and not at stickerLoaded_.
void AvatoonTextureProvider::load(LoadHint) {
    if (!showsPlaceholder()) {
        chainedProvider.reset();
        return;
    }
    if (defaultTexture_) {
        chainedProvider = defaultTexture_->getProvider();
        return;
    }
    if (auto* shared = lensSharedResources(getScene()))
        if (const auto& blank = shared->getPredefinedTexture(Infrastructure::PredefinedTexture::Blank))
            chainedProvider = blank->getProvider();
}

// Needs a user_ whose hasAvatoon() is true, which update() tests first; the avatar info and its
// ids are dereferenced on that basis. It runs on every update, so the manager's status and ids are
// set again each time.
void AvatoonTextureProvider::adoptUser(AvatoonManager& avatoon) {
    const auto& info = *user_->getAvatoonUserInfo();
    const std::string& selfie = *info.selfieId;
    // Only an empty id is filled in. The id then stays, also when another user is set later, and
    // write() stores it.
    if (stickerId_.empty())
        stickerId_ = selfie;
    avatoon.setSelfieStickerId(selfie);
    if (user_->isCurrentUser(getScene())) {
        avatoon.setAvatoonStatus(Kind::CurrentUserAvatoon, AvatoonStatus::Available);
        avatoon.setAvatoonAvatarId(*info.avatarId);
        userAliasId_ = Alias::CURRENT_USER;
    } else {
        avatoon.setAvatoonStatus(Kind::FriendAvatoon, AvatoonStatus::Available);
        avatoon.setFriendAvatarId(*info.avatarId);
        // A pair is expressed through the aliases: user 0 with friend -1 is what request() reads
        // as Duotoon. The pair's status becomes Available only when the current user's own avatar
        // is available too, as both are drawn.
        if (stickerType_ == StickerType::Duotoon) {
            userAliasId_ = Alias::CURRENT_USER;
            friendAliasId_ = Alias::DEFAULT_FRIEND;
            if (isAvailable(avatoon, Kind::CurrentUserAvatoon))
                avatoon.setAvatoonStatus(Kind::Duotoon, AvatoonStatus::Available);
        } else if (stickerType_ == StickerType::Avatoon) {
            userAliasId_ = Alias::DEFAULT_FRIEND;
        }
    }
    avatarAvailable_ = true;
}

void AvatoonTextureProvider::update() {
    AvatoonManager* avatoon = manager();
    if (!avatoon)
        return;
    if (user_ && user_->hasAvatoon()) {
        adoptUser(*avatoon);
    } else if (userAliasId_ == Alias::CURRENT_USER) {
        // The status alone is not enough: request() passes the avatar id on, so an empty id counts
        // as unavailable.
        avatarAvailable_ = isAvailable(*avatoon, Kind::CurrentUserAvatoon) && !avatoon->getAvatoonAvatarId().empty();
    } else {
        // read() and the constructor store aliases unchecked, so a bad combination such as user 5
        // with friend -2 surfaces here. User 5 with friend -1 passes and depends on the friend's
        // avatar.
        if (userAliasId_ != Alias::DEFAULT_FRIEND && friendAliasId_ != Alias::DEFAULT_FRIEND)
            throw Exception("AvatoonTextureProvider: Invalid avatoo user alias Id: " + std::to_string(userAliasId_));
        avatarAvailable_ = isAvailable(*avatoon, Kind::FriendAvatoon) && !avatoon->getFriendAvatarId().empty();
    }
    if (!avatarAvailable_ || stickerLoaded_ || stickerId_.empty())
        return;
    // Pending requests are not tracked: this repeats on each update until an answer sets
    // stickerLoaded_.
    request(*avatoon);
}

// With user 0 and friend -2 this asks for CurrentUserAvatoon with the own avatar id and an empty
// second id. User -1 with friend -2 gives FriendAvatoon with the friend's id. User 0 with friend
// -1 gives Duotoon, the own id first and the friend's second.
void AvatoonTextureProvider::request(AvatoonManager& avatoon) {
    const bool own = userAliasId_ == Alias::CURRENT_USER;
    const std::string avatarId = own ? avatoon.getAvatoonAvatarId() : avatoon.getFriendAvatarId();
    const bool pair = friendAliasId_ == Alias::DEFAULT_FRIEND;
    const Kind kind = pair ? Kind::Duotoon : (own ? Kind::CurrentUserAvatoon : Kind::FriendAvatoon);
    const std::string secondId = pair ? avatoon.getFriendAvatarId() : std::string();
    std::weak_ptr<char> alive = lifetime_;
    avatoon.loadAvatoonWithIds(kind, stickerId_, avatarId, secondId, STICKER_SCALE,
                               [this, alive](const AvatoonManager::AvatoonImageInfo& info) {
                                   // Must stay ahead of every use of this: the callback holds a
                                   // plain pointer, and the token is the only sign that the
                                   // provider still exists.
                                   if (alive.expired()) {
                                       BV_LOG_INFO("AvatoonTextureProvider: Deallocated before setting new texture\n");
                                       return;
                                   }
                                   if (!info.texture) {
                                       BV_LOG_ERROR("AvatoonTextureProvider: a sticker without texture; ignored\n");
                                       return;
                                   }
                                   takeSticker(info.texture);
                               });
}

// Each early return leaves current_ and stickerLoaded_ as they were, so the old picture stays and
// the next update() asks again.
void AvatoonTextureProvider::takeSticker(const std::shared_ptr<TextureBase>& sticker) {
    // The lens's back end wraps the engine texture; deliveries may come outside a frame.
    auto* shared = lensSharedResources(getScene());
    Resolver* resolver = shared ? shared->getResolver() : nullptr;
    if (!resolver) {
        BV_LOG_ERROR("AvatoonTextureProvider: no back end to show the sticker with; ignored\n");
        return;
    }
    std::shared_ptr<Graphics::INativeTexture> texture(resolver->createPlatformTexture(sticker, Format::RGBA8));
    if (!texture)
        return;
    // Compared before current_ is replaced, as the old size is gone afterwards. A sticker of
    // unchanged size skips initInternal(), while the step from a 1 by 1 placeholder to a larger
    // image goes through it.
    const bool resized =
        !current_ || current_->getWidth() != texture->getWidth() || current_->getHeight() != texture->getHeight();
    current_ = texture;
    if (resized)
        initInternal(texture->getWidth(), texture->getHeight(), Format::RGBA8, 0, 0);
    stickerLoaded_ = true;
}

// Fills the fields directly. Through the setters, a valid record with user 5 and friend -1 would
// be refused if the user alias were set first.
void AvatoonTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    stickerId_ = context->readString(Keys::STICKER_ID, "");
    userAliasId_ = context->readInt32(Keys::USER_ALIAS_ID, Alias::CURRENT_USER);
    friendAliasId_ = context->readInt32(Keys::FRIEND_ALIAS_ID, Alias::NO_FRIEND);
}

void AvatoonTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::STICKER_ID, stickerId_);
    context->writeInt32(Keys::USER_ALIAS_ID, userAliasId_);
    context->writeInt32(Keys::FRIEND_ALIAS_ID, friendAliasId_);
}

void AvatoonTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

}  // namespace BV::Diorel::Resources

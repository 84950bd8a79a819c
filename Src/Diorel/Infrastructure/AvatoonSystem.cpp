/*
 * Turns a script's request for an avatar sticker into a load by the avatar manager and hands the
 * picture back as a texture. An alias is first resolved to an avatar id, by the manager for the
 * user and the default friend and by the scene's friend system for the others. The script's
 * callback then waits in a pending set while the manager works, and the manager's answer finds it
 * through a weak pointer, queues it and takes it out of the set. The manager itself is looked up
 * once, when the system is made.
 */
#include "Src/Diorel/Infrastructure/AvatoonSystem.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/FriendSystem.h"
#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Avatoon/AvatoonManager.h"
#include "Src/OpenGL/Textures/TextureBase.h"

namespace BV::Diorel::Infrastructure {

namespace {
using Avatoon::AvatoonStatus;
using Avatoon::StickerType;
constexpr std::int32_t SCALE = 1;

// Walks from the scene to the lens context to its delegates and gives null as soon as one of them
// is missing. The reference binds to a temporary pointer, which it keeps alive until the function
// returns.
AvatoonManager* managerOf(Scene* scene) {
    const auto& lens = scene ? servicesOf(scene)->getLensContext() : nullptr;
    return lens && lens->delegates ? lens->delegates->getAvatoonManager() : nullptr;
}

// An answer can come without a texture or with an empty one: 0 by 128 is refused just as a null
// texture is.
bool usable(const AvatoonManager::AvatoonImageInfo& info) {
    return info.texture && info.texture->getWidth() > 0 && info.texture->getHeight() > 0;
}
}  // namespace

// The manager pointer is not owned and not looked up again, so the methods test it for null and a
// manager that appears later goes unnoticed.
AvatoonSystem::AvatoonSystem(Scene* scene) : manager_(managerOf(scene)), scene_(scene) {}

AvatoonSystem::~AvatoonSystem() = default;

// Searches the scene's systems for the first one of the right type. It throws rather than return
// null, so callers use the result without a test; the scene keeps ownership.
FriendSystem* AvatoonSystem::friends() const {
    if (scene_)
        for (const auto& system : servicesOf(scene_)->getSystems())
            if (auto* found = dynamic_cast<FriendSystem*>(system.get()))
                return found;
    throw Exception("AvatoonSystem: no friend system");
}

const std::string& AvatoonSystem::friendAvatarId(int32_t aliasId) const {
    if (aliasId == AvatoonAliasId::DEFAULT_FRIEND) {
        // The method returns a reference, so the empty answer needs a string that outlives the
        // call.
        static const std::string NONE;
        return manager_ ? manager_->getFriendAvatarId() : NONE;
    }
    return friends()->getAvatoonAvatarIdForAliasId(aliasId);
}

void AvatoonSystem::initialize() {
    // Goes first: in a scene without a friend system this throws before the manager is asked for
    // anything.
    friends()->initialize();
    if (manager_)
        manager_->requestAvatoonFromSCN(true);
}

bool AvatoonSystem::isAvatoonAvailable(int32_t aliasId) const {
    if (aliasId == AvatoonAliasId::CURRENT_USER)
        return manager_ && manager_->getAvatoonStatus(StickerType::CurrentUserAvatoon) == AvatoonStatus::Available &&
               !manager_->getAvatoonAvatarId().empty();
    // Resolved before the manager is tested, so an unknown alias throws even without a manager.
    // The status below is one for all friends; only the id tells them apart.
    const std::string& id = friendAvatarId(aliasId);
    return manager_ && manager_->getAvatoonStatus(StickerType::FriendAvatoon) == AvatoonStatus::Available &&
           !id.empty();
}

const std::string& AvatoonSystem::getSelfieId() const {
    static const std::string NONE;
    return manager_ ? manager_->getSelfieStickerId() : NONE;
}

std::shared_ptr<Primitives::Texture> AvatoonSystem::makeTexture(const std::shared_ptr<TextureBase>& texture,
                                                                bool withSourceImage) const {
    const auto& makers = Primitives::assetProviderMakers();
    auto provider = withSourceImage
                        ? Primitives::requireProviderMaker(makers.sequencedEngineTextureProxy,
                                                           "sequenced texture proxy")(scene_, texture)
                        : Primitives::requireProviderMaker(makers.engineTextureProxy, "texture proxy")(scene_, texture);
    return std::make_shared<Primitives::Texture>(scene_, provider);
}

// Reads the texture's size without a null test and builds on the scene, so callers check usable
// and scene_ first.
void AvatoonSystem::handTexture(AvatoonLoadedJSCallback& loaded, const std::shared_ptr<TextureBase>& texture,
                                bool withSourceImage) const {
    loaded(makeTexture(texture, withSourceImage));
    BV_LOG_INFO("avatoon size w %d, h %d \n", texture->getWidth(), texture->getHeight());
}

void AvatoonSystem::loadAvatoon(const std::string& stickerId, int32_t aliasId,
                                const std::shared_ptr<AvatoonLoadedJSCallback>& callback) {
    // Pending before the ids are looked up: an unknown alias throws and leaves it waiting, never called.
    if (manager_ && callback)
        pendingLoaded_.insert(callback);
    const bool own = aliasId == AvatoonAliasId::CURRENT_USER;
    static const std::string NONE;
    // Taken as a copy, because friendAvatarId returns a reference into state owned by the manager
    // or the friend system, which may change while the load is being started.
    const std::string avatarId = own ? (manager_ ? manager_->getAvatoonAvatarId() : NONE) : friendAvatarId(aliasId);
    if (!manager_ || !callback)
        return;
    // The manager's function holds only a weak pointer, so the pending set decides how long the
    // callback lives. An answer that finds the callback gone returns before it touches this
    // system.
    std::weak_ptr<AvatoonLoadedJSCallback> weak = callback;
    manager_->loadAvatoonWithIds(own ? StickerType::CurrentUserAvatoon : StickerType::FriendAvatoon, stickerId,
                                 avatarId, {}, SCALE, [this, weak](const AvatoonManager::AvatoonImageInfo& info) {
                                     auto loaded = weak.lock();
                                     if (!loaded)
                                         return;
                                     if (usable(info) && scene_)
                                         handTexture(*loaded, info.texture, info.image != nullptr);
                                     // The wait ends with the first answer, usable or not. An
                                     // unusable picture is dropped silently, as this request has
                                     // no failure callback.
                                     pendingLoaded_.erase(loaded);
                                 });
}

// Asks for one picture of two people: the user's own avatar id goes first and the alias chooses
// the friend beside it.
void AvatoonSystem::loadDuotoon(const std::string& stickerId, int32_t aliasId,
                                const std::shared_ptr<AvatoonLoadedJSCallback>& callback) {
    if (manager_ && callback)
        pendingLoaded_.insert(callback);
    // Looked up ahead of the null checks, so a wrong alias is reported even when nothing could be
    // loaded.
    const std::string friendId = friendAvatarId(aliasId);
    if (!manager_ || !callback)
        return;
    std::weak_ptr<AvatoonLoadedJSCallback> weak = callback;
    manager_->loadAvatoonWithIds(StickerType::Duotoon, stickerId, manager_->getAvatoonAvatarId(), friendId, SCALE,
                                 [this, weak](const AvatoonManager::AvatoonImageInfo& info) {
                                     auto loaded = weak.lock();
                                     if (!loaded)
                                         return;
                                     if (usable(info) && scene_)
                                         handTexture(*loaded, info.texture, info.image != nullptr);
                                     pendingLoaded_.erase(loaded);
                                 });
}

void AvatoonSystem::loadAvatoonSelfieForUser(const VelmoUser& user,
                                             const std::shared_ptr<AvatoonLoadedJSCallback>& onLoaded,
                                             const std::shared_ptr<AvatoonLoadedFailedJSCallback>& onFailed) {
    // Must come first: the user's avatar record is dereferenced further down without another test.
    if (!user.hasAvatoon()) {
        if (onFailed)
            (*onFailed)(std::string("Avatoon not available for user"));
        return;
    }
    if (!manager_)
        return;
    const auto type = user.isCurrentUser(scene_) ? StickerType::CurrentUserAvatoon : StickerType::FriendAvatoon;
    if (onLoaded)
        pendingLoaded_.insert(onLoaded);
    if (onFailed)
        pendingFailed_.insert(onFailed);
    std::weak_ptr<AvatoonLoadedJSCallback> weakLoaded = onLoaded;
    std::weak_ptr<AvatoonLoadedFailedJSCallback> weakFailed = onFailed;
    // The user's record already shows an avatar, so the manager is told that this kind is
    // available before the load starts. isAvatoonAvailable reads the same status, so its later
    // answers are affected too.
    manager_->setAvatoonStatus(type, AvatoonStatus::Available);
    manager_->requestAvatoonFromSCN(true);
    const auto& info = *user.getAvatoonUserInfo();
    manager_->loadAvatoonWithIds(type, info.selfieId.value_or(""), info.avatarId.value_or(""), {}, SCALE,
                                 [this, weakLoaded, weakFailed](const AvatoonManager::AvatoonImageInfo& image) {
                                     auto loaded = weakLoaded.lock();
                                     auto failed = weakFailed.lock();
                                     // Either callback may be absent, and one that is still alive
                                     // is enough to go on. At most one of the two is called.
                                     if (!loaded && !failed)
                                         return;
                                     if (loaded && usable(image) && scene_)
                                         handTexture(*loaded, image.texture, image.image != nullptr);
                                     else if (failed)
                                         (*failed)(std::string("Avatoon fetch request failed"));
                                     // Both leave their sets after one answer, including the one
                                     // that was not called; otherwise it would stay until the
                                     // system is destroyed.
                                     if (loaded)
                                         pendingLoaded_.erase(loaded);
                                     if (failed)
                                         pendingFailed_.erase(failed);
                                 });
}

bool AvatoonSystem::getRedirectToAvatoonApp() const {
    return manager_ ? manager_->getRedirectToAvatoonAppRequired() : true;
}

void AvatoonSystem::setRedirectToAvatoonApp(bool redirect) {
    if (manager_)
        manager_->setRedirectToAvatoonAppRequired(redirect);
}

void AvatoonSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    binder.beginScope("AvatoonAliasIds", INTERNAL);
    binder.addEnumValue("CurrentUserAvatarId", AvatoonAliasId::CURRENT_USER, INTERNAL);
    binder.addEnumValue("DefaultFriendAvatarId", AvatoonAliasId::DEFAULT_FRIEND, INTERNAL);
    binder.endScope();

    using System = AvatoonSystem;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    // Wraps a script function in the callback type that the load methods share. It captures
    // nothing, so the method bindings below can each take a copy.
    const auto loaded = [](const Function& function) {
        return AvatoonLoadedJSCallback::fromScript(Events::holdScriptFunction(function));
    };
    binder.beginClass<System, ScriptObject>("AvatoonSystem", INTERNAL);
    binder.addExternalMethod(
        "initialize", [](System& s) { s.initialize(); }, INTERNAL);
    binder.addExternalMethod(
        "isAvatoonAvailable", [](System& s, int32_t alias) { return s.isAvatoonAvailable(alias); }, INTERNAL);
    // The lambda's deduced return type drops the reference, so the script receives its own copy of
    // the string.
    binder.addExternalMethod(
        "getSelfieId", [](System& s) { return s.getSelfieId(); }, INTERNAL);
    binder.addExternalMethod(
        "loadAvatoon",
        [loaded](System& s, std::string sticker, int32_t alias, Function onLoaded) {
            s.loadAvatoon(sticker, alias, loaded(onLoaded));
        },
        INTERNAL);
    binder.addExternalMethod(
        "loadDuotoon",
        [loaded](System& s, std::string sticker, int32_t alias, Function onLoaded) {
            s.loadDuotoon(sticker, alias, loaded(onLoaded));
        },
        INTERNAL);
    binder.addExternalMethod(
        "loadAvatoonSelfieForUser",
        [loaded](System& s, std::shared_ptr<VelmoUser> user, Function onLoaded, Function onFailed) {
            // The native method takes a reference, so null has to be stopped here. The 0 is the
            // position of the user among the script's arguments, counted from zero.
            if (!user)  // the binder's own refusal of a missing reference
                dukglue::detail::throwArgumentError("Argument %d: Value was null (native function expects reference)",
                                                    0);
            s.loadAvatoonSelfieForUser(*user, loaded(onLoaded),
                                       AvatoonLoadedFailedJSCallback::fromScript(Events::holdScriptFunction(onFailed)));
        },
        INTERNAL);
    binder.addProperty(
        "redirectToAvatoonApp", [](System& s) { return s.getRedirectToAvatoonApp(); },
        [](System& s, bool redirect) { s.setRedirectToAvatoonApp(redirect); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure

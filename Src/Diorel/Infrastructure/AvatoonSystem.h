#pragma once
// The lens scripts' avatar stickers: whether the user's or a friend's avatar is there,
// and stickers of the user, of a friend, of both (Duotoon) or a user's selfie, loaded
// through the lens's avatar manager and handed to the script as textures at the scene's
// next callback run. The host delivers the pictures; without its avatar delegate (the
// desktop) no load is ever answered.

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV {
class AvatoonManager;
class TextureBase;
}  // namespace BV
namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Infrastructure {

class FriendSystem;
class VelmoUser;

namespace AvatoonAliasId {
constexpr int32_t CURRENT_USER = 0;
constexpr int32_t DEFAULT_FRIEND = -1;
}  // namespace AvatoonAliasId

class AvatoonSystem final : public ScriptObject, public ISceneSystem {
public:
    using AvatoonLoadedJSCallback =
        Events::JSStateCallback<Events::EmptyArgNames, void, std::shared_ptr<Primitives::Texture>>;
    using AvatoonLoadedFailedJSCallback = Events::JSStateCallback<Events::EmptyArgNames, void, std::string>;

    explicit AvatoonSystem(Scene* scene);
    ~AvatoonSystem() override;
    std::string_view systemName() const override { return "AvatoonSystem"; }
    bool isOfType(std::string_view name) const override { return name == "AvatoonSystem" || name == "ScriptObject"; }
    bool shouldUseWeakPtr() const override { return false; }

    // Asks the host for the chat's friends and marks that the lens needs avatars.
    void initialize();
    // Alias 0 the user, -1 the default friend, 1..n the friend system's friends; an unknown
    // alias throws the friend system's error.
    bool isAvatoonAvailable(int32_t aliasId) const;
    const std::string& getSelfieId() const;
    // The callback is kept until the manager answers; a load it refuses, or the host never
    // answers, keeps it until the system goes.
    void loadAvatoon(const std::string& stickerId, int32_t aliasId,
                     const std::shared_ptr<AvatoonLoadedJSCallback>& callback);
    void loadDuotoon(const std::string& stickerId, int32_t aliasId,
                     const std::shared_ptr<AvatoonLoadedJSCallback>& callback);
    // A user without an avatar fails at once with "Avatoon not available for user"; an
    // answer without a usable texture with "Avatoon fetch request failed".
    void loadAvatoonSelfieForUser(const VelmoUser& user, const std::shared_ptr<AvatoonLoadedJSCallback>& onLoaded,
                                  const std::shared_ptr<AvatoonLoadedFailedJSCallback>& onFailed);
    bool getRedirectToAvatoonApp() const;
    void setRedirectToAvatoonApp(bool redirect);

    static void bindScript(Scripting::Binder& binder);

private:
    FriendSystem* friends() const;
    const std::string& friendAvatarId(int32_t aliasId) const;
    // A proxy over the image's texture; one that comes with its source image is recorded
    // frame by frame.
    std::shared_ptr<Primitives::Texture> makeTexture(const std::shared_ptr<TextureBase>& texture,
                                                     bool withSourceImage) const;
    // Queues the script's callback with the image's texture, then logs its size.
    void handTexture(AvatoonLoadedJSCallback& loaded, const std::shared_ptr<TextureBase>& texture,
                     bool withSourceImage) const;

    template <typename T>
    using OwnerSet = std::set<std::shared_ptr<T>, std::owner_less<std::shared_ptr<T>>>;

    AvatoonManager* manager_;
    Scene* scene_;
    OwnerSet<AvatoonLoadedJSCallback> pendingLoaded_;
    OwnerSet<AvatoonLoadedFailedJSCallback> pendingFailed_;
};

}  // namespace BV::Diorel::Infrastructure

// The script class "AvatoonTextureProvider" and the enum "AvatoonStickerType".

#include "Src/Diorel/Infrastructure/VelmoUser.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/AvatoonTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/GlueError.h"

namespace BV::Diorel::Resources {

// The property setters go through the C++ setters, so a script assignment gets the same alias
// checks and the same new request as a native call.
void AvatoonTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = AvatoonTextureProvider;
    // The enum scope is closed before the class is opened, which keeps its values out of the
    // class.
    binder.beginScope("AvatoonStickerType", INTERNAL);
    binder.addEnumValue("Avatoon", static_cast<std::int32_t>(StickerType::Avatoon), INTERNAL);
    binder.addEnumValue("Duotoon", static_cast<std::int32_t>(StickerType::Duotoon), INTERNAL);
    binder.endScope();
    binder.beginClass<Self, TextureProvider>("AvatoonTextureProvider", INTERNAL);
    binder.addProperty(
        "stickerId", [](Self& self) { return self.getStickerId(); },
        [](Self& self, std::string id) { self.setStickerId(id); }, INTERNAL);
    binder.addProperty(
        "userAliasId", [](Self& self) { return self.getUserAliasId(); },
        [](Self& self, std::int32_t alias) { self.setUserAliasId(alias); }, INTERNAL);
    binder.addProperty(
        "friendAliasId", [](Self& self) { return self.getFriendAliasId(); },
        [](Self& self, std::int32_t alias) { self.setFriendAliasId(alias); }, INTERNAL);
    binder.addProperty(
        "defaultTexture", [](Self& self) { return self.getDefaultTexture(); },
        [](Self& self, std::shared_ptr<Primitives::Texture> texture) { self.setDefaultTexture(std::move(texture)); },
        INTERNAL);
    // The getter returns a plain number while the setter takes the enum; the number equals the
    // registered enum value, for example 1 for Duotoon.
    binder.addProperty(
        "stickerType", [](Self& self) { return static_cast<std::int32_t>(self.getStickerType()); },
        [](Self& self, StickerType type) { self.setStickerType(type); }, INTERNAL);
    // The user comes as a shared_ptr, so null can reach this lambda and has to be stopped before
    // the dereference below. setUser() builds its own VelmoUser, so the pointer is not kept after
    // the call.
    binder.addExternalMethod(
        "setUser",
        [](Self& self, std::shared_ptr<Infrastructure::VelmoUser> user) {
            if (!user)
                dukglue::detail::throwArgumentError("Argument %d: Value was null (native function expects reference)",
                                                    0);
            self.setUser(*user);
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources

#pragma once
// The picture of an avatar sticker: of the lens user, of a friend, or of both. The provider
// draws nothing; it asks the lens's avatar manager for the sticker every frame until the
// host's image arrives and then shows it. Until then loading consumers get the lens's
// default texture (or the checkerboard). Without a host avatar delegate (the desktop) no
// sticker ever arrives.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV {
class AvatoonManager;
class TextureBase;
}  // namespace BV
namespace BV::Diorel::Infrastructure {
class VelmoUser;
}
namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Resources {

class AvatoonTextureProvider final : public TextureProvider, public Infrastructure::IUseSceneEvents {
public:
    static constexpr std::string_view typeNameString = "Provider.AvatoonTextureProvider";
    static int32_t getVisibility() { return 25; }
    enum class StickerType : std::int32_t { Avatoon = 0, Duotoon = 1 };

    explicit AvatoonTextureProvider(Scene* scene);
    AvatoonTextureProvider(Scene* scene, std::string stickerId, std::int32_t userAliasId,
                           std::int32_t friendAliasId = -2);
    ~AvatoonTextureProvider() override;

    const std::string& getStickerId() const { return stickerId_; }
    void setStickerId(const std::string& id);
    std::int32_t getUserAliasId() const { return userAliasId_; }
    // Anything but 0 and -1 needs the friend alias -1: "invalid user alias".
    void setUserAliasId(std::int32_t alias);
    std::int32_t getFriendAliasId() const { return friendAliasId_; }
    // With a user alias other than 0 and -1 only -1 is accepted: "invalid friend alias".
    void setFriendAliasId(std::int32_t alias);
    StickerType getStickerType() const { return stickerType_; }
    void setStickerType(StickerType type);
    const std::shared_ptr<Primitives::Texture>& getDefaultTexture() const { return defaultTexture_; }
    // Shown on the next load while no sticker has arrived.
    void setDefaultTexture(std::shared_ptr<Primitives::Texture> texture) { defaultTexture_ = std::move(texture); }
    // A copy of the user decides the avatar (and, with no sticker id, the sticker).
    void setUser(const Infrastructure::VelmoUser& user);
    bool isAvatarAvailable() const { return avatarAvailable_; }

    // Loaded while the sticker for the present settings is there: after a setter the old
    // sticker stays current but consumers get no texture until its replacement arrives.
    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override { return current_.get(); }
    void load(LoadHint hint) override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }
    // Works out the avatar and asks for the sticker until it has arrived.
    void update() override;

    // The enum "AvatoonStickerType" and the class "AvatoonTextureProvider".
    static void bindScript(Scripting::Binder& binder);

private:
    AvatoonManager* manager() const;
    void adoptUser(AvatoonManager& manager);
    void request(AvatoonManager& manager);
    void takeSticker(const std::shared_ptr<TextureBase>& sticker);
    bool showsPlaceholder() const;

    std::string stickerId_;
    std::int32_t userAliasId_;
    std::int32_t friendAliasId_;
    StickerType stickerType_ = StickerType::Avatoon;
    std::unique_ptr<Infrastructure::VelmoUser> user_;
    std::shared_ptr<Graphics::INativeTexture> current_;
    std::shared_ptr<Primitives::Texture> defaultTexture_;
    bool avatarAvailable_ = false;
    bool stickerLoaded_ = false;
    // Answers hold it weakly: one that comes after the provider has gone finds it expired.
    std::shared_ptr<char> lifetime_;
    Infrastructure::SceneEntity registration_;
};

}  // namespace BV::Diorel::Resources

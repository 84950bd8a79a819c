#pragma once
// The texture asset that scenes, passes, visuals, components and scripts share. It holds
// no pixels: a shared texture provider answers for size, format and content. On top of
// the provider it makes GPU copies of the frame, saves frames to image files (at once or
// in the background, reporting to script callbacks) and image markers made from a frame.

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/SceneFrameEntities.h"
#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Common/IO/FileInfo.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Graphics/IGraphicsTexture.h"

namespace BV {
class TextureBase;
class ImageObjC;
}  // namespace BV
namespace BV::Diorel::Resources {
class TextureProvider;
}
namespace BV::Diorel::Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace BV::Diorel::Events

namespace BV::Diorel::Primitives {

class MarkerAsset;

class Texture : public Asset, public Rendering::IGraphicsTexture, private Infrastructure::IUseSceneEvents {
public:
    static constexpr std::string_view typeNameString = "Asset.Texture";
    static int32_t getVisibility() { return 100; }

    // What a background save hands back: the written file, or not saved.
    struct FrameSaveResult {
        bool saved = false;
        std::string path;
    };
    // Script callbacks of a background save: success takes the new texture, failure nothing.
    using OnSucceedCallback = Events::JSStateCallback<Events::EmptyArgNames, void, std::shared_ptr<Texture>>;
    using OnFailedCallback = Events::JSStateCallback<Events::EmptyArgNames, void>;
    using SuccessCallback = std::shared_ptr<OnSucceedCallback>;
    using FailureCallback = std::shared_ptr<OnFailedCallback>;

    // Made by the factory: the provider is read from the scene file.
    Texture(Scene* scene, const BV::uid& id);
    explicit Texture(Scene* scene);
    // An empty provider throws "Can't set empty provider".
    Texture(Scene* scene, std::shared_ptr<Resources::TextureProvider> provider);
    // A file texture of the lens (or of another location), never downscaled.
    Texture(Scene* scene, const std::string& path, int32_t location);
    // A proxy over an engine or back-end texture.
    Texture(Scene* scene, std::shared_ptr<TextureBase> texture);
    Texture(Scene* scene, std::shared_ptr<Graphics::INativeTexture> texture);
    ~Texture() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == "Asset" || name == "ScriptObject" || name == typeNameString || name == "SerializableWithUID";
    }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // A new texture of the same scene; an animated provider is cloned, any other shared.
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }
    // The asset's text, then ", width: W, height: H".
    std::string toString() const override;

    // What the graphics service reads and copies: the provider's native texture once loaded.
    Source acquireForGraphics(Rendering::IRenderer* renderer) override;

    const std::shared_ptr<Resources::TextureProvider>& getRefProvider() const { return provider_; }
    const std::shared_ptr<Resources::TextureProvider>& getProvider() const { return provider_; }
    // An empty provider throws "Can't set empty provider" and keeps the current one.
    void setRefProvider(std::shared_ptr<Resources::TextureProvider> provider);
    uint32_t getWidth() const;
    uint32_t getHeight() const;
    // "No provider" without one.
    Graphics::INativeTexture::Format getColorspace() const;
    // Releases the provider's resource ("destroy" of scripts); "No provider" without one.
    void destroy();

    // A GPU copy of what the texture shows now.
    std::shared_ptr<Texture> copyFrame();
    // The frame read back and written as a JPEG into the user-data cache; the returned
    // texture's provider removes the file when it goes.
    std::shared_ptr<Texture> copyFrameToFile() {
        return copyFrameToFileWithQuality(CompressionQuality::QualityLevel::LowQuality);
    }
    std::shared_ptr<Texture> copyFrameToFileWithQuality(CompressionQuality::QualityLevel level);
    // Background saves: read back over the next frames, encoded on a worker, reported to
    // the callbacks through the scene's event queue.
    void copyFrameToFileAsync(SuccessCallback onSuccess, FailureCallback onFailure) {
        copyFrameToFileWithQualityAsync(std::move(onSuccess), std::move(onFailure),
                                        CompressionQuality::QualityLevel::LowQuality, false);
    }
    void copyFrameToFileWithQualityAsync(SuccessCallback onSuccess, FailureCallback onFailure,
                                         CompressionQuality::QualityLevel level, bool includeAlpha);
    // Reports the saves whose encoding has ended, each waited for at most `timeout` seconds.
    void processPendingFutures(float timeout);
    std::size_t pendingSaveCount() const { return pendingSaves_.size(); }
    // An image marker made from the frame: a folder in the cache holding the frame and
    // its "info.json".
    std::shared_ptr<MarkerAsset> createMarkerAsset();

    // "Texture" with its members, "CompressionQuality" and "Colorspace".
    static void bindScript(Scripting::Binder& binder);

    // Scene events while background saves are pending.
    void update() override { processPendingFutures(0.0f); }
    void turnOff() override;

private:
    // Shared by a pending save and its encoding job; a save given up removes its file.
    struct SaveState;
    struct PendingFrameSave {
        SuccessCallback onSuccess;
        FailureCallback onFailure;
        std::shared_ptr<SaveState> state;
    };
    Resources::TextureProvider& requireProvider() const;
    void onReadBack(std::shared_ptr<BV::ImageObjC> image, CompressionQuality::QualityLevel level, bool includeAlpha,
                    SuccessCallback onSuccess, FailureCallback onFailure);
    // A texture over a saved file that it removes when its provider goes.
    std::shared_ptr<Texture> textureOwningFile(const std::string& path);
    static void abandon(PendingFrameSave& save);

    std::shared_ptr<Resources::TextureProvider> provider_;
    Infrastructure::SceneEntity registration_;
    std::list<PendingFrameSave> pendingSaves_;
};

}  // namespace BV::Diorel::Primitives

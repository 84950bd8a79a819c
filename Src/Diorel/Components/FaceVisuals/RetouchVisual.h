#pragma once
// Retouches one tracked face: a screen-space mesh over the face's landmarks drawn with a
// pass that smooths the skin, whitens the eyes and teeth and sharpens the eyes, each effect
// compiled in by a flag. Teeth are whitened as far as the mouth is open, in the frame's
// copy of the pass. In auto mode a downloaded retouch prefab, instantiated under the
// component's object, does the work instead.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Common/PooledString.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"
#include "Src/Diorel/Primitives/IDoesLoading.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Primitives {
class Asset;
class Material;
class Parameter;
class Pass;
class Prefab;
class Texture;
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Rendering {
class FlatContent;
}

namespace BV::Diorel::Resources {
class LandmarksRenderObjectProvider;
}

namespace BV::Diorel::Components {

enum RetouchFlags : std::int32_t {
    RetouchNone = 1,
    SoftSkin = 2,
    EyeWhitening = 4,
    EyeSharpen = 8,
    TeethWhitening = 16,
};

namespace RetouchConstants {
constexpr std::string_view DEFAULT_PREFAB_ASSET_ID = "VISTREL_DEFAULT_RETOUCH_ASSET";
constexpr std::string_view DEFAULT_LEGACY_PREFAB_ASSET_ID = "18112347238";
constexpr RetouchFlags ALL_EFFECTS = static_cast<RetouchFlags>(SoftSkin | EyeWhitening | EyeSharpen | TeethWhitening);
// Up to this core version a lens draws only with both its textures.
constexpr std::int32_t TEXTURES_REQUIRED_UP_TO = 74;
constexpr std::int32_t RADIUS_DEPRECATED_FROM = 82;
}  // namespace RetouchConstants

class RetouchVisual final : public MaterialMeshVisual,
                            public Infrastructure::IUseTracking,
                            public Infrastructure::IDoesLoading {
public:
    static constexpr std::string_view typeNameString = "Component.RetouchVisual";
    static int32_t getVisibility() { return 100; }
    enum class DownloadState : std::int32_t { None = 0, Requested = 1, Finished = 2 };

    RetouchVisual();
    explicit RetouchVisual(const BV::uid& id);
    ~RetouchVisual() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Needs no multisample antialiasing.
    bool getFlatFlag0() const override { return false; }
    std::string toString() const override;

    void onAwake() override;
    void onStart() override;
    void onUpdate() override;
    void onEnabled() override;
    void onDisabled() override;
    void onUpdateBeforeFrameRender() override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Loaded; }
    void load(Resources::LoadHint) override {}

    // False while a retouch prefab works instead, while the face is absent, and for old
    // lenses without both textures.
    bool isActive() const;
    // The same with the faces a frame's copy holds (the tracked ones, or a warm-up
    // frame's stand-in).
    bool isActiveWith(std::size_t faceCount) const;
    // The face mesh from the frame's landmarks and, with teeth whitening, in the frame's copy
    // of the pass the intensity weighted by the mouth opening.
    void updateTrackingDataForRender(Rendering::FlatContent& content);

    // 0 to 127, else "Face index is out of range".
    void setFaceIndex(std::int32_t index);
    std::int32_t getFaceIndex() const;
    // The intensities and the radius are stored as given, whatever their value.
    void setSoftSkinIntensity(float value);
    float getSoftSkinIntensity() const { return softSkinIntensity_; }
    void setTeethWhiteningIntensity(float value);
    float getTeethWhiteningIntensity() const { return teethWhiteningIntensity_; }
    void setEyeWhiteningIntensity(float value);
    float getEyeWhiteningIntensity() const { return eyeWhiteningIntensity_; }
    void setSharpenEyeIntensity(float value);
    float getSharpenEyeIntensity() const { return sharpenEyeIntensity_; }
    void setSoftSkinRadius(float value);
    float getSoftSkinRadius() const;
    void setShaderFlags(RetouchFlags flags);
    RetouchFlags getShaderFlags() const { return shaderFlags_; }
    void setMaskTexture(const std::shared_ptr<Primitives::Texture>& texture);
    const std::shared_ptr<Primitives::Texture>& getMaskTexture() const { return maskTexture_; }
    void setLookupTexture(const std::shared_ptr<Primitives::Texture>& texture);
    const std::shared_ptr<Primitives::Texture>& getLookupTexture() const { return lookupTexture_; }
    void setAutoModeEnabled(bool value);
    bool getAutoModeEnabled() const { return autoMode_; }
    void setPrefabAssetId(const std::string& id) { prefabAssetId_ = id; }
    const std::string& getPrefabAssetId() const { return prefabAssetId_; }
    void setPrefabAssetType(RemoteAssetsDelegate::AssetType type) { prefabAssetType_ = type; }
    RemoteAssetsDelegate::AssetType getPrefabAssetType() const { return prefabAssetType_; }
    bool hasAutoRetouchInstantiated() const { return !autoRetouchObject_.expired(); }
    DownloadState getDownloadState() const { return downloadState_; }

    void initProvider();
    const std::shared_ptr<Resources::LandmarksRenderObjectProvider>& getProvider() const { return provider_; }
    // The first pass of the first material; a generated material with the engine's retouch
    // pass when the visual has none. "N\A" when no pass can be made.
    Primitives::Pass* getOrCreatePass();
    // Depth off, the four intensities, both textures and the defines.
    void setParameters(Primitives::Pass* pass);
    void updateShaderDefines(Primitives::Pass* pass) const;

    static void bindScript(Scripting::Binder& binder);

private:
    void writeIntensity(std::int32_t flag, const PooledString& name, float value);
    void bindTextures(Primitives::Pass* pass) const;
    void downloadAutoModeAssetsIfNeeded();
    void instantiateDownloadedAsset();
    void instantiatePrefab(const std::shared_ptr<Primitives::Prefab>& prefab);
    void updateAutoRetouchVisibility();
    std::int32_t coreVersion() const;

    std::string prefabAssetId_{RetouchConstants::DEFAULT_PREFAB_ASSET_ID};
    RemoteAssetsDelegate::AssetType prefabAssetType_ = RemoteAssetsDelegate::AssetType::DeviceDependent;
    std::weak_ptr<SceneObject> autoRetouchObject_;
    std::shared_ptr<Primitives::Asset> downloadedAsset_;
    bool autoMode_ = false;
    bool started_ = false;
    float softSkinIntensity_ = 0.9f;
    float teethWhiteningIntensity_ = 0.9f;
    float eyeWhiteningIntensity_ = 0.9f;
    float sharpenEyeIntensity_ = 0.9f;
    float softSkinRadius_ = 0.1f;
    RetouchFlags shaderFlags_ = RetouchConstants::ALL_EFFECTS;
    std::shared_ptr<Resources::LandmarksRenderObjectProvider> provider_;
    std::shared_ptr<Primitives::Material> material_;
    std::shared_ptr<Primitives::Texture> maskTexture_;
    std::shared_ptr<Primitives::Texture> lookupTexture_;
    DownloadState downloadState_ = DownloadState::None;
    // The parameters of this frame's copy of the pass, so frame values never reach the material.
    std::map<PooledString, std::shared_ptr<Primitives::Parameter>, PooledString::PtrComparator> frameParameters_;
};

}  // namespace BV::Diorel::Components

#pragma once
// The live camera picture. Owns no texture: every query reads the scene's current camera
// texture, which the scene host replaces once per frame before the scene updates. While
// a lens draws it, it asks the trackers for the camera texture.

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Resources {

class CameraTextureProvider : public TextureProvider, public Infrastructure::IUseTracking {
public:
    static constexpr const char* typeNameString = "Provider.CameraTextureProvider";
    static int32_t getVisibility() { return 100; }
    // The tracking requirement bit of the camera texture.
    static constexpr uint32_t TRACKING_REQUIREMENT = 2;
    // Lenses exported before this core version never ask the trackers for the texture.
    static constexpr int32_t FIRST_TRACKING_CORE_VERSION = 128;

    // With `tracking`, a lens of a recent enough core version registers the provider with
    // the scene's tracking system.
    CameraTextureProvider(Scene* scene, bool tracking);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    // Nothing of the scene file is kept.
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    // Loaded while the scene has a camera picture, else Idle.
    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override;
    const glm::mat3& getTransform() override;
    void visit(IResourceProviderVisitor* visitor) override;
    int32_t getReplayResourceKind() const override { return 13; }

    // While in use (the tracking system tests that): the camera texture bit and flag.
    uint32_t getTrackingRequirement() const override { return TRACKING_REQUIREMENT; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;

protected:
    // The size and format of the current picture, re-read on every query.
    void initInternal() override;

private:
    Graphics::INativeTexture* currentTexture() const;
};

}  // namespace BV::Diorel::Resources

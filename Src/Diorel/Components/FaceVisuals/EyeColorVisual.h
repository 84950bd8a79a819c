#pragma once
// Recolours the irises of one tracked face: a screen-space mesh over the irises, built by
// the colour eye provider from the face's eye landmarks, drawn with the visual's
// materials. The settings live in the provider; the component asks tracking for eye
// landmarks of enough faces.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Resources {
class ColorEyeRenderObjectProvider;
}

namespace BV::Diorel::Components {

class EyeColorVisual final : public MaterialMeshVisual, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.EyeColorVisual";
    static int32_t getVisibility() { return 100; }

    EyeColorVisual();
    explicit EyeColorVisual(const BV::uid& id);
    ~EyeColorVisual() override;

    // The "landmarks" section holds the provider's settings; a face index outside 0 to 127
    // is refused ("Face index is out of range").
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Needs no multisample antialiasing.
    bool getFlatFlag0() const override { return false; }
    std::string toString() const override;

    void onAwake() override;
    void onStart() override {}
    void onUpdate() override {}
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;

    void initProvider();
    Resources::ColorEyeRenderObjectProvider* getProvider() const { return provider_.get(); }
    // 0 to 127, else "Face index is out of range".
    void setFaceIndex(int index);
    int getFaceIndex() const;
    void setRotationEnabled(bool value);
    bool isRotationEnabled() const;

    static void bindScript(Scripting::Binder& binder);

private:
    Resources::ColorEyeRenderObjectProvider& provider();
    const Resources::ColorEyeRenderObjectProvider& provider() const;

    std::shared_ptr<Resources::ColorEyeRenderObjectProvider> provider_;
};

}  // namespace BV::Diorel::Components

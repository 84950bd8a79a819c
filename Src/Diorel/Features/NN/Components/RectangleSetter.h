#pragma once
// Lays its object's screen transform over the window of a crop texture (turned by the
// crop's rotation) every frame, and switches the object off while the crop is not valid,
// for example while a face crop has no face.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Features::NN::Components {

class RectangleSetter : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.RectangleSetter";
    static int32_t getVisibility() { return 100; }

    RectangleSetter();
    explicit RectangleSetter(const BV::uid& id);
    ~RectangleSetter() override;

    const std::shared_ptr<Diorel::Primitives::Texture>& getTexture() const { return cropTexture_; }
    void setTexture(const std::shared_ptr<Diorel::Primitives::Texture>& texture) { cropTexture_ = texture; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    uint32_t getTrackingRequirement() const override { return 0; }
    // Shows the object only while the crop is valid.
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;
    // Lays out the screen transform over the crop.
    void onUpdate() override;
    void onEnabled() override {}
    void onAwake() override;

    // "RectangleSetter" with its "cropTexture".
    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Diorel::Primitives::Texture> cropTexture_;
};

}  // namespace BV::Diorel::Features::NN::Components

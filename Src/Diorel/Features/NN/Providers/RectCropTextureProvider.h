#pragma once
// A crop whose window is set from outside: a script (or the object-tracking crop) hands it
// a Rect and a rotation. The Rect is shared, not copied: changing it later moves the crop.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"

namespace BV::Diorel::Features::NN::Providers {

class RectCropTextureProvider : public CropTextureProvider {
public:
    static constexpr std::string_view typeNameString = "Provider.RectCropTextureProvider";
    static int32_t getVisibility() { return 100; }

    explicit RectCropTextureProvider(Scene* scene);
    ~RectCropTextureProvider() override;

    // Throws "Can't set null rectangle" for an empty one; the previous rect stays.
    void setCropRect(const std::shared_ptr<Rect>& rect);
    const std::shared_ptr<Rect>& getCropRect() const { return getCropInfo().cropRect; }
    void setRotation(float radians) { getCropInfo().rotation = radians; }
    float getRotation() const { return getCropInfo().rotation; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(Resources::IResourceProviderVisitor* visitor) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || CropTextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }

    // "RectCropTextureProvider" with "cropRect" and "rotation".
    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Features::NN::Providers

/*
 * Lets outside code choose the crop window, by direct calls, from a script or from a file, and
 * stores it in the crop info of the base class. The Rect pointer there is set in the constructor
 * and setCropRect refuses null, which is why read and write use it unchecked.
 */
#include "Src/Diorel/Features/NN/Providers/RectCropTextureProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Features::NN::Providers {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key ANGLE("angle");
constexpr Serialization::Key RECT("rect");
}  // namespace Keys
}  // namespace

RectCropTextureProvider::RectCropTextureProvider(Scene* scene) : CropTextureProvider(scene) {
    // A rect of its own, so that no one else's default is shared.
    getCropInfo().cropRect = std::make_shared<Rect>(-1.0f, -1.0f, 1.0f, 1.0f);
}

RectCropTextureProvider::~RectCropTextureProvider() = default;

void RectCropTextureProvider::setCropRect(const std::shared_ptr<Rect>& rect) {
    // Checked before the assignment, so a failed call changes nothing.
    if (!rect)
        throw Exception("Can't set null rectangle");
    getCropInfo().cropRect = rect;
}

void RectCropTextureProvider::read(Serialization::IDeserializationContext* context) {
    // The base class reads its part first; the angle and the window are then set on top of it.
    CropTextureProvider::read(context);
    getCropInfo().rotation = context->readFloat(Keys::ANGLE);
    context->begin(Keys::RECT);
    // Fills the existing Rect in place, so everyone who shares it sees the loaded window.
    getCropInfo().cropRect->read(context);
    context->end();
}

void RectCropTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    CropTextureProvider::write(context);
    context->writeFloat(Keys::ANGLE, getCropInfo().rotation);
    // The Rect is nested under its own key, and each begin needs its end, as in read.
    context->begin(Keys::RECT);
    getCropInfo().cropRect->write(context);
    context->end();
}

void RectCropTextureProvider::visit(Resources::IResourceProviderVisitor* visitor) { visitor->visit(this); }

void RectCropTextureProvider::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<RectCropTextureProvider, CropTextureProvider>("RectCropTextureProvider", PUBLIC);
    binder.addProperty(
        "cropRect", [](RectCropTextureProvider& self) { return self.getCropRect(); },
        [](RectCropTextureProvider& self, std::shared_ptr<Rect> rect) { self.setCropRect(rect); }, PUBLIC);
    // The angle is in radians and is stored as given, without wrapping or a range check.
    binder.addProperty(
        "rotation", [](RectCropTextureProvider& self) { return self.getRotation(); },
        [](RectCropTextureProvider& self, float radians) { self.setRotation(radians); }, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Features::NN::Providers

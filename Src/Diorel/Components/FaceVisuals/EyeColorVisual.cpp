/*
 * Keeps the component as a thin shell around a provider object that holds the settings and is also
 * handed to the render mesh, so a setting changed here is seen by the mesh source itself. The
 * provider is made on first need, whether by reading, waking, copying or a plain getter. Reading
 * fills it, the setters change it, and the tracking request is derived from its face index. Waking
 * must not replace a provider that reading has already filled.
 */
#include "Src/Diorel/Components/FaceVisuals/EyeColorVisual.h"

#include <algorithm>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Resources/ColorEyeRenderObjectProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key LANDMARKS("landmarks");
constexpr Serialization::Key FACE_INDEX("faceIndex");
}  // namespace Keys

constexpr std::uint32_t FACE_TRACKING = 1;
constexpr int MAX_FACE_INDEX = 127;
constexpr std::uint8_t BOTH_EYES = 3;  // the provider's first and second eye bits
constexpr std::uint8_t ROTATION = 4;

void checkFaceIndex(std::int64_t index) {
    if (index < 0 || index > MAX_FACE_INDEX)
        throw Exception("Face index is out of range");
}
}  // namespace

EyeColorVisual::EyeColorVisual() : MaterialMeshVisual(Rendering::VisualHandlerType::EyeColorVisual) {}

EyeColorVisual::EyeColorVisual(const BV::uid& id)
    : MaterialMeshVisual(id, Rendering::VisualHandlerType::EyeColorVisual) {}

EyeColorVisual::~EyeColorVisual() = default;

// Makes a new provider on every call and points the render mesh at it, dropping any earlier
// settings. Callers that may already have a provider test provider_ first.
void EyeColorVisual::initProvider() {
    provider_ = std::make_shared<Resources::ColorEyeRenderObjectProvider>(getScene());
    setRenderMesh(std::make_shared<Primitives::RenderMesh>(nullptr, provider_));
}

Resources::ColorEyeRenderObjectProvider& EyeColorVisual::provider() {
    if (!provider_)
        initProvider();
    return *provider_;
}

// Goes through the non-const version, so a const getter such as getFaceIndex can create the
// provider and set the render mesh.
const Resources::ColorEyeRenderObjectProvider& EyeColorVisual::provider() const {
    return const_cast<EyeColorVisual*>(this)->provider();
}

bool EyeColorVisual::isOfType(std::string_view name) const {
    return name == typeNameString || MaterialMeshVisual::isOfType(name);
}

void EyeColorVisual::read(Serialization::IDeserializationContext* context) {
    MaterialMeshVisual::read(context);
    if (!provider_)
        initProvider();
    context->begin(Keys::LANDMARKS);
    // The provider keeps 16 bits: a wider value would wrap onto another face.
    checkFaceIndex(context->readInt32(Keys::FACE_INDEX, 0));
    provider_->read(context);
    context->end();
}

void EyeColorVisual::write(Serialization::ISerializationContext* context) {
    MaterialMeshVisual::write(context);
    context->begin(Keys::LANDMARKS);
    provider().write(context);
    context->end();
}

Component* EyeColorVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new EyeColorVisual(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    // The copy gets a provider of its own, so later changes to one component do not show in the
    // other.
    copy->initProvider();
    const auto& from = provider().settings();
    auto& to = copy->provider_->settings();
    to.faceIndex = from.faceIndex;
    // Through the eye index: a selection of neither eye becomes both.
    const std::uint8_t eyes = from.flags & BOTH_EYES;
    // Replaces the two eye bits and keeps the copy's other bits. With source flags 5, eyes is 1
    // and the copy gets just the first eye bit; with source flags 4, eyes is 0 and the copy gets
    // 3.
    to.flags = static_cast<std::uint8_t>((to.flags & ~BOTH_EYES) | (eyes == 0 ? BOTH_EYES : eyes));
    // The rotation bit was masked out of eyes above, so it has to be carried over separately.
    copy->provider_->setRotationEnabled(isRotationEnabled());
    return copy;
}

std::string EyeColorVisual::toString() const {
    return Component::toString() + ", faceIndex: " + std::to_string(getFaceIndex()) +
           ", rotationEnabled: " + (isRotationEnabled() ? "true" : "false");
}

void EyeColorVisual::onAwake() {
    setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
    BaseMeshVisual::onAwake();
    if (Scene* scene = getScene()) {
        init(scene);
        if (auto* entity = getSceneEntity())
            entity->registerInScene<EyeColorVisual>(scene, this);
    }
    // After read the provider exists with its settings; making another here would lose them.
    if (!provider_)
        initProvider();
}

uint32_t EyeColorVisual::getTrackingRequirement() const { return FACE_TRACKING; }

void EyeColorVisual::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& face = parameters.faceParameters;
    face.requirementMask |= Tracking::Face::Parameters::Requirement::EYE_LANDMARKS;
    // Faces count from 0, so index 2 asks for 3 faces. The maximum keeps a larger number already
    // requested in the same parameters, and the mask is OR-ed for the same reason.
    face.numberOfFaces = std::max<std::uint64_t>(face.numberOfFaces, std::uint64_t(getFaceIndex()) + 1);
}

void EyeColorVisual::setFaceIndex(int index) {
    // Checked at full int width, before the cast to 16 bits could turn a large index into a valid
    // one.
    checkFaceIndex(index);
    provider().setFaceIndex(static_cast<std::int16_t>(index));
}

int EyeColorVisual::getFaceIndex() const { return provider().settings().faceIndex; }
void EyeColorVisual::setRotationEnabled(bool value) { provider().setRotationEnabled(value); }
bool EyeColorVisual::isRotationEnabled() const { return (provider().settings().flags & ROTATION) != 0; }

void EyeColorVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using V = EyeColorVisual;
    binder.beginClass<EyeColorVisual, MaterialMeshVisual>("EyeColorVisual", PUBLIC);
    binder.addProperty("faceIndex", &V::getFaceIndex, &V::setFaceIndex, PUBLIC);
    binder.addProperty("rotationEnabled", &V::isRotationEnabled, &V::setRotationEnabled, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components

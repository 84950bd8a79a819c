/*
 * Moves four rendering strategies of a scene's configuration between their enum members and a
 * serialization context, using one text table per enum. Reading turns a table into name-to-integer
 * form and casts the integer back to the enum, while writing hands the typed table straight to the
 * context. Both directions share the same keys and tables, so a renamed entry changes what is read
 * and what is written together. The reset puts the same four members back to their zero
 * enumerators and leaves the rest of the configuration alone.
 */
#include "Src/Diorel/Core/SceneConfig.h"

#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Infrastructure {

namespace {
namespace Keys {
constexpr Serialization::Key FACE_STRETCH_BATCHING("faceStretchBatchingStrategy", "fsBatchStrategy");
constexpr Serialization::Key FACE_STRETCH_ALGORITHM("faceStretchAlgorithm", "fsAlgorithm");
constexpr Serialization::Key RENDER_TARGET_STRATEGY("renderTargetStrategy", "rtStrategy");
constexpr Serialization::Key EQUAL_CAMERA_ORDER("equalCameraOrderStrategy", "eqCamOrderStrat");
}  // namespace Keys

// The scene format's text tables (the batching table has no "UnifyWithLiquify").
const std::map<std::string_view, SceneConfig::FaceStretchBatchStrategy> BATCHING_NAMES{
    {"EqualRenderOrders", SceneConfig::FaceStretchBatchStrategy::EqualRenderOrders},
    {"NonEqualRenderOrders", SceneConfig::FaceStretchBatchStrategy::NonEqualRenderOrders}};
const std::map<std::string_view, SceneConfig::FaceStretchAlgorithm> ALGORITHM_NAMES{
    {"OldStretchAlgorithm", SceneConfig::FaceStretchAlgorithm::OldStretchAlgorithm},
    {"NewStretchAlgorithm", SceneConfig::FaceStretchAlgorithm::NewStretchAlgorithm}};
const std::map<std::string_view, SceneConfig::RenderTargetStrategy> RENDER_TARGET_NAMES{
    {"CameraInRenderTarget", SceneConfig::RenderTargetStrategy::CameraInRenderTarget},
    {"RenderTargetInCamera", SceneConfig::RenderTargetStrategy::RenderTargetInCamera}};
const std::map<std::string_view, SceneConfig::EqualCameraOrderStrategy> CAMERA_ORDER_NAMES{
    {"ByCameraOrder", SceneConfig::EqualCameraOrderStrategy::ByCameraOrder},
    {"ByRenderTargetOrder", SceneConfig::EqualCameraOrderStrategy::ByRenderTargetOrder}};

// Widens each enumerator to int32_t under its unchanged name, so "NewStretchAlgorithm" maps to 1.
template <typename T>
Serialization::EnumNames toIntNames(const std::map<std::string_view, T>& names) {
    Serialization::EnumNames result;
    for (const auto& [name, value] : names)
        result.emplace(name, static_cast<int32_t>(value));
    return result;
}

// The converted table is a function-local static, built once per enum type T on the first read.
// This works because each of the four tables has its own enum; a second table for the same T would
// be ignored in favour of the first one passed.
template <typename T>
T readStrategy(Serialization::IDeserializationContext* context, const Serialization::Key& key,
               const std::map<std::string_view, T>& names) {
    static const Serialization::EnumNames intNames = toIntNames(names);
    // The 0 handed to readEnum is the first enumerator of all four enums, the same value
    // resetFileSettings assigns. The inner cast narrows to int8_t, the enums' underlying type.
    return static_cast<T>(static_cast<int8_t>(context->readEnum(key, 0, intNames)));
}
}  // namespace

// The visualisation settings exist from construction, with every switch at 0; neither read nor
// resetFileSettings replaces them.
SceneConfig::SceneConfig() : visualizationMode(std::make_shared<Rendering::VisualizationMode>()) {}

void SceneConfig::read(Serialization::IDeserializationContext* context) {
    faceStretchBatchingStrategy = readStrategy(context, Keys::FACE_STRETCH_BATCHING, BATCHING_NAMES);
    faceStretchAlgorithm = readStrategy(context, Keys::FACE_STRETCH_ALGORITHM, ALGORITHM_NAMES);
    renderTargetStrategy = readStrategy(context, Keys::RENDER_TARGET_STRATEGY, RENDER_TARGET_NAMES);
    equalCameraOrderStrategy = readStrategy(context, Keys::EQUAL_CAMERA_ORDER, CAMERA_ORDER_NAMES);
}

// These values must stay equal to the member initialisers in the header, or a cleared scene would
// differ from a new one. A strategy newly added to read needs a line here too, otherwise the
// previous file's choice survives the reset. Stereo, mipmap and dirty-only settings keep their
// values, since read does not set them.
void SceneConfig::resetFileSettings() {
    faceStretchBatchingStrategy = FaceStretchBatchStrategy::EqualRenderOrders;
    faceStretchAlgorithm = FaceStretchAlgorithm::OldStretchAlgorithm;
    renderTargetStrategy = RenderTargetStrategy::CameraInRenderTarget;
    equalCameraOrderStrategy = EqualCameraOrderStrategy::ByCameraOrder;
}

void SceneConfig::write(Serialization::ISerializationContext* context) {
    context->writeTypedEnum(Keys::FACE_STRETCH_BATCHING, faceStretchBatchingStrategy, BATCHING_NAMES);
    context->writeTypedEnum(Keys::FACE_STRETCH_ALGORITHM, faceStretchAlgorithm, ALGORITHM_NAMES);
    context->writeTypedEnum(Keys::RENDER_TARGET_STRATEGY, renderTargetStrategy, RENDER_TARGET_NAMES);
    context->writeTypedEnum(Keys::EQUAL_CAMERA_ORDER, equalCameraOrderStrategy, CAMERA_ORDER_NAMES);
}

}  // namespace BV::Diorel::Infrastructure

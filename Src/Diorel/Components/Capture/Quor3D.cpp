/*
 * A scene component that takes one depth capture per request and turns it into image, depth and
 * mesh layers. Tracking updates arrive continuously but are passed on to the current strategy
 * object only while a request is pending and the frame carries depth. Layers are built lazily, on
 * the first query after the strategy reports itself ready, and then kept. The strategy object
 * holds the capture and does the kind-specific work, so switching kinds or loading replaces it.
 * Saved data stores the kind by name, followed by the strategy's own data if it is ready.
 */
#include "Src/Diorel/Components/Capture/Quor3D.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Capture/Quor3DCapture.h"
#include "Src/Diorel/Components/Capture/Quor3DStrategies.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/TrackingData.h"

#include <algorithm>
#include <vector>

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key VERSION("version");
constexpr Serialization::Key STRATEGY("strategy");
constexpr Serialization::Key STRATEGY_IMPL("strategyImpl");
}  // namespace Keys

// Without a current context the parameters keep their defaults. Otherwise the experiment values
// are read once, when the component is constructed, so later changes to them do not reach it.
std::shared_ptr<Quor3D::DozorIdovozParams> makeDozorIdovozParams() {
    DiorelContext* context = DiorelContext::current();
    if (!context)
        return std::make_shared<Quor3D::DozorIdovozParams>();
    const auto& experiments = context->getDozorIdovozExperiments();
    const std::int32_t movement = experiments.getTorsionParameter();
    const auto pathMode = experiments.getCameraPathMode();
    const auto meshExperiment = experiments.getMeshExperiment();
    return std::make_shared<Quor3D::DozorIdovozParams>(movement, pathMode, meshExperiment);
}

Serialization::EnumNames readNames() {
    Serialization::EnumNames names;
    for (const auto& [name, value] : Quor3D::strategyNames)
        names.emplace(name, static_cast<std::int32_t>(value));
    return names;
}
}  // namespace

// Writing, reading and the script constants share this table, so renaming an entry changes all
// three and strands data saved under the old name. The map is ordered by name, not by enum value.
const std::map<std::string_view, Quor3D::Strategy> Quor3D::strategyNames{{"Basic", Strategy::Basic},
                                                                         {"Roam", Strategy::Roam},
                                                                         {"Layered", Strategy::Layered},
                                                                         {"DozorIdovoz", Strategy::DozorIdovoz}};

// The parameters are set in the initializer list because initializeStrategy may hand them to the
// new strategy.
Quor3D::Quor3D() : dozorIdovozParams_(makeDozorIdovozParams()) { initializeStrategy(); }

Quor3D::Quor3D(const BV::uid& id) : Component(id), dozorIdovozParams_(makeDozorIdovozParams()) { initializeStrategy(); }

// The parameters first, then the layers from the last, then the strategy.
Quor3D::~Quor3D() {
    dozorIdovozParams_.reset();
    while (!layers_.empty())
        layers_.pop_back();
    strategyImpl_.reset();
}

bool Quor3D::isOfType(std::string_view name) const { return name == typeNameString || Component::isOfType(name); }

// A new strategy object is made even if the kind is the same, so a capture held by the old one is
// lost.
void Quor3D::setStrategy(Strategy strategy) {
    strategy_ = strategy;
    initializeStrategy();
}

void Quor3D::initializeStrategy() {
    switch (strategy_) {
        case Strategy::Basic: strategyImpl_ = std::make_unique<BasicStrategyImpl>(); break;
        case Strategy::Roam: strategyImpl_ = std::make_unique<RoamStrategyImpl>(); break;
        case Strategy::Layered: strategyImpl_ = std::make_unique<LayeredStrategyImpl>(); break;
        case Strategy::DozorIdovoz:
            // The strategy gets the component's own parameter object, so the settings survive a
            // switch to another kind and back.
            strategyImpl_ = std::make_unique<DozorIdovozStrategyImpl>(dozorIdovozParams_);
            break;
        default: break;  // an unknown kind keeps the strategy in place
    }
}

void Quor3D::onAwake() { init(getScene()); }

// Asks for tracking features only while a capture is pending; at other times the component adds no
// requirement.
uint32_t Quor3D::getTrackingRequirement() const {
    return captureRequested_ ? strategyImpl_->getTrackingRequirement() : 0;
}

void Quor3D::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    onTrackingData(frame ? frame->getTrackingData() : nullptr);
}

void Quor3D::onTrackingData(const TrackingData* data) {
    if (!data || !captureRequested_)
        return;
    // A frame without depth leaves the request pending, so the capture waits for the first frame
    // that has it.
    const auto* depthFrame = Quor3DCapture::currentDepthFrame(data);
    if (!depthFrame || !depthFrame->hasDepth())
        return;
    // Cleared before processing, so one request leads to one capture even if process throws.
    captureRequested_ = false;
    // Layers once built stay: a later capture feeds the strategy only.
    strategyImpl_->process(getScene(), data);
}

void Quor3D::checkAssets() {
    // Until the strategy is ready this does nothing, and callers see an empty list. It can be
    // called before every query, since it returns at once when the layers exist.
    if (assetsBuilt_ || !strategyImpl_->ready)
        return;
    while (!layers_.empty())
        layers_.pop_back();
    strategyImpl_->buildAssets(getScene(), layers_);
    // Set only after the build returns: if buildAssets throws, the next query clears any partial
    // layers and tries again.
    assetsBuilt_ = true;
}

std::vector<std::weak_ptr<Quor3D::Layer>> Quor3D::getLayers() {
    checkAssets();
    // Callers get weak pointers, so the component alone decides how long a layer lives; they must
    // lock one before use and handle an expired one.
    return {layers_.begin(), layers_.end()};
}

// The strategy's first layer counts as the foreground. Asking before a capture is ready throws,
// whereas getLayers returns an empty list.
std::shared_ptr<Quor3D::Layer> Quor3D::foregroundLayer() {
    checkAssets();
    if (layers_.empty())
        throw Exception("No layers generated");
    return layers_.front();
}

void Quor3D::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    context->writeInt32(Keys::VERSION, SERIALIZATION_VERSION);
    context->writeTypedEnum(Keys::STRATEGY, strategy_, strategyNames);
    // A strategy without a capture has nothing to store.
    if (strategyImpl_->ready)
        context->writeSerializable(Keys::STRATEGY_IMPL, strategyImpl_.get());
}

void Quor3D::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    // Data from a newer version is refused, while older or equal versions go on to the code below.
    if (context->readInt32(Keys::VERSION) > SERIALIZATION_VERSION)
        throw Exception("Unsupported Quor3D serialization version number");
    strategy_ = static_cast<Strategy>(
        context->readEnum(Keys::STRATEGY, static_cast<std::int32_t>(Strategy::Basic), readNames()));
    // The strategy object must match the stored kind before its data is read into it. That data
    // may be absent, because write leaves it out for a strategy that is not ready, hence the
    // reading call that can skip.
    initializeStrategy();
    context->readSerializableOrSkip(Keys::STRATEGY_IMPL, strategyImpl_.get());
}

Component* Quor3D::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    // The copy starts fresh: Basic strategy, no capture, no layers.
    auto* clone = new Quor3D(copyUid(context));
    registerCopy(target, clone);
    return clone;
}

void Quor3D::Layer::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    // Scopes and classes nest and must be closed in reverse order. The scope has the name of the
    // component's class, so scripts find Layer under Quor3D.
    binder.beginScope("Quor3D", INTERNAL);
    binder.beginClass<Layer, ScriptObject>("Layer", INTERNAL);
    binder.addMethod("getImage", &Layer::getImage, INTERNAL);
    binder.addMethod("getDepthmap", &Layer::getDepthmap, INTERNAL);
    binder.addMethod("getMesh", &Layer::getMesh, INTERNAL);
    binder.endClass();
    binder.endScope();
}

void Quor3D::DozorIdovozParams::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = DozorIdovozParams;
    binder.beginScope("Quor3D", INTERNAL);
    binder.beginScope("DozorIdovozCameraPathMode", INTERNAL);
    // The numbers are literals here and must be kept equal to the CameraPathMode values that the
    // property below returns.
    binder.addEnumValue("Linear", 0, INTERNAL);
    binder.addEnumValue("Circular", 1, INTERNAL);
    binder.endScope();
    binder.beginScope("DozorIdovozMeshExperiment", INTERNAL);
    binder.addEnumValue("None", 0, INTERNAL);
    binder.addEnumValue("ShapePreserving", 1, INTERNAL);
    binder.endScope();
    binder.beginClass<Self, ScriptObject>("DozorIdovozParams", INTERNAL);
    binder.addProperty("focusRegionSize", &Self::getFocusRegionSize, &Self::setFocusRegionSize, INTERNAL);
    binder.addProperty("targetPixelMovement", &Self::getTargetPixelMovement, &Self::setTargetPixelMovement, INTERNAL);
    // The setter throws instead of being left out, so assigning from a script raises a clear
    // error. The mode is chosen when the parameters are constructed.
    binder.addProperty(
        "cameraPathMode", &Self::getCameraPathMode,
        [](Self&, CameraPathMode) { throw Exception("Property is read-only"); }, INTERNAL);
    binder.addProperty(
        "meshExperiment", &Self::getMeshExperiment,
        [](Self&, MeshExperiment) { throw Exception("Property is read-only"); }, INTERNAL);
    binder.endClass();
    binder.endScope();
}

void Quor3D::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = Quor3D;
    binder.beginClass<Self, Component>("Quor3D", INTERNAL);
    binder.addMethod("requestCapture", &Self::requestCapture, INTERNAL);
    binder.addProperty("strategy", &Self::getStrategy, &Self::setStrategy, INTERNAL);
    // Scripts can change fields of the returned object but cannot swap the object, which the
    // strategy may have been given too.
    binder.addProperty(
        "dozorIdovozParams", [](Self& self) { return self.getDozorIdovozParams(); },
        [](Self&, std::shared_ptr<DozorIdovozParams>) { throw Exception("Property is read-only"); }, INTERNAL);
    binder.addMethod("getImage", &Self::getImage, INTERNAL);
    // Wrapped in a lambda to convert the angle to a glm::vec2 for the script.
    binder.addExternalMethod(
        "getMaxRotationAngle", [](Self& self) { return glm::vec2(self.getMaxRotationAngle()); }, INTERNAL);
    binder.addMethod("getPivotDistance", &Self::getPivotDistance, INTERNAL);
    binder.addMethod("getDepthmap", &Self::getDepthmap, INTERNAL);
    binder.addMethod("getMesh", &Self::getMesh, INTERNAL);
    binder.addMethod("getLayers", &Self::getLayers, INTERNAL);
    binder.endClass();
    binder.beginScope("Quor3D", INTERNAL);
    binder.beginScope("Strategy", INTERNAL);
    // In value order: a script that enumerates the object sees them so.
    std::vector<std::pair<std::string_view, Strategy>> constants(strategyNames.begin(), strategyNames.end());
    // The table yields Basic, DozorIdovoz, Layered, Roam by name, so the copy is sorted by value
    // before it is bound.
    std::sort(constants.begin(), constants.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [name, value] : constants)
        binder.addEnumValue(std::string(name), static_cast<std::int32_t>(value), INTERNAL);
    binder.endScope();
    binder.endScope();
    // Called after the scopes above are closed, because each of these opens the Quor3D scope
    // itself.
    Layer::bindScript(binder);
    DozorIdovozParams::bindScript(binder);
}

}  // namespace BV::Diorel::Components

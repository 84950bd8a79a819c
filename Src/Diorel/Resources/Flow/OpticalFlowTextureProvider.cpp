/*
 * Keeps the latest optical flow in an owned flow provider, copies it into a two-channel float
 * texture and answers flow queries. Tracking frames enter through onTrackingDataUpdated, and load
 * then uploads the field, so a new frame shows in the texture after the next load, while the
 * queries read the flow provider directly. Once clear has dropped the flow provider, no method
 * here makes another, which is why its users test it for null first.
 */
#include "Src/Diorel/Resources/Flow/OpticalFlowTextureProvider.h"

#include <opencv2/core/mat.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/ContextProviders/OpticalFlowProvider.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Resources/PluggedProviderVisits.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key TYPE("type");
constexpr const char* QUERY_RANGE_ERROR = "Valid value to query flow is 0.0f - 1.0f";

// Both ends count as inside. NaN fails both comparisons, so it is refused like any value outside
// the range.
bool inUnitRange(float value) { return value >= 0.0f && value <= 1.0f; }
}  // namespace

OpticalFlowTextureProvider::OpticalFlowTextureProvider(Scene* scene)
    : TextureProvider(scene), flowProvider_(std::make_unique<::BV::OpticalFlowProvider>()) {
    if (scene)
        init(scene);
    // Set last, so that a new provider starts Idle whatever the base constructor and init did to
    // the status.
    loadStatus_ = LoadStatus::Idle;
}

// Defaulted here and not in the header, which merely forward-declares the flow provider:
// unique_ptr needs the complete type to delete it.
OpticalFlowTextureProvider::~OpticalFlowTextureProvider() = default;

uint32_t OpticalFlowTextureProvider::getTrackingRequirement() const {
    return flowProvider_ && flowProvider_->getDeviceMotionCompensationEnabled()
               ? (TrackingRequirement::OPTICAL_FLOW | TrackingRequirement::DEVICE_MOTION)
               : TrackingRequirement::OPTICAL_FLOW;
}

// A cleared provider has no flow provider: it takes no tracking and answers as without flow.
void OpticalFlowTextureProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    if (flowProvider_)
        flowProvider_->updateTrackingParameters(parameters);
}

void OpticalFlowTextureProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    // A null frame is handed on as null tracking data instead of being skipped; the flow provider
    // then keeps its last flow.
    if (flowProvider_)
        flowProvider_->updateContext(frame ? frame->getTrackingData() : nullptr);
}

bool OpticalFlowTextureProvider::isOpticalFlowTrackingSupported() const {
    return flowProvider_ && flowProvider_->isOpticalFlowTrackingSupported();
}

void OpticalFlowTextureProvider::setDeviceMotionCompensationEnabled(bool enabled) {
    if (flowProvider_)
        flowProvider_->setDeviceMotionCompensationEnabled(enabled);
}

bool OpticalFlowTextureProvider::getDeviceMotionCompensationEnabled() const {
    return flowProvider_ && flowProvider_->getDeviceMotionCompensationEnabled();
}

glm::vec2 OpticalFlowTextureProvider::getGlobalFlow() const {
    if (!flowProvider_)
        return glm::vec2(0.0f);
    return flowProvider_->getGlobalFlow(OpticalFlowTextureConstants::GLOBAL_FLOW_STEP,
                                        OpticalFlowTextureConstants::GLOBAL_FLOW_STEP);
}

glm::vec2 OpticalFlowTextureProvider::getFlowAt(float x, float y) const {
    // The range is tested before the flow provider, so a point such as (2, 0.5) throws even after
    // clear, when a valid point gives (0, 0).
    if (!inUnitRange(x) || !inUnitRange(y))
        throw Exception(QUERY_RANGE_ERROR);
    return flowProvider_ ? flowProvider_->getFlowAt(x, y) : glm::vec2(0.0f);
}

void OpticalFlowTextureProvider::load(LoadHint) {
    cv::Mat flow = flowProvider_ ? flowProvider_->getRescaledFlowData() : cv::Mat();
    // Without flow the status goes back to Loading, and a texture from an earlier load is left as
    // it is.
    if (flow.cols == 0 || flow.rows == 0) {
        loadStatus_ = LoadStatus::Loading;
        return;
    }
    // update receives a bare data pointer, so the rows must lie back to back; clone turns a matrix
    // with gaps between its rows into a continuous one.
    if (!flow.isContinuous())
        flow = flow.clone();
    const auto width = static_cast<std::uint32_t>(flow.cols), height = static_cast<std::uint32_t>(flow.rows);
    // The texture is made anew when there is none or the grid size changed. With a steady 160 x 90
    // grid, later loads go straight to update.
    if (!nativeTexture_ || nativeTexture_->getWidth() != width || nativeTexture_->getHeight() != height) {
        Rendering::TextureCreationDescriptor descriptor;
        descriptor.width = width;
        descriptor.height = height;
        descriptor.format = Format::RG32F;
        // The shared pointer takes ownership of the new texture and lets go of the old one. If
        // creation fails it is left null, so the next load with flow tries again.
        nativeTexture_.reset(Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
        if (!nativeTexture_) {
            loadStatus_ = LoadStatus::Loading;
            return;
        }
        initInternal(width, height, Format::RG32F, 0, 0);
    }
    nativeTexture_->update(flow.data, 0);
    loadStatus_ = LoadStatus::Loaded;
}

// The texture and the load status stay until the next load, which finds no flow.
void OpticalFlowTextureProvider::clear() {
    flowProvider_.reset();
    TextureProvider::clear();
}

// A 160 x 90 grid gives about 1.778. The height test prevents a division by zero.
float OpticalFlowTextureProvider::getAspect() {
    return nativeTexture_ && nativeTexture_->getHeight() > 0
               ? static_cast<float>(nativeTexture_->getWidth()) / static_cast<float>(nativeTexture_->getHeight())
               : 0.0f;
}

uint32_t OpticalFlowTextureProvider::getWidth() { return nativeTexture_ ? nativeTexture_->getWidth() : 0; }

uint32_t OpticalFlowTextureProvider::getHeight() { return nativeTexture_ ? nativeTexture_->getHeight() : 0; }

void OpticalFlowTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
}

void OpticalFlowTextureProvider::write(Serialization::ISerializationContext* context) {
    // This is the name under which the activator is registered, so the factory can make the
    // provider again from it.
    context->writeString(TYPE, typeNameString);
}

void OpticalFlowTextureProvider::visit(IResourceProviderVisitor* visitor) { visitPlugged(visitor, this); }

std::string OpticalFlowTextureProvider::toString() const {
    const auto text = [](bool value) { return value ? "true" : "false"; };
    return std::string("OpticalFlowTextureProvider deviceMotionCompensated: ") +
           text(getDeviceMotionCompensationEnabled()) +
           ", isOpticalFlowSupported: " + text(isOpticalFlowTrackingSupported());
}

}  // namespace BV::Diorel::Resources

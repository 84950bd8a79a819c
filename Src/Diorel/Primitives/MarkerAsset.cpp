/*
 * Forwards tracking questions and settings to the marker provider the asset holds, and saves and
 * restores the two together. A missing provider is handled in two ways: the tracking queries give
 * a neutral answer, while the aspect ratio and the extended tracking and debug settings go through
 * requireProvider and fail with a message. The height is the one setting kept here as well, so it
 * survives without a provider and is pushed to one when it is set or read.
 */
#include "Src/Diorel/Primitives/MarkerAsset.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Uid.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key MARKER_HEIGHT("markerHeight");
constexpr Serialization::Key PROVIDER("provider");
constexpr const char* NO_PROVIDER_FOR_GET = "Cannot get extended tracking, missing provider.";
constexpr const char* NO_PROVIDER_FOR_SET = "Cannot set extended tracking, missing provider.";
}  // namespace

MarkerAsset::MarkerAsset(Scene* scene, const BV::uid& id, std::shared_ptr<Resources::MarkerProvider> provider)
    : Asset(scene, id), provider_(std::move(provider)) {}

// Relies on fail not returning, since the next statement dereferences the pointer. The caller's
// text tells which operation was refused.
Resources::MarkerProvider& MarkerAsset::requireProvider(const char* failure) const {
    if (!provider_)
        fail(failure);
    return *provider_;
}

void MarkerAsset::read(Serialization::IDeserializationContext* context) {
    Asset::read(context);
    // The current height is the default, so a record without the key leaves it as it was: 1 on a
    // new asset.
    markerHeight_ = context->readFloat(MARKER_HEIGHT, markerHeight_);
    // A record without a provider is valid, because write leaves the key out when there is none.
    // The asset then keeps the provider it was built with.
    if (!context->hasValue(PROVIDER))
        return;
    context->begin(PROVIDER);
    auto object = context->deserializeSerializable(nullptr);
    // Closed before the type check so that begin and end stay paired on the early return below.
    context->end();
    // Casting a null object gives null, so the one test below covers both an empty record and a
    // wrong kind; the warning is logged for the wrong kind alone.
    auto provider = std::dynamic_pointer_cast<Resources::MarkerProvider>(object);
    if (!provider) {
        // A record of another kind names no marker: the asset keeps what it had.
        if (object)
            BV_LOG_WARNING("Marker asset \"%s\": the provider record is no marker provider; ignored",
                           getName().c_str());
        return;
    }
    provider_ = std::move(provider);
    // Works because the height was read before the provider: a record with markerHeight 2.5 hands
    // 2.5 to the new provider here.
    provider_->setMarkerHeight(markerHeight_);
}

void MarkerAsset::write(Serialization::ISerializationContext* context) {
    Asset::write(context);
    context->writeFloat(MARKER_HEIGHT, markerHeight_);
    if (!provider_)
        return;
    context->begin(PROVIDER);
    provider_->write(context);
    context->end();
}

Asset* MarkerAsset::copy(SceneObject*, Serialization::ReferenceSerializationContext*) const {
    // The provider is shared, not cloned, so a tracking mode set through the copy also changes
    // what the original reports. The caller takes over the new object.
    return new MarkerAsset(getScene(), BV::uid(), provider_);
}

// Without a provider the parameters stay untouched, so the asset adds no request to the trackers.
void MarkerAsset::updateTrackingParameters(TrackingParameters& parameters) const {
    if (provider_)
        provider_->updateTrackingParameters(parameters);
}

std::optional<Infrastructure::MarkerInstance> MarkerAsset::getMatchingInstance(
    const Infrastructure::ITrackingFrame* frame, int32_t index) const {
    // No provider means no match, whatever the frame holds, so callers need not check for one
    // first.
    if (!provider_)
        return std::nullopt;
    return provider_->getMatchingInstance(frame, index);
}

uint32_t MarkerAsset::getTrackingRequirement() const { return provider_ ? provider_->getTrackingRequirement() : 0; }

float MarkerAsset::getAspectRatio() const {
    return requireProvider("Cannot get aspect ratio, missing provider.").getAspectRatio();
}

bool MarkerAsset::getAllowExtendedTracking() const {
    // Any mode other than None counts as allowed, so this flag tells less than
    // getExtendedTrackingMode.
    return requireProvider(NO_PROVIDER_FOR_GET).getExtendedTrackingMode() != Tracking::NFT::ExtendedTrackingMode::None;
}

void MarkerAsset::setAllowExtendedTracking(bool allow) {
    // True replaces whatever mode was set with Gyro. False never reaches requireProvider, so it
    // does not fail on an asset without a provider.
    if (allow)
        requireProvider(NO_PROVIDER_FOR_SET).setExtendedTrackingMode(Tracking::NFT::ExtendedTrackingMode::Gyro);
}

Tracking::NFT::ExtendedTrackingMode MarkerAsset::getExtendedTrackingMode() const {
    return requireProvider(NO_PROVIDER_FOR_GET).getExtendedTrackingMode();
}

void MarkerAsset::setExtendedTrackingMode(Tracking::NFT::ExtendedTrackingMode mode) {
    requireProvider(NO_PROVIDER_FOR_SET).setExtendedTrackingMode(mode);
}

void MarkerAsset::setExtendedTrackingFilterWeights(const std::vector<double>& measurement,
                                                   const std::vector<double>& recursive) {
    requireProvider("Cannot set extended tracking weights, missing provider.")
        .setExtendedTrackingFilterWeights(measurement, recursive);
}

void MarkerAsset::setTrackingDebugConfig(const std::string& config) {
    requireProvider("Cannot set tracking debug config, missing provider.").setTrackingDebugConfig(config);
}

void MarkerAsset::setMarkerHeight(float height) {
    // Stored before the provider test, so a height set on an asset without a provider is kept and
    // still written out.
    markerHeight_ = height;
    if (provider_)
        provider_->setMarkerHeight(height);
}

void MarkerAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = MarkerAsset;
    binder.beginClass<Self, Asset>("MarkerAsset", PUBLIC);
    binder.addExternalMethod(
        "getAspectRatio", [](Self& self) { return self.getAspectRatio(); }, PUBLIC);
    binder.addProperty(
        "height", [](Self& self) { return self.getMarkerHeight(); },
        [](Self& self, float height) { self.setMarkerHeight(height); }, PUBLIC);
    binder.addProperty(
        "allowExtendedTracking", [](Self& self) { return self.getAllowExtendedTracking(); },
        [](Self& self, bool allow) { self.setAllowExtendedTracking(allow); }, INTERNAL);
    // Scripts see the mode as a plain integer, converted by a cast in both directions.
    binder.addProperty(
        "extendedTrackingMode", [](Self& self) { return static_cast<int32_t>(self.getExtendedTrackingMode()); },
        [](Self& self, int32_t mode) {
            self.setExtendedTrackingMode(static_cast<Tracking::NFT::ExtendedTrackingMode>(mode));
        },
        INTERNAL);
    binder.addExternalMethod(
        "setExtendedTrackingFilterWeights",
        [](Self& self, std::vector<double> measurement, std::vector<double> recursive) {
            self.setExtendedTrackingFilterWeights(measurement, recursive);
        },
        INTERNAL);
    binder.addExternalMethod(
        "setTrackingDebugConfig", [](Self& self, std::string config) { self.setTrackingDebugConfig(config); },
        INTERNAL);
    binder.endClass();
    // These are the numbers scripts assign to extendedTrackingMode, so they have to agree with the
    // values of the C++ enum it casts to.
    binder.beginScope("ExtendedTrackingMode", INTERNAL);
    binder.addEnumValue("None", 0, INTERNAL);
    binder.addEnumValue("Gyro", 1, INTERNAL);
    binder.addEnumValue("SLAM", 2, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives

/*
 * Turns marker settings into tracker parameters and picks the matching marker back out of a
 * tracking frame. updateTrackingParameters writes a provider's settings into the parameter set it
 * is given, and getMatchingInstance searches a frame's results by index. The natural-feature
 * classes share a base that stores and serializes the filter weights and mode, and they differ in
 * the model key and chunk files they supply. Codes have no model key, so they set one common
 * marker size and match by index alone.
 */
#include "Src/Diorel/Resources/MarkerProvider.h"

#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
// Reading and writing share these field names. Renaming one makes the field look absent in data
// saved earlier, so the fallback in read would silently take over.
constexpr Serialization::Key ASPECT_RATIO("modelAspectRatio");
constexpr Serialization::Key MODE("extendedTrackingMode");
constexpr Serialization::Key MEASUREMENT_WEIGHTS("extendedTrackingMeasurementWeights");
constexpr Serialization::Key RECURSIVE_WEIGHTS("extendedTrackingRecursiveWeights");
constexpr Serialization::Key FILE_INFO("fileinfo");
}  // namespace Keys

// The pose-fusion filter of extended tracking.
namespace FilterWeights {
// Both arrays are copied into each provider by its constructor and stay in force until read or the
// setter replaces them. They are filled during static initialization, so no provider may be
// constructed before that.
const std::vector<double> MEASUREMENT{
    0.004531347262,   0.005092514867,  0.005348968923,  0.005336783757,  0.005241405039,  0.005339884854,
    0.00544489804,    0.004900777605,  0.004225802608,  0.00329312335,   0.002178388543,  0.001096368958,
    -6.819321805e-05, -0.001163664239, -0.002209070734, -0.003058158246, -0.003612246441, -0.003996740793,
    -0.003919760115,  -0.003726060988, -0.003574541158, -0.003205442765, -0.002675200417, -0.001889289241};
const std::vector<double> RECURSIVE{1.0,           -1.155512965,  -0.001095560448, 0.04259961948,
                                    0.08011607464, 0.09036693828, 0.04677547773,   -0.08431768972};
}  // namespace FilterWeights

// Reading turns text into a number through this table, and writing goes back through modeTexts.
// The number is cast straight to the enum, so a new mode needs the same pair in both tables.
const Serialization::EnumNames& modeNames() {
    static const Serialization::EnumNames NAMES{{"None", 0}, {"Gyro", 1}, {"SLAM", 2}};
    return NAMES;
}
const Serialization::EnumValueNames& modeTexts() {
    static const Serialization::EnumValueNames TEXTS{{0, "None"}, {1, "Gyro"}, {2, "SLAM"}};
    return TEXTS;
}

// Whole groups of 8 bytes; extra bytes are ignored.
std::vector<double> doublesOf(const Serialization::ByteView& view) {
    // The division rounds down: 20 bytes give 2 values and the last 4 bytes are dropped.
    std::vector<double> values(view.length / sizeof(double));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes. Copying bytes also puts no alignment demand on the source view.
    if (!values.empty())
        std::memcpy(values.data(), view.data, values.size() * sizeof(double));
    return values;
}

// Stores the raw doubles in the machine's own byte order, the form doublesOf reads back. The
// length is in bytes, so the 24 default measurement weights take 192.
void writeDoubles(Serialization::ISerializationContext* context, const Serialization::Key& key,
                  const std::vector<double>& values) {
    context->writeBytes(key, values.data(), static_cast<uint32_t>(values.size() * sizeof(double)));
}

// Scans in list order and returns a copy of the first hit, so later duplicates are ignored and the
// result does not depend on the frame's lifetime. A null model compares the index only.
std::optional<Infrastructure::MarkerInstance> firstOf(const std::vector<Infrastructure::MarkerInstance>& instances,
                                                      int32_t index, const std::string* model) {
    for (const auto& instance : instances)
        if (instance.index == index && (!model || instance.modelPath == *model))
            return instance;
    return std::nullopt;
}
}  // namespace

// ----- NaturalFeatureMarkerProvider

NaturalFeatureMarkerProvider::NaturalFeatureMarkerProvider(Scene* scene)
    : MarkerProvider(scene),
      measurementWeights_(FilterWeights::MEASUREMENT),
      recursiveWeights_(FilterWeights::RECURSIVE) {}

void NaturalFeatureMarkerProvider::read(Serialization::IDeserializationContext* context) {
    // A missing aspect ratio resets the member to 1, whereas a missing mode or weight array leaves
    // the current value untouched.
    aspectRatio_ = context->readFloat(Keys::ASPECT_RATIO, 1.0f);
    if (context->hasValue(Keys::MODE))
        mode_ = static_cast<Tracking::NFT::ExtendedTrackingMode>(context->readEnum(Keys::MODE, modeNames()));
    // The stored array replaces the current one whole, so its length need not equal that of the
    // defaults.
    if (auto bytes = context->readBytes(Keys::MEASUREMENT_WEIGHTS))
        measurementWeights_ = doublesOf(*bytes);
    if (auto bytes = context->readBytes(Keys::RECURSIVE_WEIGHTS))
        recursiveWeights_ = doublesOf(*bytes);
}

// Weights are saved even when they equal the defaults, so changing the defaults does not alter
// providers already saved.
void NaturalFeatureMarkerProvider::write(Serialization::ISerializationContext* context) {
    MarkerProvider::write(context);
    context->writeFloat(Keys::ASPECT_RATIO, aspectRatio_);
    context->writeEnum(Keys::MODE, static_cast<int32_t>(mode_), modeTexts());
    writeDoubles(context, Keys::MEASUREMENT_WEIGHTS, measurementWeights_);
    writeDoubles(context, Keys::RECURSIVE_WEIGHTS, recursiveWeights_);
}

void NaturalFeatureMarkerProvider::setExtendedTrackingFilterWeights(const std::vector<double>& measurement,
                                                                    const std::vector<double>& recursive) {
    // The address check makes handing back the provider's own vector a no-op. Each array is tested
    // separately, so one can be replaced while the other stays.
    if (&measurement != &measurementWeights_)
        measurementWeights_ = measurement;
    if (&recursive != &recursiveWeights_)
        recursiveWeights_ = recursive;
}

void NaturalFeatureMarkerProvider::updateTrackingInfo(Tracking::NFT::ModelParams& target) const {
    // Gyro and SLAM both switch fusion on, and only None turns it off. The weights are copied in
    // either case.
    target.poseFusion = mode_ != Tracking::NFT::ExtendedTrackingMode::None;
    target.filterWeightsA = measurementWeights_;
    target.filterWeightsB = recursiveWeights_;
    target.debugConfig = debugConfig_;
    target.modelHeight = markerHeight_;
}

std::optional<Infrastructure::MarkerInstance> NaturalFeatureMarkerProvider::findInstance(
    const Infrastructure::ITrackingFrame* frame, const std::string& model, int32_t index) {
    const Infrastructure::MarkerTracking* markers = frame ? frame->getMarkers() : nullptr;
    // The availability flag outranks the list: while it is false, no instance is looked at.
    if (!markers || !markers->naturalFeatureAvailable)
        return std::nullopt;
    return firstOf(markers->naturalFeatures, index, &model);
}

void NaturalFeatureMarkerProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<NaturalFeatureMarkerProvider, MarkerProvider>("NaturalFeatureMarkerProvider",
                                                                    Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

// ----- FileBasedMarkerProvider

FileBasedMarkerProvider::FileBasedMarkerProvider(Scene* scene, const IO::FileInfo& info)
    : NaturalFeatureMarkerProvider(scene), FileOwner(info) {}

void FileBasedMarkerProvider::read(Serialization::IDeserializationContext* context) {
    NaturalFeatureMarkerProvider::read(context);
    // Without a stored file entry the info given to the constructor stays in place.
    if (!context->hasValue(Keys::FILE_INFO))
        return;
    // The reader refuses absolute places and names with "..".
    IO::FileInfo info = context->readFileInfo(Keys::FILE_INFO, IO::FileInfo());
    // The engine resource root belongs to the running installation, so it is filled in here
    // instead of relying on the stored value. This has to precede setFileInfo, which receives the
    // finished info.
    if (info.location == Serialization::FileLocation::ENGINE_RESOURCES)
        info.root = Utils::getCoreResourcesPath();
    setFileInfo(info);
}

void FileBasedMarkerProvider::write(Serialization::ISerializationContext* context) {
    NaturalFeatureMarkerProvider::write(context);
    context->writeFileInfo(Keys::FILE_INFO, getFileInfo());
}

void FileBasedMarkerProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

// This one string is the key under which the model is registered and the name its instances are
// matched against, so both uses must go through here.
std::string FileBasedMarkerProvider::getModelName() const { return Utils::normalizedPath(getFileInfo().getFullPath()); }

void FileBasedMarkerProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    const std::string model = getModelName();
    // Two providers for the same file share this entry: the later one overwrites the settings, and
    // the chunk set still holds the path once.
    auto& target = parameters.naturalFeatureParameters.models[model];
    updateTrackingInfo(target);
    target.chunkFiles.insert(model);
}

std::optional<Infrastructure::MarkerInstance> FileBasedMarkerProvider::getMatchingInstance(
    const Infrastructure::ITrackingFrame* frame, int32_t index) const {
    return findInstance(frame, getModelName(), index);
}

void FileBasedMarkerProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<FileBasedMarkerProvider, NaturalFeatureMarkerProvider>("FileBasedMarkerProvider",
                                                                             Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

// ----- LocationMarkerProvider

LocationMarkerProvider::LocationMarkerProvider(Scene* scene, std::string locationId)
    : NaturalFeatureMarkerProvider(scene), locationId_(std::move(locationId)) {}

void LocationMarkerProvider::setActiveChunks(const std::vector<std::string>& chunks) {
    // Replaces the earlier selection and drops duplicates, so a, b, a becomes a and b. An empty
    // list clears it.
    activeChunks_ = std::set<std::string>(chunks.begin(), chunks.end());
}

void LocationMarkerProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& target = parameters.naturalFeatureParameters.models[locationId_];
    updateTrackingInfo(target);
    // Assignment, unlike the insert used for files, discards any chunks already in the entry, so
    // deactivated ones disappear.
    target.chunkFiles = activeChunks_;
}

std::optional<Infrastructure::MarkerInstance> LocationMarkerProvider::getMatchingInstance(
    const Infrastructure::ITrackingFrame* frame, int32_t index) const {
    return findInstance(frame, Utils::normalizedPath(locationId_), index);
}

void LocationMarkerProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<LocationMarkerProvider, NaturalFeatureMarkerProvider>("LocationMarkerProvider",
                                                                            Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

// ----- QuorcodeMarkerProvider

void QuorcodeMarkerProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void QuorcodeMarkerProvider::setExtendedTrackingMode(Tracking::NFT::ExtendedTrackingMode) {
    throw Exception("Not implemented yet.");
}

void QuorcodeMarkerProvider::setExtendedTrackingFilterWeights(const std::vector<double>&, const std::vector<double>&) {
    throw Exception("Not implemented yet.");
}

void QuorcodeMarkerProvider::setTrackingDebugConfig(const std::string&) { throw Exception("Not implemented yet."); }

void QuorcodeMarkerProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    // There is one size for all codes, not one per model, so the last provider to write it wins.
    parameters.quorcodeParameters.markerSize = markerHeight_;
}

std::optional<Infrastructure::MarkerInstance> QuorcodeMarkerProvider::getMatchingInstance(
    const Infrastructure::ITrackingFrame* frame, int32_t index) const {
    const Infrastructure::MarkerTracking* markers = frame ? frame->getMarkers() : nullptr;
    if (!markers || !markers->codesAvailable)
        return std::nullopt;
    // Passing no model means a code is chosen by index whatever its model path.
    return firstOf(markers->codes, index, nullptr);
}

void QuorcodeMarkerProvider::bindScript(Scripting::Binder& binder) {
    binder.beginClass<QuorcodeMarkerProvider, MarkerProvider>("QuorcodeMarkerProvider",
                                                              Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Resources

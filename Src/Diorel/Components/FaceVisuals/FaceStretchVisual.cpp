/*
 * Holds a list of named face deformations and turns it into a Candide model plus flat lists of the
 * vertices they touch. The feature list is the source of truth: rebuild derives the model, the
 * vertex indices, their weights and the slot table from it, so these agree only after a rebuild.
 * Feature weights are apart from that, as deformCandide hands them to the model afresh on each
 * call along with the shape, action and pose of the base model. Saved data comes in a binary or an
 * older text form, and both are parsed into a local list before it replaces the current one.
 */
#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/Candide/DeformedCandide.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
// These names belong to the saved format. The text form uses "deformationData" with "features",
// the binary form "deformationDataBinary" with the "feature..." keys; the face index and the
// zero-weight flag are common to both.
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key BINARY_DATA("deformationDataBinary");
constexpr Serialization::Key FEATURE_NAME("featureName");
constexpr Serialization::Key FEATURE_INTENSITY("featureIntensity");
constexpr Serialization::Key FEATURE_POINTS("featurePoints");
constexpr Serialization::Key ADD_ZERO_WEIGHT_POINTS("addZeroWeightPoints");
constexpr Serialization::Key TEXT_DATA("deformationData");
constexpr Serialization::Key FEATURES("features");
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key INTENSITY("intensity");
}  // namespace Keys

constexpr std::uint32_t FACE_TRACKING = 1;
using Requirement = Tracking::Face::Parameters::Requirement;
// The renderer poses the Candide model on the face's landmarks.
constexpr Tracking::Face::Parameters::RequirementMask STRETCH_FEATURES = Requirement::LANDMARKS | Requirement::CANDIDE;

// Marked noreturn so that getFeatureWeight can end with this call instead of a return value.
[[noreturn]] void noFeature(const std::string& name) {
    throw Exception("Feature with name '" + name + "' does not exist.");
}

// Both ends are allowed: 0 and MAX_FACE_INDEX itself pass. Readers call it before changing the
// features, so a bad index leaves them as they were.
void checkFaceIndex(std::int32_t index) {
    if (index < 0 || index > FaceStretchConstants::MAX_FACE_INDEX)
        throw Exception("Face index is out of range");
}

// Reads one token separated by whitespace. The text form has no other delimiters, so each call
// must follow the exact order of the fields, and a feature name cannot contain a space.
template <typename T>
T readText(std::istringstream& in) {
    T value{};
    if (!(in >> value))
        fail("Face stretch feature text ends early or holds a non-number");
    return value;
}
}  // namespace

FaceStretchVisual::FaceStretchVisual() : BaseMeshVisual(Rendering::VisualHandlerType::FaceStretchVisual) {
    baseCandide_ = std::make_unique<Candide>(true);
    // With no features yet this still creates a model, which deformCandide relies on: it uses the
    // pointer without a null test.
    updateCandide();
}

FaceStretchVisual::FaceStretchVisual(const BV::uid& id)
    : BaseMeshVisual(id, Rendering::VisualHandlerType::FaceStretchVisual) {
    baseCandide_ = std::make_unique<Candide>(true);
    updateCandide();
}

FaceStretchVisual::~FaceStretchVisual() = default;

bool FaceStretchVisual::isOfType(std::string_view name) const {
    return name == typeNameString || BaseMeshVisual::isOfType(name);
}

// Resets the smoothing radius and the base model, but keeps the features and builds the deformed
// model from them again.
void FaceStretchVisual::initFaceStretch() {
    smoothRadius_ = FaceStretchConstants::DEFAULT_SMOOTH_RADIUS;
    baseCandide_ = std::make_unique<Candide>(true);
    updateCandide();
}

// Passes a copy of the list, since rebuild takes its argument by value and moves it into features_
// at the end. Call it after changing a feature's points or the list itself; a changed weight alone
// does not need it.
void FaceStretchVisual::updateCandide() { rebuild(features_); }

// Derives everything from the given list in local variables and moves them into the members last,
// so an exception on the way leaves the former state whole.
void FaceStretchVisual::rebuild(std::vector<Deformation> features) {
    auto model = std::make_unique<DeformedCandide>();
    // Units are added in list order, and deformCandide later passes the weights in that same
    // order; the two must stay in step.
    for (const Deformation& feature : features)
        model->addDeformationUnit(feature);
    std::vector<std::size_t> indices;
    std::vector<float> weights;
    // Maps a vertex to its position in the index list, with NO_SLOT for vertices not used. If one
    // feature has vertex 5 at 0.4 and vertex 9 at 0.2, and the next has vertex 5 at 0.7, the
    // indices become 5, 9, the weights 0.7, 0.2, and slots 5 and 9 hold 0 and 1.
    std::vector<std::size_t> slots(model->getVerticesCount(), FaceStretchConstants::NO_SLOT);
    // Each vertex once, where it first occurs, with the weight of its last occurrence.
    for (const Deformation& feature : features)
        for (const StretchPoint& point : feature.points) {
            // Written as a negation so that a NaN weight is skipped too, along with zero and
            // negative ones. Such points stay in the feature and in the model's unit, but not in
            // the vertex lists.
            if (!(point.weight > 0.0f))
                continue;
            std::size_t& slot = slots[static_cast<std::size_t>(point.vertexIndex)];
            if (slot == FaceStretchConstants::NO_SLOT) {
                slot = indices.size();
                indices.push_back(static_cast<std::size_t>(point.vertexIndex));
                weights.push_back(point.weight);
            } else {
                weights[slot] = point.weight;
            }
        }
    deformedCandide_ = std::move(model);
    vertexIndices_ = std::move(indices);
    vertexWeights_ = std::move(weights);
    vertexSlots_ = std::move(slots);
    features_ = std::move(features);
}

// Brings the built model to the current face without rebuilding it: the units and pose come from
// the base model and the intensities from the features.
void FaceStretchVisual::deformCandide() {
    DeformedCandide& model = *deformedCandide_;
    // The two models may have different numbers of units, so only as many as both have are passed:
    // with 14 in one and 12 in the other, 12. The action units below follow the same rule.
    model.setShapeUnits(baseCandide_->getShapeUnits(),
                        std::min(baseCandide_->getShapeUnitsCount(), model.getShapeUnitsCount()));
    model.setActionUnits(baseCandide_->getActionUnits(),
                         std::min(baseCandide_->getActionUnitsCount(), model.getActionUnitsCount()));
    model.pose = baseCandide_->pose;
    std::vector<float> weights;
    weights.reserve(features_.size());
    for (const Deformation& feature : features_)
        weights.push_back(feature.weight);
    model.setDeformationUnits(weights);
}

// The text is a feature count, then for each feature its name, its point count and five numbers
// per point: vertex, weight and shift x, y, z. "1 nose 1 5 0.5 0 0.1 0" gives one feature "nose"
// that moves vertex 5 with weight 0.5 by (0, 0.1, 0).
std::vector<Deformation> FaceStretchVisual::parseDeformationText(const std::string& text) const {
    std::istringstream in(text);
    const auto count = readText<std::int64_t>(in);
    // Counts are read as signed 64-bit numbers and checked before the loops, so a negative or
    // oversized one is reported instead of driving them.
    if (count < 0 || count > static_cast<std::int64_t>(CandideConstants::MAX_DEFORMATION_UNITS))
        fail("Face stretch feature text declares " + std::to_string(count) + " features");
    std::vector<Deformation> features;
    for (std::int64_t i = 0; i < count; ++i) {
        Deformation feature;
        feature.name = readText<std::string>(in);
        const auto points = readText<std::int64_t>(in);
        if (points < 0 || points > static_cast<std::int64_t>(CandideConstants::DEFORMATION_UNIT_ENTRIES))
            fail("Face stretch feature '" + feature.name + "' declares " + std::to_string(points) + " points");
        for (std::int64_t k = 0; k < points; ++k) {
            StretchPoint point;
            point.vertexIndex = readText<std::int32_t>(in);
            point.weight = readText<float>(in);
            point.shift.x = readText<float>(in);
            point.shift.y = readText<float>(in);
            point.shift.z = readText<float>(in);
            // All five numbers have been consumed by now, so a dropped point does not shift the
            // reading of the next. The flag has to be set before parsing starts.
            if (point.weight > 0.0f || addZeroWeightPoints_)
                feature.points.push_back(point);
        }
        features.push_back(std::move(feature));
    }
    return features;
}

// Works by name: a feature the map does not mention goes back to 1.0, it does not keep its former
// weight. Names in the map without a feature are ignored.
void FaceStretchVisual::updateDeformationUnitWeights(const std::map<std::string, float>& weights) {
    for (Deformation& feature : features_) {
        const auto found = weights.find(feature.name);
        feature.weight = found == weights.end() ? 1.0f : found->second;
    }
}

// Reads the text form, where the intensities stand apart from the points, in a "features" list
// matched by name. If a name occurs twice there, the later intensity counts.
void FaceStretchVisual::readOld(Serialization::IDeserializationContext* context) {
    const std::int32_t index = context->readInt32(Keys::FACE_INDEX, 0);
    checkFaceIndex(index);
    const std::string text = context->readString(Keys::TEXT_DATA, "");
    const bool addZero = context->readBool(Keys::ADD_ZERO_WEIGHT_POINTS, false);
    std::map<std::string, float> weights;
    if (context->hasValue(Keys::FEATURES)) {
        context->begin(Keys::FEATURES);
        const std::int32_t count = context->getCount();
        for (std::int32_t i = 0; i < count; ++i) {
            context->begin(i);
            std::string name = context->readString(Keys::NAME);
            weights[name] = context->readFloat(Keys::INTENSITY);
            context->end();
        }
        context->end();
    }
    const bool previousAddZero = addZeroWeightPoints_;
    // The parser takes the flag from the member, so it must hold the stored value during the call;
    // if parsing throws, the previous value is put back.
    addZeroWeightPoints_ = addZero;
    std::vector<Deformation> features;
    try {
        features = parseDeformationText(text);
    } catch (...) {
        addZeroWeightPoints_ = previousAddZero;
        throw;
    }
    // Applied to the local list, not to features_, so the current features stay untouched until
    // rebuild takes over the new ones.
    for (Deformation& feature : features) {
        const auto found = weights.find(feature.name);
        feature.weight = found == weights.end() ? 1.0f : found->second;
    }
    rebuild(std::move(features));
    faceIndex_ = index;
}

void FaceStretchVisual::read(Serialization::IDeserializationContext* context) {
    BaseMeshVisual::read(context);
    // The text form wins when both are present. Data with neither keeps the features and face
    // index the object already has and only refreshes the model.
    if (context->hasValue(Keys::TEXT_DATA)) {
        readOld(context);
        return;
    }
    if (!context->hasValue(Keys::BINARY_DATA)) {
        updateCandide();
        return;
    }
    const std::int32_t index = context->readInt32(Keys::FACE_INDEX, 0);
    checkFaceIndex(index);
    std::vector<Deformation> features;
    context->begin(Keys::BINARY_DATA);
    const std::int32_t count = context->getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        context->begin(i);
        Deformation feature;
        feature.name = context->readString(Keys::FEATURE_NAME);
        feature.weight = context->readFloat(Keys::FEATURE_INTENSITY);
        // A feature without a point block is kept with no points.
        if (const auto bytes = context->readBytes(Keys::FEATURE_POINTS)) {
            // A ragged block would be copied past its length / 20 records.
            if (bytes->length % sizeof(StretchPoint) != 0)
                fail("Face stretch feature '" + feature.name + "' has " + std::to_string(bytes->length) +
                     " point bytes, not a multiple of " + std::to_string(sizeof(StretchPoint)));
            // The block is the points' memory image, 20 bytes each: 60 bytes give 3 points, while
            // 50 leave a remainder of 10 and are refused above. Changing the fields or layout of
            // StretchPoint would therefore change the meaning of saved data.
            feature.points.resize(bytes->length / sizeof(StretchPoint));
            // An empty block skips the copy, because memcpy requires valid pointers even for zero
            // bytes.
            if (bytes->length > 0)
                std::memcpy(feature.points.data(), bytes->data, bytes->length);
        }
        context->end();
        features.push_back(std::move(feature));
    }
    context->end();
    const bool addZero = context->readBool(Keys::ADD_ZERO_WEIGHT_POINTS, false);
    // The index and flag are stored only after the rebuild has succeeded, so they change together
    // with the features.
    rebuild(std::move(features));
    faceIndex_ = index;
    addZeroWeightPoints_ = addZero;
}

void FaceStretchVisual::write(Serialization::ISerializationContext* context) {
    BaseMeshVisual::write(context);
    context->writeInt32(Keys::FACE_INDEX, faceIndex_);
    context->begin(Keys::BINARY_DATA);
    for (const Deformation& feature : features_) {
        context->begin();
        context->writeString(Keys::FEATURE_NAME, feature.name);
        context->writeFloat(Keys::FEATURE_INTENSITY, feature.weight);
        // Writes the points as raw records, which read copies back unchanged; the zero-weight flag
        // does not filter them in this form.
        context->writeBytes(Keys::FEATURE_POINTS, feature.points.data(),
                            static_cast<uint32_t>(feature.points.size() * sizeof(StretchPoint)));
        context->end();
    }
    context->end();
    context->writeBool(Keys::ADD_ZERO_WEIGHT_POINTS, addZeroWeightPoints_);
}

Component* FaceStretchVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new FaceStretchVisual(copyUid(context));
    registerCopy(target, copy);
    copy->setInternal(isInternal());
    copy->setInternalEnabled(isInternalEnabled());
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    // Only the features are copied; the model and vertex lists are then derived again, so the copy
    // shares no model with its source.
    copy->features_ = features_;
    copy->updateCandide();
    return copy;
}

std::string FaceStretchVisual::toString() const {
    std::string text = Component::toString() + ", featuresAndItsWeights: (";
    for (std::size_t i = 0; i < features_.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += features_[i].name + ": " + NumberText::fixed(features_[i].weight);
    }
    return text + "), faceIndex: " + std::to_string(faceIndex_);
}

void FaceStretchVisual::onAwake() {
    setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
    BaseMeshVisual::onAwake();
    if (Scene* scene = getScene())
        init(scene);
}

uint32_t FaceStretchVisual::getTrackingRequirement() const { return FACE_TRACKING; }

void FaceStretchVisual::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& face = parameters.faceParameters;
    face.requirementMask |= STRETCH_FEATURES;
    // One more than the index, as faces count from zero: index 2 asks for at least 3 faces, and a
    // larger request already made by another component stands.
    face.numberOfFaces = std::max<std::uint64_t>(face.numberOfFaces, std::uint64_t(faceIndex_) + 1);
}

// Returns the first feature of that name, or null. The pointer aims into features_ and is valid
// only until the list is changed.
Deformation* FaceStretchVisual::findFeature(const std::string& name) {
    for (Deformation& feature : features_)
        if (feature.name == name)
            return &feature;
    return nullptr;
}

// A known name keeps its place in the list and a new one goes to the end; the place matters
// because the last feature to use a vertex sets its weight. The model and vertex lists take up the
// new points at the next updateCandide().
void FaceStretchVisual::addOrReplaceFeature(const std::string& name, const std::vector<StretchPoint>& points,
                                            float weight) {
    if (Deformation* feature = findFeature(name)) {
        feature->points = points;
        feature->weight = weight;
        return;
    }
    features_.push_back(Deformation{name, weight, points});
}

void FaceStretchVisual::removeFeature(const std::string& name) {
    for (auto it = features_.begin(); it != features_.end(); ++it)
        if (it->name == name) {
            // Erasing invalidates the iterator, so the function returns at once; only the first
            // feature of that name goes.
            features_.erase(it);
            updateCandide();
            return;
        }
    noFeature(name);
}

void FaceStretchVisual::clearFeatures() {
    features_.clear();
    updateCandide();
}

// An empty name means all features, and does nothing when there are none; any other name must
// exist. No rebuild follows, since deformCandide reads the weights each time it runs.
void FaceStretchVisual::setFeatureWeight(const std::string& name, float weight) {
    // The negated test also refuses NaN, for which both comparisons are false.
    if (!(weight >= FaceStretchConstants::MIN_FEATURE_WEIGHT && weight <= FaceStretchConstants::MAX_FEATURE_WEIGHT))
        throw Exception("Intensity should be in [-0.5, 2.0]");
    if (name.empty()) {
        for (Deformation& feature : features_)
            feature.weight = weight;
        return;
    }
    Deformation* feature = findFeature(name);
    if (!feature)
        noFeature(name);
    feature->weight = weight;
}

// An empty name has no special meaning here, unlike in the setter: it is looked up like any other
// and normally ends in the exception.
float FaceStretchVisual::getFeatureWeight(const std::string& name) const {
    for (const Deformation& feature : features_)
        if (feature.name == name)
            return feature.weight;
    noFeature(name);
}

void FaceStretchVisual::setFaceIndex(std::int32_t index) {
    checkFaceIndex(index);
    faceIndex_ = index;
}

// Scripts can choose the face and change the intensity of existing features, but adding, replacing
// and removing features is not bound here.
void FaceStretchVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using V = FaceStretchVisual;
    binder.beginClass<FaceStretchVisual, BaseMeshVisual>("FaceStretchVisual", PUBLIC);
    binder.addProperty("faceIndex", &V::getFaceIndex, &V::setFaceIndex, PUBLIC);
    binder.addMethod("setFeatureWeight", &V::setFeatureWeight, PUBLIC);
    binder.addMethod("getFeatureWeight", &V::getFeatureWeight, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components

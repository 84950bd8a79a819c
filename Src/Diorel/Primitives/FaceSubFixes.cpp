/*
 * Adjusts the render passes of a face substitution to how far the mouth is open. Both fixes start
 * from mouthOpening, the distance between two lip landmarks relative to the face's size: the lips
 * fix then picks a mask texture for each masked pass, and the teeth fix fades the alpha of the
 * main colour. If the opening cannot be measured, apply warns and leaves the passes alone. Each
 * fix reads and writes its settings in a section of its own.
 */
#include "Src/Diorel/Primitives/FaceSubFixes.h"

#include <cmath>

#include <glm/vec4.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

namespace BV::Diorel::Primitives::FaceSubFixes {

namespace {
namespace Keys {
// Reading and writing share these names, so renaming one makes values in already saved scenes
// unreachable.
constexpr Serialization::Key LIPS("lips");
constexpr Serialization::Key MASK_TEXTURE_NAME("maskTextureName");
constexpr Serialization::Key UPPER_LIP("upperLipLandmarksPointId");
constexpr Serialization::Key LOWER_LIP("lowerLipLandmarksPointId");
constexpr Serialization::Key LIPS_THRESHOLD("lipsThreshold");
constexpr Serialization::Key SHOULD_APPLY("shouldApply");
constexpr Serialization::Key MASKS("masks");
constexpr Serialization::Key MOUTH_CLOSED_TEXTURE("mouthClosedTexture");
constexpr Serialization::Key TEETH("teeth");
constexpr Serialization::Key ALPHA("alpha");
}  // namespace Keys

namespace Defaults {
// The lip landmarks the lips fix falls back to when a scene names none; the teeth fix has no
// setting for them and uses these directly.
constexpr int32_t UPPER_LIP = 63;
constexpr int32_t LOWER_LIP = 67;
// Face, forehead and both iris sets.
constexpr int32_t MAX_LANDMARKS = 93;
constexpr float LIPS_THRESHOLD = 0.135f;
// Teeth are fully faded out below the first opening and fully shown from the second one on.
constexpr float TEETH_CLOSED = 0.12f;
constexpr float TEETH_OPEN = 0.19f;
}  // namespace Defaults

const PooledString& mainColor() {
    static const PooledString NAME("mainColor");
    return NAME;
}
}  // namespace

const PooledString FaceSubLipsFix::kMaskTexture("maskTexture");

// Each axis is divided by the face's extent on that axis, so the result does not depend on how
// large the face appears. With an image of 1000 x 1000 and a face size of 0.4 x 0.5, the extents
// are 400 and 500, and points 50 apart vertically give 0.1.
std::optional<float> mouthOpening(const Landmarks& landmarks, int32_t upper, int32_t lower) {
    const auto count = static_cast<int64_t>(landmarks.points.size());
    if (upper < 0 || lower < 0 || upper >= count || lower >= count)
        return std::nullopt;
    const glm::vec2 faceSize = landmarks.getFaceSize();
    const float width = static_cast<float>(landmarks.size.width) * faceSize.x;
    const float height = static_cast<float>(landmarks.size.height) * faceSize.y;
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(width > 0.0f) || !(height > 0.0f))
        return std::nullopt;
    const glm::vec2 delta =
        landmarks.points[static_cast<std::size_t>(upper)] - landmarks.points[static_cast<std::size_t>(lower)];
    const float dx = delta.x / width;
    const float dy = delta.y / height;
    return std::sqrt(dx * dx + dy * dy);
}

// The flag lets only the first failure through, so repeated calls of apply do not flood the log.
void FaceSubFix::warnUnmeasurable() {
    if (warned_)
        return;
    warned_ = true;
    BV_LOG_WARNING(
        "Face substitution: the mouth opening cannot be measured (landmark index outside the face or "
        "a face without size); the passes stay as they are\n");
}

// An opening equal to the threshold counts as open. At 0.135, an opening of 0.1 gives every index
// the same closed mask, while 0.2 gives the mask at that index, or null past the end of the list.
std::shared_ptr<Texture> FaceSubLipsFix::chooseMask(float opening, std::size_t index) const {
    if (lipsThreshold_ > opening)
        return maskOnMouthClosed_;
    return index < masksOnMouthOpened_.size() ? masksOnMouthOpened_[index] : nullptr;
}

// Null can mean that the opening was not measurable or that no mask exists for the index; the
// caller cannot tell which.
std::shared_ptr<Texture> FaceSubLipsFix::getMaskTexture(const Landmarks& landmarks, std::size_t index) const {
    const auto opening = mouthOpening(landmarks, upperLipLandmarksPointId_, lowerLipLandmarksPointId_);
    return opening ? chooseMask(*opening, index) : nullptr;
}

// Does nothing without a closed-mouth mask, or unless the passes that have the mask texture are
// exactly as many as the open-mouth masks. Three such passes and two masks leave all of them
// unchanged, so a pass never lacks its counterpart.
void FaceSubLipsFix::apply(const Landmarks& landmarks, const std::vector<std::shared_ptr<Pass>>& passes) {
    if (!maskOnMouthClosed_)
        return;
    std::size_t masked = 0;
    for (const auto& pass : passes)
        if (pass && pass->hasTexture(maskTextureName_))
            ++masked;
    if (masked != masksOnMouthOpened_.size())
        return;
    const auto opening = mouthOpening(landmarks, upperLipLandmarksPointId_, lowerLipLandmarksPointId_);
    if (!opening) {
        warnUnmeasurable();
        return;
    }
    // Counts masked passes only. If the second of three passes has no mask texture, the third one
    // gets mask 1, so the order of the passes decides the pairing.
    std::size_t index = 0;
    for (const auto& pass : passes) {
        if (!pass || !pass->hasTexture(maskTextureName_))
            continue;
        pass->setTexture(maskTextureName_, chooseMask(*opening, index++), DataType::Texture2D);
    }
}

void FaceSubLipsFix::read(Serialization::IDeserializationContext* context) {
    context->begin(Keys::LIPS);
    maskTextureName_ = PooledString(context->readString(Keys::MASK_TEXTURE_NAME, kMaskTexture.str()));
    // Both ids stay in locals until they pass the range check, so a refused id never reaches the
    // members. Valid ids are 0 to 92; mouthOpening still compares them with the points a face
    // really has.
    const int32_t upper = context->readInt32(Keys::UPPER_LIP, Defaults::UPPER_LIP);
    const int32_t lower = context->readInt32(Keys::LOWER_LIP, Defaults::LOWER_LIP);
    for (int32_t id : {upper, lower})
        if (id < 0 || id >= Defaults::MAX_LANDMARKS)
            throw Exception("Lip landmark index is out of range");
    upperLipLandmarksPointId_ = upper;
    lowerLipLandmarksPointId_ = lower;
    lipsThreshold_ = context->readFloat(Keys::LIPS_THRESHOLD, Defaults::LIPS_THRESHOLD);
    setEnabled(context->readBool(Keys::SHOULD_APPLY));
    context->begin(Keys::MASKS);
    if (context->hasValue(Keys::MOUTH_CLOSED_TEXTURE))
        context->readGenericReference(Keys::MOUTH_CLOSED_TEXTURE,
                                      [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
                                          // The callback captures this, so the object must still
                                          // exist when the context runs it. An object that is not
                                          // a texture becomes null, which makes apply return
                                          // early.
                                          maskOnMouthClosed_ = std::dynamic_pointer_cast<Texture>(object);
                                      });
    context->end();
    context->end();
}

void FaceSubLipsFix::write(Serialization::ISerializationContext* context) {
    context->begin(Keys::LIPS);
    context->writeString(Keys::MASK_TEXTURE_NAME, maskTextureName_.str());
    context->writeInt32(Keys::UPPER_LIP, upperLipLandmarksPointId_);
    context->writeInt32(Keys::LOWER_LIP, lowerLipLandmarksPointId_);
    context->writeFloat(Keys::LIPS_THRESHOLD, lipsThreshold_);
    context->writeBool(Keys::SHOULD_APPLY, isEnabled());
    context->begin(Keys::MASKS);
    context->writeReferenceGeneric(Keys::MOUTH_CLOSED_TEXTURE,
                                   std::static_pointer_cast<Serialization::SerializableWithUID>(maskOnMouthClosed_),
                                   "Asset.Texture");
    // Closes the masks section, then the lips section around it; reading nests them in the same
    // way.
    context->end();
    context->end();
}

// Rises linearly between the two limits and is scaled by alpha: an opening of 0.155 lies halfway
// between 0.12 and 0.19, so t is 0.5 and an alpha of 0.8 yields 0.4.
float FaceSubTeethFix::alphaForOpening(float opening, float alpha) {
    float t = (opening - Defaults::TEETH_CLOSED) / (Defaults::TEETH_OPEN - Defaults::TEETH_CLOSED);
    if (opening < Defaults::TEETH_CLOSED)
        t = 0.0f;
    else if (opening >= Defaults::TEETH_OPEN)
        t = 1.0f;
    return t * alpha;
}

// An unmeasurable opening reads as 0 here, that is, invisible teeth, whereas apply keeps the
// passes' present alpha.
float FaceSubTeethFix::evaluateTeethFixAlpha(const Landmarks& landmarks) const {
    const auto opening = mouthOpening(landmarks, Defaults::UPPER_LIP, Defaults::LOWER_LIP);
    return opening ? alphaForOpening(*opening, alpha_) : 0.0f;
}

void FaceSubTeethFix::apply(const Landmarks& landmarks, const std::vector<std::shared_ptr<Pass>>& passes) {
    const auto opening = mouthOpening(landmarks, Defaults::UPPER_LIP, Defaults::LOWER_LIP);
    if (!opening) {
        warnUnmeasurable();
        return;
    }
    const float teethAlpha = alphaForOpening(*opening, alpha_);
    for (const auto& pass : passes) {
        if (!pass)
            continue;
        // Passes without a main colour are skipped, so the list may mix passes of different kinds.
        const auto& parameters = pass->getParameters();
        const auto found = parameters.find(mainColor());
        if (found == parameters.end())
            continue;
        // The whole vector is read and written back because only its fourth component may change;
        // the colour itself is kept.
        glm::vec4 color = found->second->getValue<glm::vec4>();  // "invalid value type" for other kinds
        color.w = teethAlpha;
        found->second->setValue(color);
    }
}

void FaceSubTeethFix::read(Serialization::IDeserializationContext* context) {
    context->begin(Keys::TEETH);
    setEnabled(context->readBool(Keys::SHOULD_APPLY));
    // A scene without a stored alpha gets 1, which leaves the fade at its full range.
    alpha_ = context->readFloat(Keys::ALPHA, 1.0f);
    context->end();
}

void FaceSubTeethFix::write(Serialization::ISerializationContext* context) {
    context->begin(Keys::TEETH);
    context->writeBool(Keys::SHOULD_APPLY, isEnabled());
    context->writeFloat(Keys::ALPHA, alpha_);
    context->end();
}

}  // namespace BV::Diorel::Primitives::FaceSubFixes

/*
 * Turns a face's landmarks into the window, rotation and affine matrix of the base class's crop.
 * On a tracking update the landmarks come from the input's provider if it supplies them, otherwise
 * from the tracking frame. The alignment type then picks a method that writes the rotation and a
 * rectangle in image pixels, and updateWithLandmarks converts that rectangle to -1..1 coordinates.
 * A failure on the way leaves the crop invalid and the status at Loading. The integer landmarks
 * kept by the rotation and segmentation alignments also feed an array that scripts can read,
 * refreshed after the rectangle is final.
 */
#include "Src/Diorel/Features/NN/Providers/FaceCropTextureProvider.h"

#include <cmath>
#include <map>

#include <glm/matrix.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/StringFormat.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Resources/FaceLandmarksProvider.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Features::NN::Providers {

namespace {
namespace Keys {
constexpr Serialization::Key TYPE("type");
// The spelling of this key is part of the serialized form: read and write share it, so changing it
// would stop existing data from being found.
constexpr Serialization::Key ALIGNMENT_TYPE("aligmentType");
constexpr Serialization::Key AHQ_WEIGHT("ahqFCMW");
constexpr Serialization::Key TEXTURE_SCALE("textureScale");
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key EYE_INDEX("eyeIndex");
constexpr Serialization::Key HORIZONTAL_MARGIN("horizontalMargin");
constexpr Serialization::Key UP_MARGIN("upMargin");
constexpr Serialization::Key DOWN_MARGIN("downMargin");
}  // namespace Keys

constexpr uint32_t FACE_TRACKING = 1;
// The face tracker's results the crop is computed from: the face model and the eyes.
constexpr ::BV::Tracking::Face::Parameters::RequirementMask FACE_FEATURES =
    ::BV::Tracking::Face::Parameters::Requirement::CANDIDE;
// atan2 gives radians while cv::getRotationMatrix2D expects degrees.
constexpr double RADIANS_TO_DEGREES = 57.29578;

using Alignment = FaceCropTextureProvider::AlignmentType;

// The one table of names for read, write and the script enum. The numbers are cast straight to and
// from AlignmentType, so they must stay equal to its values.
const Serialization::EnumNames& alignmentNames() {
    static const Serialization::EnumNames NAMES = {
        {"RotationRect", 0},        {"RotationSquare", 1},  {"CelebAHQ", 2},
        {"FaceSegmentation", 3},    {"EyeSegmentation", 4}, {"NeutralityClassifier", 5},
        {"NeutralityGenerator", 6},
    };
    return NAMES;
}

// The reverse of alignmentNames, built from it on first use, so a new alignment is named in one
// place. If two names shared a value, emplace would keep the first one met.
const Serialization::EnumValueNames& alignmentTexts() {
    static const Serialization::EnumValueNames TEXTS = [] {
        Serialization::EnumValueNames texts;
        for (const auto& [name, value] : alignmentNames())
            texts.emplace(value, name);
        return texts;
    }();
    return TEXTS;
}

// The landmarks each alignment reads: one past the highest fixed index it uses.
std::size_t landmarksNeeded(Alignment alignment, std::int32_t eyeIndex) {
    // These counts must follow the indices used below: the rotation modes read points 36 and 45,
    // CelebAHQ reads up to 54, and the neutrality modes average 48 to 59. A value outside the enum
    // falls through to 0, which the caller takes as no crop.
    switch (alignment) {
        case Alignment::RotationRect:
        case Alignment::RotationSquare: return 46;
        case Alignment::CelebAHQ: return 55;
        // This mode reads no fixed index, but its bounding box needs at least one point.
        case Alignment::FaceSegmentation: return 1;
        case Alignment::EyeSegmentation: return eyeIndex == 0 ? 42 : 48;
        case Alignment::NeutralityClassifier:
        case Alignment::NeutralityGenerator: return 60;
    }
    return 0;
}

// OpenCV counts both end pixels of integer points, so x from 10 to 19 gives a width of 10 and a
// single point gives a 1 by 1 box.
FaceCropTextureProvider::IntRect boundingRect(const std::vector<FaceCropTextureProvider::IntPoint>& points) {
    std::vector<cv::Point> cv;
    cv.reserve(points.size());
    for (const auto& p : points)
        cv.emplace_back(p.x, p.y);
    const cv::Rect r = cv::boundingRect(cv);
    return {r.x, r.y, r.width, r.height};
}

float safe(float v) {
    if (std::fabs(v) >= 0.0001f)
        return v;
    return std::signbit(v) ? -0.0001f : 0.0001f;
}

// Stores the edges as given, without sorting them or checking units. The same rectangle holds
// pixels first and normalised values later.
void setRect(Rect& rect, float left, float bottom, float right, float top) {
    rect.setLeft(left);
    rect.setBottom(bottom);
    rect.setRight(right);
    rect.setTop(top);
}

}  // namespace

// A provider may be built with a null scene, as the replay code of the base does; init is then
// skipped.
FaceCropTextureProvider::FaceCropTextureProvider(Scene* scene) : CropTextureProvider(scene) {
    if (scene)
        init(scene);
}

FaceCropTextureProvider::~FaceCropTextureProvider() = default;

// Rejects a bad index with an exception, whereas read quietly turns anything but 1 into 0.
void FaceCropTextureProvider::setEyeIndex(std::int32_t index) {
    if (index != 0 && index != 1)
        throw Exception(string_format("Eye index must be 0 or 1, got %d", index));
    eyeIndex_ = index;
}

// Runs at the end of setInputTexture, when the chained provider is already the input's. The cast
// yields null for a provider without landmarks, and that null is what selects the tracking frame
// as the source elsewhere.
void FaceCropTextureProvider::onTextureUpdated() {
    faceLandmarksProvider_ = std::dynamic_pointer_cast<Resources::FaceLandmarksProvider>(getChainedProvider());
}

uint32_t FaceCropTextureProvider::getTrackingRequirement() const { return FACE_TRACKING; }

// Requests are merged, not assigned, so those already in the parameters survive. Nothing is asked
// for when the input brings its own landmarks. Face index 2 raises the number of faces to at least
// 3.
void FaceCropTextureProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    if (faceLandmarksProvider_)
        return;
    auto& face = parameters.faceParameters;
    face.requirementMask |= FACE_FEATURES;
    // A negative index names no face: it raises nothing (rather than a wrapped huge count).
    if (faceIndex_ >= 0)
        face.numberOfFaces = std::max<std::uint64_t>(face.numberOfFaces, static_cast<std::uint64_t>(faceIndex_) + 1);
}

// With a landmarks provider the frame is not looked at, so it may be null; without one, a null
// frame counts as no face.
void FaceCropTextureProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    if (faceLandmarksProvider_)
        updateWithTrackingTextureProvider();
    else
        updateWithTrackingPipeline(frame);
}

// The rectangle and rotation are not reset. The failures that lead here happen before either is
// written, so they keep the values of the last good update.
void FaceCropTextureProvider::markNoFace() {
    getCropInfo().isValid = false;
    loadStatus_ = Resources::LoadStatus::Loading;
}

void FaceCropTextureProvider::updateWithTrackingPipeline(const Infrastructure::ITrackingFrame* frame) {
    const Landmarks* landmarks = nullptr;
    // The sign test must come before the cast, since -1 as a size_t would be a huge index.
    if (frame && faceIndex_ >= 0 && static_cast<std::size_t>(faceIndex_) < frame->getFaceLandmarkCount())
        landmarks = frame->getFaceLandmarks(static_cast<std::size_t>(faceIndex_));
    if (!landmarks) {
        markNoFace();
        return;
    }
    if (!updateWithLandmarks(*landmarks)) {
        markNoFace();
        return;
    }
    loadStatus_ = Resources::LoadStatus::Loaded;
    getCropInfo().isValid = true;
}

void FaceCropTextureProvider::updateWithTrackingTextureProvider() {
    // The order matters: the short circuit keeps updateWithLandmarks from running on a provider
    // that has no coordinates yet.
    if (!faceLandmarksProvider_ || faceLandmarksProvider_->getFaceLandmarksCoords().empty() ||
        !updateWithLandmarks(faceLandmarksProvider_->getFaceLandmarks())) {
        markNoFace();
        return;
    }
    loadStatus_ = Resources::LoadStatus::Loaded;
    getCropInfo().isValid = true;
}

// Computes the crop in pixels, then normalises it in place. The conversion may run just once per
// calculation, because a second pass would treat -1..1 values as pixels; hence the early return
// when nothing was computed. cropRect must not be null.
bool FaceCropTextureProvider::updateWithLandmarks(const Landmarks& landmarks) {
    if (!calculateROIandRotationAngle(landmarks))
        return false;
    const float w = static_cast<float>(landmarks.size.width), h = static_cast<float>(landmarks.size.height);
    Rect& r = *getCropInfo().cropRect;
    // With an image 200 wide and 100 high, left 50 becomes -0.5 and bottom 75 becomes -0.5. The
    // arguments are evaluated before setRect stores an edge, so reading and writing the same
    // rectangle does not mix units.
    setRect(r, 2.0f * r.getLeft() / w - 1.0f, 1.0f - 2.0f * r.getBottom() / h, 2.0f * r.getRight() / w - 1.0f,
            1.0f - 2.0f * r.getTop() / h);
    // The array exists once a script has asked for it. It is refreshed here, after normalising,
    // because the crop transform works from the normalised window.
    if (croppedLandmarks_)
        updateCroppedLandmarks();
    return true;
}

// Checks everything the alignment methods rely on before any of them writes to the crop. They
// index points directly and divide by the image size without tests of their own.
bool FaceCropTextureProvider::calculateROIandRotationAngle(const Landmarks& landmarks) {
    const std::size_t needed = landmarksNeeded(alignmentType_, eyeIndex_);
    if (needed == 0)
        return false;  // unknown alignment: no crop rather than the old one renormalised
    if (landmarks.points.size() < needed || landmarks.size.width <= 0 || landmarks.size.height <= 0) {
        // Logs once per run of short landmark sets rather than on each frame; the next usable set
        // clears the flag.
        if (!warnedShortLandmarks_)
            BV_LOG_WARNING("[FaceCropTextureProvider] %zu landmarks cannot carry alignment %d (%zu needed)\n",
                           landmarks.points.size(), static_cast<int>(alignmentType_), needed);
        warnedShortLandmarks_ = true;
        return false;
    }
    warnedShortLandmarks_ = false;
    switch (alignmentType_) {
        case Alignment::RotationRect: calculateROIandRotationAngle_RotationRect(landmarks); break;
        case Alignment::RotationSquare: calculateROIandRotationAngle_RotationSquare(landmarks); break;
        case Alignment::CelebAHQ: calculateROIandRotationAngle_CelebAHQ(landmarks); break;
        case Alignment::FaceSegmentation: calculateROIandRotationAngle_FaceSegmentation(landmarks); break;
        case Alignment::EyeSegmentation: calculateROIandRotationAngle_EyeSegmentation(landmarks); break;
        case Alignment::NeutralityClassifier: calculateFullAffine_NeutralityClassifier(landmarks); break;
        case Alignment::NeutralityGenerator: calculateFullAffine_NeutralityGenerator(landmarks); break;
    }
    return true;
}

// Copies the half-open range first..end, cutting it at the number of points. Coordinates are
// truncated toward zero, so 12.9 becomes 12.
void FaceCropTextureProvider::setLandmarkPoints(const std::vector<glm::vec2>& points, std::size_t first,
                                                std::size_t end) {
    landmarkPoints_.clear();
    for (std::size_t i = first; i < end && i < points.size(); ++i)
        landmarkPoints_.push_back({static_cast<std::int32_t>(points[i].x), static_cast<std::int32_t>(points[i].y)});
}

void FaceCropTextureProvider::calculateROIandRotationAngle_RotationRect(const Landmarks& landmarks) {
    calculateROIandRotationAngle_Rotation(landmarks, false);
}

void FaceCropTextureProvider::calculateROIandRotationAngle_RotationSquare(const Landmarks& landmarks) {
    calculateROIandRotationAngle_Rotation(landmarks, true);
}

// Takes the roll angle from points 36 and 45, turns all points by it about the centre of their
// bounding box so that this line becomes level, and boxes them again. That second box is then
// enlarged into the window.
void FaceCropTextureProvider::calculateROIandRotationAngle_Rotation(const Landmarks& landmarks, bool square) {
    setLandmarkPoints(landmarks.points, 0, landmarks.points.size());
    const IntPoint& a = landmarkPoints_[36];
    const IntPoint& b = landmarkPoints_[45];
    // Pixel y grows downward, so the angle is positive when point 45 is lower: from (100, 100) to
    // (200, 200) gives pi/4.
    const float rotation = static_cast<float>(std::atan2(double(b.y - a.y), double(b.x - a.x)));
    getCropInfo().rotation = rotation;
    const IntRect box = boundingRect(landmarkPoints_);
    const cv::Point2f centre(static_cast<float>(std::lrint((2.0 * box.x + box.width) * 0.5)),
                             static_cast<float>(std::lrint((2.0 * box.y + box.height) * 0.5)));
    // A positive angle turns counter-clockwise on screen in OpenCV, which levels a line that
    // slopes down to the right. The resulting 2 by 3 matrix holds doubles, so it has to be read
    // with at<double>.
    const cv::Mat m = cv::getRotationMatrix2D(centre, double(rotation) * RADIANS_TO_DEGREES, 1.0);
    const double matrix[6] = {m.at<double>(0, 0), m.at<double>(0, 1), m.at<double>(0, 2),
                              m.at<double>(1, 0), m.at<double>(1, 1), m.at<double>(1, 2)};
    const IntRect upright =
        getExpandedAxisAlignedBBoxOfFace(boundingRect(rotatePoints(landmarkPoints_, matrix)), square);
    // Bottom receives the smaller pixel y here, while CelebAHQ and the margin-based modes give it
    // the larger one.
    setRect(*getCropInfo().cropRect, float(upright.x), float(upright.y), float(upright.x + upright.width),
            float(upright.y + upright.height));
}

// The matrix is row-major, three values per row. Results are rounded to the nearest pixel, not
// truncated as in setLandmarkPoints.
std::vector<FaceCropTextureProvider::IntPoint> FaceCropTextureProvider::rotatePoints(
    const std::vector<IntPoint>& points, const double m[6]) const {
    std::vector<IntPoint> out;
    out.reserve(points.size());
    for (const IntPoint& p : points)
        out.push_back({static_cast<std::int32_t>(std::lrint(m[0] * p.x + m[1] * p.y + m[2])),
                       static_cast<std::int32_t>(std::lrint(m[3] * p.x + m[4] * p.y + m[5]))});
    return out;
}

FaceCropTextureProvider::IntRect FaceCropTextureProvider::getExpandedAxisAlignedBBoxOfFace(IntRect r,
                                                                                           bool square) const {
    // The growth is worked out per side, so the box stays centred: width 100 at scale 1.5 gives 25
    // on each side and a width of 150. A scale of 1 changes nothing and a smaller one shrinks the
    // box.
    const auto ey = static_cast<std::int32_t>(static_cast<float>(r.height) * (textureScale_.y - 1.0f) * 0.5f);
    const auto ex = static_cast<std::int32_t>(static_cast<float>(r.width) * (textureScale_.x - 1.0f) * 0.5f);
    r.x -= ex;
    r.y -= ey;
    r.width += 2 * ex;
    r.height += 2 * ey;
    // Squaring extends the shorter side to the longer one. For 151 by 100, y moves up by 25 and
    // the height becomes 151, the odd pixel going to the lower edge.
    if (square) {
        if (r.height < r.width) {
            r.y -= (r.width - r.height) / 2;
            r.height = r.width;
        } else {
            r.x -= (r.height - r.width) / 2;
            r.width = r.height;
        }
    }
    return r;
}

// Averages the half-open range first..end. End must be greater than first, as the sum is divided
// by their difference.
glm::vec2 FaceCropTextureProvider::getAveragePoint(const std::vector<glm::vec2>& points, std::size_t first,
                                                   std::size_t end) const {
    if (end > points.size())
        throw Exception("Insufficient amount of landmarks - " + std::to_string(points.size()));
    glm::vec2 sum(0.0f);
    for (std::size_t i = first; i < end; ++i)
        sum += points[i];
    return sum / static_cast<float>(end - first);
}

void FaceCropTextureProvider::calculateROIandRotationAngle_CelebAHQ(const Landmarks& landmarks) {
    const auto& p = landmarks.points;
    const glm::vec2 a = getAveragePoint(p, 42, 48), b = getAveragePoint(p, 36, 42);
    const glm::vec2 eyes = (a + b) / 2.0f, mouth = (p[48] + p[54]) / 2.0f;
    const glm::vec2 d = eyes - mouth;
    // Adds the vector from b to a and the mouth-to-eyes vector turned by a quarter, so both axes
    // of the face shape the angle. For an upright face with a - b = (60, 0) and d = (0, -50) this
    // is atan2(0, 110) = 0.
    getCropInfo().rotation = std::atan2((a.y - b.y) + d.x, (a.x - b.x) - d.y);
    // The weight slides the centre from the eyes (0) to the mouth (1). With eyes at y 100, mouth
    // at y 150 and weight 0.1 the centre is at y 105.
    const glm::vec2 c = eyes - ahqFaceCenterMouthWeight_ * d;
    const auto& m = landmarks.rigidBodyTransform.m;
    // The length of the first three matrix elements serves as the window's half-size in pixels,
    // before textureScale is applied per axis.
    const float s = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    const float hx = s * textureScale_.x, hy = s * textureScale_.y;
    setRect(*getCropInfo().cropRect, c.x - hx, c.y + hy, c.x + hx, c.y - hy);
}

// Expects landmarkPoints_ to be filled. Margins are fractions of the box, the horizontal one
// applied on both sides: x 50 and width 100 with margin 0.2 give edges at 30 and 170.
void FaceCropTextureProvider::calculateROIandRotationAngle_ApplyMargins() {
    const IntRect box = boundingRect(landmarkPoints_);
    const float x = float(box.x), y = float(box.y), w = float(box.width), h = float(box.height);
    setRect(*getCropInfo().cropRect, x - w * horizontalMargin_, (y + h) + h * downMargin_,
            (x + w) + w * horizontalMargin_, y - h * upMargin_);
}

void FaceCropTextureProvider::calculateROIandRotationAngle_FaceSegmentation(const Landmarks& landmarks) {
    setLandmarkPoints(landmarks.points, 0, landmarks.points.size());
    // Written explicitly because the crop may still hold the angle of another alignment.
    getCropInfo().rotation = 0.0f;
    calculateROIandRotationAngle_ApplyMargins();
}

void FaceCropTextureProvider::calculateROIandRotationAngle_EyeSegmentation(const Landmarks& landmarks) {
    // Index 0 takes points 36 to 41 and index 1 points 42 to 47. The count check for the chosen
    // eye guarantees all six, so entries 0 and 3 below exist.
    const std::size_t first = eyeIndex_ == 0 ? 36 : 42;
    setLandmarkPoints(landmarks.points, first, first + 6);
    const IntPoint& q0 = landmarkPoints_[0];
    const IntPoint& q3 = landmarkPoints_[3];
    getCropInfo().rotation = static_cast<float>(std::atan2(double(q3.y - q0.y), double(q3.x - q0.x)));
    calculateROIandRotationAngle_ApplyMargins();
}

void FaceCropTextureProvider::calculateFullAffine_NeutralityClassifier(const Landmarks& landmarks) {
    // Where the averages of points 42-47, 36-41 and 48-59 should land in crop coordinates, in that
    // order, with y pointing down. The window spans -1..1, so the first two fall above it and the
    // third at its centre.
    static const glm::vec2 TARGETS[3] = {{0.5f, -2.0f}, {-0.5f, -2.0f}, {0.0f, 0.0f}};
    calculateFullAffine(landmarks, TARGETS);
}

void FaceCropTextureProvider::calculateFullAffine_NeutralityGenerator(const Landmarks& landmarks) {
    static const glm::vec2 TARGETS[3] = {{0.5f, -1.5f}, {-0.5f, -1.5f}, {0.0f, 0.16666667f}};
    calculateFullAffine(landmarks, TARGETS);
}

// Solves the affine map that takes three landmark averages to their targets, then splits its
// linear part into a rotation phi, a shear k and the scales q and r. Rotation and scales become
// the ordinary crop window; the shear, which a rotated rectangle cannot express, goes into
// fullAffine.
void FaceCropTextureProvider::calculateFullAffine(const Landmarks& landmarks, const glm::vec2 targets[3]) {
    const float w = static_cast<float>(landmarks.size.width), h = static_cast<float>(landmarks.size.height);
    const auto normalised = [&](glm::vec2 p) { return cv::Point2f(2.0f * p.x / w - 1.0f, 1.0f - 2.0f * p.y / h); };
    const auto& p = landmarks.points;
    const cv::Point2f from[3] = {normalised(getAveragePoint(p, 42, 48)), normalised(getAveragePoint(p, 36, 42)),
                                 normalised(getAveragePoint(p, 48, 60))};
    const cv::Point2f to[3] = {
        {targets[0].x, targets[0].y}, {targets[1].x, targets[1].y}, {targets[2].x, targets[2].y}};
    cv::Mat t;
    // OpenCV returns doubles; the conversion makes the at<float> reads below match the element
    // type.
    cv::getAffineTransform(from, to).convertTo(t, CV_32F);
    const float t00 = t.at<float>(0, 0), t01 = t.at<float>(0, 1), t02 = t.at<float>(0, 2);
    const float t10 = t.at<float>(1, 0), t11 = t.at<float>(1, 1), t12 = t.at<float>(1, 2);
    // The source points have y up and the targets y down, so t11 is negative for an upright face.
    // Phi is then near pi in size and q negative, which leaves the rectangle's left edge to the
    // right of its right edge.
    const float phi = std::atan2(t10, t11);
    const float c = std::cos(phi), s = std::sin(phi);
    const float k = (s * t00 + c * t01) / safe(c * t00 - s * t01);
    const float q = safe(t00 / safe(c + s * k));
    const float r = safe(std::sqrt(t10 * t10 + t11 * t11));
    const float d = safe(t00 * t11 - t01 * t10);
    // Inverts the map at (0, 0) to find the input point that lands on the crop's centre. With t00
    // = 2.5, t11 = -5, t12 = -1 and the rest 0, y0 is 2.5 / -12.5 = -0.2, so cy is 0.6 of the
    // height.
    const float x0 = (t01 * t12 - t02 * t11) / d, y0 = (t02 * t10 - t00 * t12) / d;
    const float cx = w * (1.0f + x0) / 2.0f, cy = h * (1.0f - y0) / 2.0f;
    CropInfo& info = getCropInfo();
    info.rotation = phi;
    setRect(*info.cropRect, cx - w / (2.0f * q), cy - h / (2.0f * r), cx + w / (2.0f * q), cy + h / (2.0f * r));
    // Rotation and rectangle must be set before this, as both matrices are built from them. They
    // differ in shear alone, so the product is the identity, up to rounding, when k is 0.
    const glm::mat3 sheared = computeCropMatrix(info, 1.0f, k);
    const glm::mat3 plain = computeCropMatrix(info, 1.0f, 0.0f);
    info.fullAffine = plain * glm::inverse(sheared);
}

// Creates the array on the first call, two floats per landmark held at that moment, and returns
// the same one afterwards. Later updates rewrite its contents in place. Throws when there is no
// scene or no script engine.
const std::shared_ptr<Duk::DukTypedArray<float>>& FaceCropTextureProvider::getCroppedLandmarks() {
    if (!croppedLandmarks_) {
        Scene* scene = getScene();
        ScriptManager* scripts = scene ? servicesOf(scene)->getScriptManager() : nullptr;
        if (!scripts)
            throw Exception("Cropped landmarks need the script engine of a scene");
        croppedLandmarks_ = Duk::makeFloatArray(scripts->getBinder().getContext(), 2 * landmarkPoints_.size());
        updateCroppedLandmarks();
    }
    return croppedLandmarks_;
}

void FaceCropTextureProvider::updateCroppedLandmarks() {
    const auto& input = getInputTexture();
    if (!input || landmarkPoints_.empty() || !croppedLandmarks_)
        return;
    const float w = static_cast<float>(input->getWidth()), h = static_cast<float>(input->getHeight());
    const glm::mat3& crop = getCropTransform();
    // The array keeps the length it was made with: only the points that fit are written.
    const std::size_t fit = std::min(landmarkPoints_.size(), croppedLandmarks_->count() / 2);
    float* out = croppedLandmarks_->data;
    for (std::size_t i = 0; i < fit; ++i) {
        // Pixels go to -1..1 with y up, through the crop, and back to pixels scaled by the input's
        // size rather than the window's. A crop result of (0, 0) is therefore written as (w/2,
        // h/2).
        const glm::vec3 uv = crop * glm::vec3(2.0f * float(landmarkPoints_[i].x) / w - 1.0f,
                                              1.0f - 2.0f * float(landmarkPoints_[i].y) / h, 1.0f);
        out[2 * i] = (uv.x + 1.0f) / 2.0f * w;
        out[2 * i + 1] = (uv.y + 1.0f) / 2.0f * h;
    }
}

void FaceCropTextureProvider::read(Serialization::IDeserializationContext* context) {
    CropTextureProvider::read(context);
    alignmentType_ = static_cast<AlignmentType>(context->readEnum(Keys::ALIGNMENT_TYPE, alignmentNames()));
    ahqFaceCenterMouthWeight_ = context->readFloat(Keys::AHQ_WEIGHT);
    textureScale_ = context->readVec2f(Keys::TEXTURE_SCALE);
    const float faceIndex = context->readFloat(Keys::FACE_INDEX);
    // The index is stored as a float. Converting NaN, infinity or a value beyond the int32 range
    // would be undefined, so these become -1, which selects no face.
    faceIndex_ = std::isfinite(faceIndex) && std::fabs(faceIndex) < 2.0e9f ? static_cast<std::int32_t>(faceIndex) : -1;
    const std::int32_t eye = context->readInt32(Keys::EYE_INDEX, 0);
    eyeIndex_ = eye == 1 ? 1 : 0;
    horizontalMargin_ = context->readFloat(Keys::HORIZONTAL_MARGIN, 0.0f);
    upMargin_ = context->readFloat(Keys::UP_MARGIN, 0.0f);
    downMargin_ = context->readFloat(Keys::DOWN_MARGIN, 0.0f);
}

void FaceCropTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString(Keys::TYPE, typeNameString);
    CropTextureProvider::write(context);
    context->writeEnum(Keys::ALIGNMENT_TYPE, static_cast<std::int32_t>(alignmentType_), alignmentTexts());
    context->writeFloat(Keys::AHQ_WEIGHT, ahqFaceCenterMouthWeight_);
    context->writeVec2f(Keys::TEXTURE_SCALE, textureScale_);
    // A float holds whole numbers exactly up to 16777216, so ordinary indices survive the round
    // trip through read.
    context->writeFloat(Keys::FACE_INDEX, static_cast<float>(faceIndex_));
    context->writeInt32(Keys::EYE_INDEX, eyeIndex_);
    context->writeFloat(Keys::HORIZONTAL_MARGIN, horizontalMargin_);
    context->writeFloat(Keys::UP_MARGIN, upMargin_);
    context->writeFloat(Keys::DOWN_MARGIN, downMargin_);
}

// Replaces the base's empty visit, so visitors do get to see this provider. The visitor must not
// be null.
void FaceCropTextureProvider::visit(Resources::IResourceProviderVisitor* visitor) { visitor->visit(this); }

// Properties go through the setters, so a script that assigns eyeIndex 2 meets the same exception
// as C++ code.
void FaceCropTextureProvider::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = FaceCropTextureProvider;
    binder.beginClass<Self, CropTextureProvider>("FaceCropTextureProvider", PUBLIC);
    binder.addProperty(
        "faceCenterMouthWeight", [](Self& self) { return self.getAhqFaceCenterMouthWeight(); },
        [](Self& self, float weight) { self.setAhqFaceCenterMouthWeight(weight); }, PUBLIC);
    binder.addProperty(
        "alignmentType", [](Self& self) { return self.getAlignmentType(); },
        [](Self& self, AlignmentType type) { self.setAlignmentType(type); }, INTERNAL);
    binder.addProperty(
        "textureScale", [](Self& self) { return self.getTextureScale(); },
        [](Self& self, const glm::vec2& scale) { self.setTextureScale(scale); }, PUBLIC);
    binder.addProperty(
        "faceIndex", [](Self& self) { return self.getFaceIndex(); },
        [](Self& self, std::int32_t index) { self.setFaceIndex(index); }, PUBLIC);
    binder.addProperty(
        "eyeIndex", [](Self& self) { return self.getEyeIndex(); },
        [](Self& self, std::int32_t index) { self.setEyeIndex(index); }, INTERNAL);
    binder.addProperty(
        "horizontalMargin", [](Self& self) { return self.getHorizontalMargin(); },
        [](Self& self, float margin) { self.setHorizontalMargin(margin); }, INTERNAL);
    binder.addProperty(
        "upMargin", [](Self& self) { return self.getUpMargin(); },
        [](Self& self, float margin) { self.setUpMargin(margin); }, INTERNAL);
    binder.addProperty(
        "downMargin", [](Self& self) { return self.getDownMargin(); },
        [](Self& self, float margin) { self.setDownMargin(margin); }, INTERNAL);
    binder.addExternalMethod(
        "getCroppedLandmarks",
        [](Self& self) -> std::shared_ptr<JsRef> {
            const auto& array = self.getCroppedLandmarks();
            // Gives the script null when the array's reference is no longer live. Otherwise the
            // array is pushed first, since JsRef is handed just the context and has to find the
            // value there.
            if (!array->reference.isLive())
                return nullptr;
            array->reference.push();
            return std::make_shared<JsRef>(array->reference.context());
        },
        INTERNAL);
    binder.endClass();

    binder.beginScope("MachineLearning", PUBLIC);
    binder.beginScope("AlignmentType", INTERNAL);
    // Uses the serialization table, so scripts see the same names and numbers as saved data.
    for (const auto& [name, value] : alignmentNames())
        binder.addEnumValue(std::string(name), value, INTERNAL);
    binder.endScope();
    binder.endScope();
}

}  // namespace BV::Diorel::Features::NN::Providers

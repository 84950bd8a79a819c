/*
 * Decides which expressions are active for the tracked faces of a frame, from landmark measures,
 * the head pose and the neural system's answers. The detectors pass a yes/no level to applyLevel,
 * which leaves framesInState at 1 on the frame of a change; trigger names and handler calls are
 * read from that mark. analyzeFaceExpressions drives a frame: it sizes the per-face state, runs
 * the emotions, the landmark and movement detectors and buildTriggers, then notifies handlers
 * about the first face. Per-face state sits in parallel vectors indexed by the face's position in
 * the landmark list. The landmark and movement detectors use one threshold while active and
 * another while inactive, so a value hovering at one limit does not flicker.
 */
#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/FaceExpressionAnalyzer.h"

#include "Src/Common/Utils.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Image/Conversion/ImageConvertations.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Parameters/FaceTrackingParameters.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/FacialExpression/FacialExpressionSystem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

namespace BV {

namespace {

namespace AnalyzerConstants {
// Counts entries, not frames: analyzeBrowsLandmarks appends the frame's value twice, so 60 entries
// span 30 frames.
constexpr std::size_t BROW_HISTORY_LENGTH = 60;
constexpr std::size_t EMOTION_POINTS = 68;

// The mouth opens above 0.1 and then stays open until the measure is 0.04 or less, so 0.06 keeps
// whichever state it finds.
constexpr double MOUTH_OPEN_WHILE_OPEN = 0.04;
constexpr double MOUTH_OPEN_WHILE_CLOSED = 0.1;

// Brow limits are ratios to a quantile of the face's own recent values. With a quantile of 0.5, a
// raise starts above 0.5875 and holds above 0.565.
constexpr float BROWS_RAISE_QUANTILE = 0.3f;
constexpr float BROWS_RAISED_WHILE_RAISED = 1.13f;
constexpr float BROWS_RAISED_WHILE_NOT = 1.175f;
constexpr float BROWS_FROWN_QUANTILE = 0.5f;
// Straight after a raise the frown limit is the strictest of the three, so brows dropping back
// from a raise are less easily taken for a frown.
constexpr float BROWS_FROWNED_WHILE_RAISED = 0.9f;
constexpr float BROWS_FROWNED_WHILE_FROWNED = 0.95f;
constexpr float BROWS_FROWNED_OTHERWISE = 0.93f;

// Values below these count as not yet learned. New faces start at 0, which is how the kiss and
// smile steps recognise them.
constexpr float FACTOR_UNSET = 0.001f;
constexpr float WIDTH_AVERAGE_UNSET = 0.001f;
// Ratios of the current mouth width to its running average. With an average of 0.5 and factors of
// 1, a kiss starts below 0.425 and holds below 0.465; a smile starts above 0.57 and holds above
// 0.54.
constexpr float KISS_WHILE_KISSING = 0.93f;
constexpr float KISS_OTHERWISE = 0.85f;
constexpr float SMILE_WHILE_SMILING = 1.08f;
constexpr float SMILE_OTHERWISE = 1.14f;
constexpr double WIDTH_AVERAGE_FRESH = 0.01;
// The average adapts at half speed during a kiss or smile, so a held expression is slower to
// become the new normal width.
constexpr double RATE_WHILE_EXPRESSED = 0.0125;
constexpr double RATE_OTHERWISE = 0.025;
constexpr double FACTOR_RATE_MULTIPLE = 4.0;
constexpr double FACTOR_TARGET_EXPRESSED = 1.7;

// These compare an eye's opening, so smaller means more closed: it closes below 0.015 and reopens
// only at 0.022 or more.
constexpr float EYE_CLOSED_WHILE_CLOSED = 0.022f;
constexpr float EYE_CLOSED_WHILE_OPEN = 0.015f;

// Per head movement: the thresholds while inactive and while active.
constexpr std::array<double, FaceExpressionAnalyzer::MOVEMENT_COUNT> MOVEMENT_START = {0.35, 0.35, 0.8, 1.8, 2.0, 1.8};
constexpr std::array<double, FaceExpressionAnalyzer::MOVEMENT_COUNT> MOVEMENT_HOLD = {0.12, 0.12, 0.2, 0.8, 0.8, 0.8};
// A movement stays active this long after its measure last passed the threshold.
constexpr auto MOVEMENT_LINGER = std::chrono::milliseconds(170);
}  // namespace AnalyzerConstants

// The enum value is the index into the records, so the order of ExpressionType and of the array
// must agree. at() throws for a value outside the array.
Expression& record(FaceExpressions& expressions, ExpressionType type) {
    return expressions.expressions.at(static_cast<std::size_t>(type));
}

const Expression& record(const FaceExpressions& expressions, ExpressionType type) {
    return expressions.expressions.at(static_cast<std::size_t>(type));
}

// The edge rule: a held level counts one more frame, a changed one starts at 1.
void applyLevel(Expression& expression, bool level) {
    if (expression.isActive == level) {
        ++expression.framesInState;
    } else {
        expression.isActive = level;
        expression.framesInState = 1;
    }
}

// True only between the applyLevel call that switched the record and the next one on it, so edges
// must be read after the detectors and within the same frame.
bool justActivated(const Expression& expression) { return expression.isActive && expression.framesInState == 1; }
bool justDeactivated(const Expression& expression) { return !expression.isActive && expression.framesInState == 1; }

float action(const Landmarks& landmarks, Landmarks::Actions which) { return landmarks.getActionIntensity(which); }

float wrapAngle(float difference) {
    constexpr auto PI = std::numbers::pi_v<float>;
    return difference > PI ? 2.0f * PI - difference : difference;
}

// Length of the first row of the linear part; analyzeMovement compares two of these to get the
// change in scale.
double rowLength(const SimilarityTransform3D<float>& t) {
    return std::sqrt(static_cast<double>(t.m[0]) * t.m[0] + static_cast<double>(t.m[1]) * t.m[1] +
                     static_cast<double>(t.m[2]) * t.m[2]);
}

// The frame image, upright, in pixels of its own.
cv::Mat uprightImage(const ImageObjC& image, RectTransform transform) {
    const cv::Mat view = OpenCVUtils::OpenCVMatFromImage(&image, false);
    // Only the quarter turns are undone; without any (a flip alone included)
    // the image is copied as it is.
    if (transform.quarterTurns() == 0 || view.empty())
        return view.clone();
    const bool swaps = transform.swapsAxes();
    // Rows come first in cv::Mat, so a 640 by 480 image with swapped axes gets 640 rows and 480
    // columns.
    cv::Mat upright =
        cv::Mat::zeros(swaps ? image.width : image.height, swaps ? image.height : image.width, CV_8UC(view.channels()));
    // Wraps the pixels of `upright` without owning them: the rotation writes straight into the
    // matrix, and the do-nothing deallocator leaves the matrix to free them.
    ImageBase target(upright.data, upright.cols, upright.rows, upright.step[0], image.colorSpace,
                     ImageBase::doNothingDeallocator);
    ImageConvertations::rotateImage(image, target, transform);
    return upright;
}

}  // namespace

FaceExpressionAnalyzer::FaceExpressionAnalyzer() : FaceExpressionAnalyzer(Clock::now, nullptr) {}

// An empty clock is replaced by the steady clock, so clock_ can be called without a check.
FaceExpressionAnalyzer::FaceExpressionAnalyzer(ClockFunction clock,
                                               std::unique_ptr<OE::FacialExpression::System> system)
    : clock_(clock ? std::move(clock) : ClockFunction(Clock::now)), facialExpressionSystem_(std::move(system)) {
    if (!facialExpressionSystem_)
        facialExpressionSystem_ = std::make_unique<OE::FacialExpression::System>(true, Utils::getCachePath());
}

// Defined here, where System is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to destroy it.
FaceExpressionAnalyzer::FaceExpressionAnalyzer(FaceExpressionAnalyzer&&) noexcept = default;
FaceExpressionAnalyzer& FaceExpressionAnalyzer::operator=(FaceExpressionAnalyzer&&) noexcept = default;
FaceExpressionAnalyzer::~FaceExpressionAnalyzer() = default;

void FaceExpressionAnalyzer::analyzeFaceExpressions(ImageObjC* image, TrackingData* trackingData,
                                                    const Tracking::Face::Parameters& parameters) {
    if (!trackingData)
        return;
    FaceTrackingData& faceData = trackingData->faceTrackingData;
    std::vector<Landmarks>& faces = faceData.faceLandmarks;
    // State is matched to faces by position alone, so when the number of faces changes, the
    // learned state of all of them is dropped rather than handed to the wrong face. After reset or
    // restart the state is empty, so the next frame with faces also comes through here.
    if (faces.size() != faceStates_.size() || faceData.faceWasJustInitialised) {
        faceData.expressions = FaceExpressions();
        clearFaceState();
    }
    const std::size_t count = faces.size();
    faceStates_.resize(count);
    browHistories_.resize(count);
    previousTransforms_.resize(count);
    movementTimes_.resize(count);
    // New faces get 0, the unset mark: kiss and smile stay off on their first frame, and
    // updateKissSmileAverage then takes the measured width as the average.
    mouthWidthAverages_.resize(count, 0.0f);
    kissFactors_.resize(count, 0.0f);
    smileFactors_.resize(count, 0.0f);

    if (count != 0) {
        // Runs after the resize because it writes into faceStates_, and before the loop so that
        // buildTriggers sees this frame's emotion changes.
        if (parameters.needs(Tracking::Face::Parameters::Requirement::EXPRESSIONS))
            analyzeEmotions(image, trackingData, parameters);

        for (std::size_t i = 0; i < count; ++i) {
            Landmarks& landmarks = faces[i];
            FaceExpressions& expressions = faceStates_[i];
            movementTimes_[i].resize(MOVEMENT_COUNT);
            analyzeBrowsLandmarks(landmarks, expressions, browHistories_[i]);
            analyzeMouthExpressionsLandmarks(landmarks, expressions);
            analyzeKissLandmarks(landmarks, expressions, mouthWidthAverages_[i], kissFactors_[i]);
            analyzeSmileLandmarks(landmarks, expressions, mouthWidthAverages_[i], smileFactors_[i]);
            // Must follow the kiss and smile tests: they compare the width with the average of
            // earlier frames, and this step needs their fresh results to choose its rates.
            updateKissSmileAverage(landmarks, expressions, mouthWidthAverages_[i], smileFactors_[i], kissFactors_[i]);
            analyzeEyesExpressionsLandmarks(landmarks, expressions);
            analyzeMovement(landmarks, expressions, previousTransforms_[i], movementTimes_[i]);
            buildTriggers(expressions);
            landmarks.expressions = expressions;
            // Stored only after analyzeMovement has compared the new pose with the old one; stored
            // earlier, every movement would measure as zero.
            previousTransforms_[i] = landmarks.rigidBodyTransform;
        }
        // notifyHandlersIfNeeded reads this copy, so it has to be filled first.
        faceData.expressions = faces.front().expressions;
        notifyHandlersIfNeeded(*trackingData);
    }
    // Also set on frames without faces, so the next movement rates are divided by the time since
    // the last analysed frame, not since the last face.
    lastAnalysisTime_ = clock_();
}

OE::FacialExpression::InputData FaceExpressionAnalyzer::emotionInput(const ImageObjC& image,
                                                                     const TrackingData& trackingData) {
    OE::FacialExpression::InputData input;
    input.image = uprightImage(image, trackingData.cameraInfo.inputTransform());
    const double inputWidth = input.image.cols;
    const double inputHeight = input.image.rows;
    for (const Landmarks& landmarks : trackingData.faceTrackingData.faceLandmarks) {
        // The entry is added before the size check, so a face that cannot be placed still holds an
        // empty slot and later faces keep their index.
        std::vector<cv::Point>& points = input.facePoints.emplace_back();
        // Points of a set without an image size cannot be placed: none are sent.
        if (landmarks.size.width <= 0 || landmarks.size.height <= 0)
            continue;
        // Landmarks may be measured in an image of another size. With landmarks in 320 by 240 and
        // an upright image of 640 by 480, the point (100, 50) becomes (200, 100).
        const double scaleX = inputWidth / landmarks.size.width;
        const double scaleY = inputHeight / landmarks.size.height;
        const std::size_t used = std::min(AnalyzerConstants::EMOTION_POINTS, landmarks.points.size());
        points.reserve(used);
        for (std::size_t p = 0; p < used; ++p)
            points.emplace_back(static_cast<int>(std::lround(landmarks.points[p].x * scaleX)),
                                static_cast<int>(std::lround(landmarks.points[p].y * scaleY)));
    }
    return input;
}

void FaceExpressionAnalyzer::analyzeEmotions(ImageObjC* image, TrackingData* trackingData,
                                             const Tracking::Face::Parameters& parameters) {
    if (!trackingData)
        return;
    modelFileFactory_ = std::make_shared<ResourceFileFactory>(parameters.expressionModelPath);
    facialExpressionSystem_->initIfNecessary(modelFileFactory_);

    // Without pixels there is nothing to show the system; its earlier answers
    // still apply.
    if (image && image->hasData())
        facialExpressionSystem_->process(emotionInput(*image, *trackingData));

    // Read even when no image was handed over in this call. The answers are matched to faces by
    // index.
    const std::vector<OE::FacialExpression::FacialExpressionType> descriptors =
        facialExpressionSystem_->getFacialExpressionDescriptors();
    // The number of answers can differ from the number of faces, so only the indices present in
    // both are used.
    const std::size_t answered = std::min(descriptors.size(), faceStates_.size());
    for (std::size_t i = 0; i < answered; ++i) {
        ExpressionType mapped;
        switch (descriptors[i]) {
            case OE::FacialExpression::FacialExpressionType::Neutral: mapped = ExpressionType::NeutralEmotion; break;
            case OE::FacialExpression::FacialExpressionType::Happiness: mapped = ExpressionType::HappyEmotion; break;
            case OE::FacialExpression::FacialExpressionType::Surprise: mapped = ExpressionType::SurprisedEmotion; break;
            // Any other answer leaves the face's three emotion records as they were, frame counts
            // included.
            default: continue;
        }
        // Sets all three together, so that one emotion is active and the other two are not.
        for (ExpressionType emotion :
             {ExpressionType::NeutralEmotion, ExpressionType::HappyEmotion, ExpressionType::SurprisedEmotion})
            applyLevel(record(faceStates_[i], emotion), emotion == mapped);
    }
}

// The new value joins the history before the quantile is taken, so it counts towards its own
// baseline. On the first call the quantile is the value itself and a non-zero value gives a ratio
// of 1, which passes neither brow limit. Both comparisons are strict, so a NaN yields false.
bool FaceExpressionAnalyzer::analyzeExpressionCommon(BrowHistory& history, float value, float threshold, float quantile,
                                                     bool relative, bool below) {
    history.push_back(value);
    const std::size_t n = history.size();
    // With 61 values, a quantile of 0.3 picks index 18 and 0.5 picks index 30 in sorted order. The
    // cap at n - 1 keeps a quantile of 1 inside the array.
    const auto k = std::min(static_cast<std::size_t>(static_cast<float>(n) * quantile), n - 1);
    // A kept history fits on the stack; a longer one handed in is copied to the heap.
    std::array<float, AnalyzerConstants::BROW_HISTORY_LENGTH + 1> onStack;
    std::vector<float> onHeap;
    std::span<float> scratch(onStack.data(), n);
    if (n > onStack.size()) {
        onHeap.resize(n);
        scratch = onHeap;
    }
    std::copy(history.begin(), history.end(), scratch.begin());
    // Works on the copy because it reorders its input, while the history must stay oldest first
    // for pop_front to drop the right values.
    std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(k), scratch.end());
    const float q = scratch[k];
    while (history.size() > AnalyzerConstants::BROW_HISTORY_LENGTH)
        history.pop_front();
    if (relative)
        value /= q;
    else
        threshold += q;
    return below ? threshold > value : value > threshold;
}

void FaceExpressionAnalyzer::analyzeBrowsLandmarks(const Landmarks& landmarks, FaceExpressions& expressions,
                                                   BrowHistory& history) {
    using namespace AnalyzerConstants;
    const float brows = action(landmarks, Landmarks::Actions::BrowsRaise);
    // Both earlier states are read up front, and the records are written only by setBrowFlags at
    // the end, so the frown test sees the state of the previous frame and not the raise just
    // decided.
    const bool wasRaised = record(expressions, ExpressionType::BrowsRaise).isActive;
    const bool wasFrowned = record(expressions, ExpressionType::BrowsFrown).isActive;
    const bool raised =
        analyzeExpressionCommon(history, brows, wasRaised ? BROWS_RAISED_WHILE_RAISED : BROWS_RAISED_WHILE_NOT,
                                BROWS_RAISE_QUANTILE, true, false);
    const float frownThreshold = wasRaised    ? BROWS_FROWNED_WHILE_RAISED
                                 : wasFrowned ? BROWS_FROWNED_WHILE_FROWNED
                                              : BROWS_FROWNED_OTHERWISE;
    // Measures against the median, while the raise test uses the lower 0.3 quantile.
    const bool frowned = analyzeExpressionCommon(history, brows, frownThreshold, BROWS_FROWN_QUANTILE, true, true);
    setBrowFlags(expressions, raised, frowned);
}

void FaceExpressionAnalyzer::analyzeMouthExpressionsLandmarks(const Landmarks& landmarks,
                                                              FaceExpressions& expressions) {
    const double opening = action(landmarks, Landmarks::Actions::MouthOpen);
    Expression& mouth = record(expressions, ExpressionType::MouthOpen);
    applyLevel(mouth, opening > (mouth.isActive ? AnalyzerConstants::MOUTH_OPEN_WHILE_OPEN
                                                : AnalyzerConstants::MOUTH_OPEN_WHILE_CLOSED));
}

// The factor scales the measured width, so a larger one makes a kiss harder to reach: with an
// average of 0.5, a kiss starts below 0.425 at factor 1 but only below 0.25 at factor 1.7.
void FaceExpressionAnalyzer::analyzeKissLandmarks(const Landmarks& landmarks, FaceExpressions& expressions,
                                                  float widthAverage, float& kissFactor) {
    using namespace AnalyzerConstants;
    const float width = action(landmarks, Landmarks::Actions::MouthWidth);
    if (kissFactor < FACTOR_UNSET)
        kissFactor = 1.0f;
    const float f = record(expressions, ExpressionType::Kiss).isActive ? KISS_WHILE_KISSING : KISS_OTHERWISE;
    setKissFlags(expressions, widthAverage > WIDTH_AVERAGE_UNSET && f * widthAverage > width * kissFactor);
}

// Here the factor scales the limit instead. With an average of 0.5, a smile starts above 0.57 at
// factor 1 and above 0.969 at factor 1.7.
void FaceExpressionAnalyzer::analyzeSmileLandmarks(const Landmarks& landmarks, FaceExpressions& expressions,
                                                   float widthAverage, float& smileFactor) {
    using namespace AnalyzerConstants;
    const float width = action(landmarks, Landmarks::Actions::MouthWidth);
    if (smileFactor < FACTOR_UNSET)
        smileFactor = 1.0f;
    const float f = record(expressions, ExpressionType::Smile).isActive ? SMILE_WHILE_SMILING : SMILE_OTHERWISE;
    setSmileFlags(expressions, widthAverage > WIDTH_AVERAGE_UNSET && width > f * widthAverage * smileFactor);
}

void FaceExpressionAnalyzer::updateKissSmileAverage(const Landmarks& landmarks, const FaceExpressions& expressions,
                                                    float& widthAverage, float& smileFactor, float& kissFactor) {
    using namespace AnalyzerConstants;
    const double width = action(landmarks, Landmarks::Actions::MouthWidth);
    const bool kissing = record(expressions, ExpressionType::Kiss).isActive;
    const bool smiling = record(expressions, ExpressionType::Smile).isActive;
    // Rates of 1 replace the old values outright. This applies while the average is below 0.01, as
    // for a new face, so learning starts from the first measured width instead of creeping up from
    // zero.
    double rate = 1.0;
    double factorRate = 1.0;
    if (static_cast<double>(widthAverage) >= WIDTH_AVERAGE_FRESH) {
        rate = kissing || smiling ? RATE_WHILE_EXPRESSED : RATE_OTHERWISE;
        factorRate = FACTOR_RATE_MULTIPLE * rate;
    }
    // A kiss raises the bar for a smile, and a smile the bar for a kiss.
    const double smileTarget = kissing ? FACTOR_TARGET_EXPRESSED : 1.0;
    const double kissTarget = smiling ? FACTOR_TARGET_EXPRESSED : 1.0;
    widthAverage = static_cast<float>(widthAverage * (1.0 - rate) + width * rate);
    // The factors move four times as fast as the average. One kissing frame takes a smile factor
    // of 1 to 0.95 + 1.7 * 0.05 = 1.035; once the kiss ends it drifts back towards 1.
    smileFactor = static_cast<float>(smileFactor * (1.0 - factorRate) + smileTarget * factorRate);
    kissFactor = static_cast<float>(kissFactor * (1.0 - factorRate) + kissTarget * factorRate);
}

void FaceExpressionAnalyzer::analyzeEyesExpressionsLandmarks(const Landmarks& landmarks, FaceExpressions& expressions) {
    using namespace AnalyzerConstants;
    static constexpr std::array<std::pair<ExpressionType, Landmarks::Actions>, 3> EYES = {{
        {ExpressionType::LeftEyeClose, Landmarks::Actions::LeftEyeClose},
        {ExpressionType::RightEyeClose, Landmarks::Actions::RightEyeClose},
        {ExpressionType::EyesClose, Landmarks::Actions::EyesClose},
    }};
    for (const auto& [type, which] : EYES) {
        const float opening = action(landmarks, which);
        Expression& eye = record(expressions, type);
        applyLevel(eye, opening < (eye.isActive ? EYE_CLOSED_WHILE_CLOSED : EYE_CLOSED_WHILE_OPEN));
        // Intensity falls linearly from 1 at 0.015 to 0 at 0.022, so 0.0185 gives 0.5. It depends
        // on the opening alone, so an eye not yet counted as closed can have an intensity above 0.
        if (opening < EYE_CLOSED_WHILE_OPEN)
            eye.intensity = 1.0f;
        else if (opening < EYE_CLOSED_WHILE_CLOSED)
            eye.intensity = (opening - EYE_CLOSED_WHILE_CLOSED) / (EYE_CLOSED_WHILE_OPEN - EYE_CLOSED_WHILE_CLOSED);
        else
            eye.intensity = 0.0f;
    }
}

// Turns the pose change since the previous frame into six rates per second and tests each against
// its own pair of limits. Needs the previous frame's transform and a lastAnalysisTime_ not yet
// updated for this frame.
void FaceExpressionAnalyzer::analyzeMovement(const Landmarks& landmarks, FaceExpressions& expressions,
                                             const SimilarityTransform3D<float>& previousTransform,
                                             MovementTimes& movementTimes) const {
    using namespace AnalyzerConstants;
    // The method can be called directly with an empty vector; times already stored are kept.
    movementTimes.resize(MOVEMENT_COUNT);
    const Clock::time_point now = clock_();
    const double dt = std::chrono::duration<double>(now - lastAnalysisTime_).count();
    const SimilarityTransform3D<float>& t = landmarks.rigidBodyTransform;
    const SimilarityTransform3D<float>& p = previousTransform;
    const double scale = rowLength(t) / rowLength(p);
    const glm::vec3 angles = rotationToEulerAngles(t);
    const glm::vec3 previousAngles = rotationToEulerAngles(p);
    // The order must match MOVEMENT_START, MOVEMENT_HOLD and the consecutive ExpressionType values
    // from MoveTx on. Translations are fractions of the image size: at a width of 640, the start
    // limit of 0.35 is 224 units per second. Taking the larger of the scale and its inverse makes
    // growing by a tenth and shrinking back count the same.
    const std::array<double, MOVEMENT_COUNT> measures = {
        std::abs(static_cast<double>(t.m[3]) - p.m[3]) / (inputImageSize_.width * dt),
        std::abs(static_cast<double>(t.m[7]) - p.m[7]) / (inputImageSize_.height * dt),
        (std::max(scale, 1.0 / scale) - 1.0) / dt,
        wrapAngle(std::abs(angles.z - previousAngles.z)) / dt,
        wrapAngle(std::abs(angles.y - previousAngles.y)) / dt,
        wrapAngle(std::abs(angles.x - previousAngles.x)) / dt,
    };
    for (std::size_t k = 0; k < MOVEMENT_COUNT; ++k) {
        Expression& movement =
            record(expressions, static_cast<ExpressionType>(static_cast<std::int32_t>(ExpressionType::MoveTx) + k));
        const double threshold = movement.isActive ? MOVEMENT_HOLD[k] : MOVEMENT_START[k];
        bool level;
        // Passing the limit renews the time stamp; below it the movement lives on the linger. At
        // 33 ms a frame it survives five quiet frames (165 ms) and ends on the sixth (198 ms).
        if (measures[k] > threshold) {
            movementTimes[k] = now;
            level = true;
        } else {
            level = now - movementTimes[k] <= MOVEMENT_LINGER;
        }
        applyLevel(movement, level);
    }
}

// Rebuilds the list from the edge marks, so it must run once per frame, after the detectors.
void FaceExpressionAnalyzer::buildTriggers(FaceExpressions& expressions) {
    TriggerNames& triggers = expressions.triggers;
    triggers.clear();
    const Expression& mouth = record(expressions, ExpressionType::MouthOpen);
    const Expression& raise = record(expressions, ExpressionType::BrowsRaise);
    const Expression& frown = record(expressions, ExpressionType::BrowsFrown);
    if (justActivated(mouth))
        triggers.emplace_back("mouthWasJustOpened");
    else if (justDeactivated(mouth))
        triggers.emplace_back("mouthWasJustClosed");
    if (justActivated(raise))
        triggers.emplace_back("browsWereJustRaised");
    // Brows going from raised straight to frowned in one frame give both this trigger and the
    // frowned one.
    if (justDeactivated(raise) || justDeactivated(frown))
        triggers.emplace_back("browsWereJustReturnedToNormal");
    if (justActivated(frown))
        triggers.emplace_back("browsWereJustFrowned");
    // Adds a name for each record whose count is 1, whether it was switched on or off; the state
    // is passed along to choose the name.
    for (const Expression& expression : expressions.expressions)
        if (expression.framesInState == 1)
            triggers.push_back(Expression::expressionTypeToString(expression.type, expression.isActive));
}

void FaceExpressionAnalyzer::setBrowFlags(FaceExpressions& expressions, bool raised, bool frowned) {
    applyLevel(record(expressions, ExpressionType::BrowsRaise), raised);
    applyLevel(record(expressions, ExpressionType::BrowsFrown), frowned);
}

void FaceExpressionAnalyzer::setSmileFlags(FaceExpressions& expressions, bool smiling) {
    applyLevel(record(expressions, ExpressionType::Smile), smiling);
}

void FaceExpressionAnalyzer::setKissFlags(FaceExpressions& expressions, bool kissing) {
    applyLevel(record(expressions, ExpressionType::Kiss), kissing);
}

void FaceExpressionAnalyzer::analyzeMouthExpressions(FaceExpressions& expressions, double value, double openThreshold,
                                                     double closeThreshold) {
    Expression& mouth = record(expressions, ExpressionType::MouthOpen);
    // The close test comes first, so it wins should the two limits overlap.
    if (value < closeThreshold)
        applyLevel(mouth, false);
    else if (value >= openThreshold)
        applyLevel(mouth, true);
}

void FaceExpressionAnalyzer::notifyHandlersIfNeeded(const TrackingData& trackingData) {
    // The edges are worked out before any handler runs, so all handlers are told the same thing.
    const FaceExpressions& first = trackingData.faceTrackingData.expressions;
    const Expression& mouth = record(first, ExpressionType::MouthOpen);
    const bool mouthOpened = justActivated(mouth);
    const bool mouthClosed = justDeactivated(mouth);
    const bool browsRaised = justActivated(record(first, ExpressionType::BrowsRaise));
    // By index, on a copy: a handler may add or clear handlers.
    for (std::size_t i = 0; i < handlers_.size(); ++i) {
        // The copy keeps the callable alive for the brow call below even if its own mouth call
        // cleared or regrew the list.
        Handler handler = handlers_[i];
        if (mouthOpened)
            handler(ExpressionTriggerType::MouthOpened);
        else if (mouthClosed)
            handler(ExpressionTriggerType::MouthClosed);
        if (browsRaised)
            handler(ExpressionTriggerType::BrowsRaised);
    }
}

// Emptying faceStates_ is what makes the next frame with faces start over, since its size no
// longer matches.
void FaceExpressionAnalyzer::clearFaceState() {
    faceStates_.clear();
    browHistories_.clear();
    mouthWidthAverages_.clear();
    kissFactors_.clear();
    smileFactors_.clear();
}

void FaceExpressionAnalyzer::restart() {
    clearFaceState();
    facialExpressionSystem_->restart();
}

void FaceExpressionAnalyzer::reset() { clearFaceState(); }

}  // namespace BV

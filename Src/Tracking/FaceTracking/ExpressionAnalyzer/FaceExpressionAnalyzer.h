#pragma once
// Turns the tracked faces of a frame into their expression records: mouth,
// brows, smile, kiss, eyes and six head movements from the landmark measures
// and the head pose, and, while a consumer asks for them, the three emotions
// from the neural facial-expression system. Fills each face's `expressions`,
// the first face's copy in the face tracking data and its trigger names, and
// calls the registered handlers on the first face's mouth and brow edges.
//
// Not synchronised: every call runs on the thread that runs the face tracker,
// and handlers are called on it.

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/Base/Callable.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/FaceModel/Expressions/BVFaceExpressions.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace OE {
class FileFactory;
namespace FacialExpression {
class System;
struct InputData;
}  // namespace FacialExpression
}  // namespace OE

namespace BV {

class ImageObjC;
class Landmarks;
class TrackingData;

namespace Tracking::Face {
struct Parameters;
}

class FaceExpressionAnalyzer {
public:
    using Clock = std::chrono::steady_clock;
    using ClockFunction = std::function<Clock::time_point()>;
    using Handler = Common::Callable<void(ExpressionTriggerType)>;
    static constexpr std::size_t MOVEMENT_COUNT = 6;
    using MovementTimes = std::vector<Clock::time_point>;

    // The steady clock and the build's facial-expression system (asynchronous,
    // in the engine's cache folder).
    FaceExpressionAnalyzer();
    // A null system is replaced by the build's one.
    FaceExpressionAnalyzer(ClockFunction clock, std::unique_ptr<OE::FacialExpression::System> system);
    FaceExpressionAnalyzer(FaceExpressionAnalyzer&&) noexcept;
    FaceExpressionAnalyzer& operator=(FaceExpressionAnalyzer&&) noexcept;
    virtual ~FaceExpressionAnalyzer();

    // The upright camera image size; it normalises the head translations.
    void setInputImageSize(Size<int> size) { inputImageSize_ = size; }
    Size<int> inputImageSize() const { return inputImageSize_; }

    // One frame. A null tracking data is a no-op. Nothing is caught: an
    // exception leaves the frame's faces unanalysed and the analysis time as it was.
    void analyzeFaceExpressions(ImageObjC* image, TrackingData* trackingData,
                                const Tracking::Face::Parameters& parameters);
    // The neural step: starts the model load, hands the system the upright
    // image with each face's first 68 points, and applies its latest answers.
    void analyzeEmotions(ImageObjC* image, TrackingData* trackingData, const Tracking::Face::Parameters& parameters);
    // What the neural step hands the system: the image upright in pixels of its own, and per
    // face its first 68 points scaled to it (none for a set without an image size).
    static OE::FacialExpression::InputData emotionInput(const ImageObjC& image, const TrackingData& trackingData);

    // A face's brow values, oldest first: its blocks are recycled, as the history moves
    // on by one every frame.
    using BrowHistory = std::deque<float, ListArrayAllocator<float>>;

    // The per-face detectors, each applying the edge rule to its records.
    static void analyzeBrowsLandmarks(const Landmarks& landmarks, FaceExpressions& expressions, BrowHistory& history);
    static void analyzeMouthExpressionsLandmarks(const Landmarks& landmarks, FaceExpressions& expressions);
    static void analyzeKissLandmarks(const Landmarks& landmarks, FaceExpressions& expressions, float widthAverage,
                                     float& kissFactor);
    static void analyzeSmileLandmarks(const Landmarks& landmarks, FaceExpressions& expressions, float widthAverage,
                                      float& smileFactor);
    static void updateKissSmileAverage(const Landmarks& landmarks, const FaceExpressions& expressions,
                                       float& widthAverage, float& smileFactor, float& kissFactor);
    static void analyzeEyesExpressionsLandmarks(const Landmarks& landmarks, FaceExpressions& expressions);
    void analyzeMovement(const Landmarks& landmarks, FaceExpressions& expressions,
                         const SimilarityTransform3D<float>& previousTransform, MovementTimes& movementTimes) const;
    static void buildTriggers(FaceExpressions& expressions);

    // Appends the value to the history (kept to the last 60 entries) and tests
    // it against the history's quantile: as a ratio to it when `relative`,
    // otherwise against the threshold raised by it.
    static bool analyzeExpressionCommon(BrowHistory& history, float value, float threshold, float quantile,
                                        bool relative, bool below);
    static void setBrowFlags(FaceExpressions& expressions, bool raised, bool frowned);
    static void setSmileFlags(FaceExpressions& expressions, bool smiling);
    static void setKissFlags(FaceExpressions& expressions, bool kissing);
    // Below `closeThreshold` closed, at or above `openThreshold` open; in
    // between (and for NaN) the mouth record is not touched.
    static void analyzeMouthExpressions(FaceExpressions& expressions, double value, double openThreshold,
                                        double closeThreshold);

    void notifyHandlersIfNeeded(const TrackingData& trackingData);
    void addFaceExpressionHandler(Handler handler) { handlers_.push_back(std::move(handler)); }
    void clearFaceExpessionHandlers() { handlers_.clear(); }

    // Both drop the per-face state; restart also drops the neural system's results.
    void restart();
    void reset();

    const std::vector<FaceExpressions>& faceStates() const { return faceStates_; }
    Clock::time_point lastAnalysisTime() const { return lastAnalysisTime_; }
    const std::shared_ptr<OE::FileFactory>& modelFileFactory() const { return modelFileFactory_; }

private:
    void clearFaceState();

    ClockFunction clock_;
    Size<int> inputImageSize_{1, 1};
    std::vector<FaceExpressions> faceStates_;
    std::vector<BrowHistory> browHistories_;
    std::vector<float> mouthWidthAverages_;
    std::vector<float> kissFactors_;
    std::vector<float> smileFactors_;
    std::vector<SimilarityTransform3D<float>> previousTransforms_;
    std::vector<MovementTimes> movementTimes_;
    Clock::time_point lastAnalysisTime_{};
    std::unique_ptr<OE::FacialExpression::System> facialExpressionSystem_;
    std::shared_ptr<OE::FileFactory> modelFileFactory_;
    std::vector<Handler> handlers_;
};

}  // namespace BV

#pragma once
// Follows one image target (planar or cylindrical) frame to frame from a
// start pose. Its landmarks are FAST grid corners of the target image lifted
// onto the surface, ordered by corner score (ties in a random order). Each
// frame it predicts rotation and scale from two blurred thumbnails, then
// runs a fixed coarse-to-fine schedule of measuring passes; a pass is gated
// by the share of found landmarks that reached the score, solves the pose
// (Huber) and counts inliers by the solve's squared errors. After failed
// frames it coasts for up to maxLostFrames frames.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Pose.h"
#include "src/OE/Image/Image.h"
#include "src/OE/Image/Keypoint.h"
#include "src/OE/Multiview/LandmarkCache.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Measurement.h"

namespace OE {
class FrameData;
}

namespace OE::NFT {

class ParametricModel;

namespace TrackerConstants {
constexpr int LANDMARK_LEVEL_SIDE = 400;
constexpr int GRID_CELL = 10;
constexpr int CORNER_THRESHOLD = 30;
constexpr int THUMBNAIL_MAX_SIDE = 60;
constexpr int LOST_AT_FIRST_FAILURE = 10000;
constexpr float MIN_FOUND_SHARE = 0.1f;
constexpr float MIN_FOUND_SHARE_INITIALISING = 0.75f;
constexpr float CAPTURE_INLIER_SHARE = 0.9f;
constexpr double CAPTURE_MEAN_SCORE = 0.95;
}  // namespace TrackerConstants

class Tracker {
public:
    struct Params {
        bool multiLevel = true;
        double coarseMinScore = 0.0;
        double fineMinScore = 0.0;
        bool subpixelRefinement = false;
        int coarseMaxMeasurements = 0;
        int fineMaxMeasurements = 0;
        int minMeasurements = 0;
        int maxLostFrames = 0;
        // Pixels at level 0, divided by 2^level.
        double inlierThreshold = 0.0;
        double minInlierRatio = 0.0;
        double minInlierRatioInitialising = 0.0;
    };

    enum State : std::int32_t { Lost = 0, Initialising = 1, Tracking = 2, Coasting = 3 };

    // `model` is not owned and must outlive the tracker. Landmarks of equal
    // score are ordered by the process-wide random engine.
    Tracker(const ParametricModel* model, const Params& params);
    // Landmark caches start empty. Throws std::out_of_range when a
    // measurement's landmark is not one of the tracker's.
    Tracker(const Tracker& other);
    Tracker& operator=(const Tracker&) = delete;
    ~Tracker();

    void InitModel();
    void ReInitModel(const ParametricModel* newModel);
    void ClearCache();
    void Initialise(const FrameData& frame, const Pose& start);
    // Keeps the previous pose, count and state unless the first update tracks.
    void InitialiseAndVerify(const FrameData& frame, const Pose& start);
    void Update(const FrameData& frame);
    void TrackGlobal(const FrameData& frame);
    bool Track(const FrameData& frame, int level, int extraSearchLevels, bool subpixelRefinement, double minScore,
               int searchRadius, int maxMeasurements);
    void SolvePose(const Camera& camera, int level);
    bool isModelCaputreReliable() const;
    // Whether a pass that kept `inliers` of `kept` measurements may feed a capture:
    // more than CAPTURE_INLIER_SHARE of them, at the finest level and refined.
    static bool captureReliableAfter(int inliers, int kept, int level, bool subpixelRefinement);

    const ParametricModel* model;
    Params params;
    State state = Lost;
    Pose pose;
    bool captureReliable = false;
    int lostFrameCount = 0;
    Image<unsigned char, 1> previousThumbnail;
    Image<unsigned char, 1> currentThumbnail;
    Camera thumbnailCamera;
    Keypoints modelKeypoints;
    std::vector<std::unique_ptr<Landmark>> landmarks;
    std::vector<int> landmarkOrder;
    Measurements measurements;
    std::vector<std::unordered_map<int, LandmarkCache>> levelCaches;
};

}  // namespace OE::NFT

#include "src/OE/ObjectDetector/HandBoxTracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <opencv2/core.hpp>
#include <utility>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/ObjectDetector/HandConfigBounds.h"
#include "src/OE/ObjectDetector/HandCrop.h"
#include "src/OE/ObjectDetector/internal/HandTrack.h"
#include "src/OE/ObjectDetector/internal/HandClock.h"
#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ZavaVid.h"
#include "src/ZavaVid/ModelDescriptions.h"

namespace OE::ObjectDetector {

namespace {
constexpr const char* DEFAULT_INPUT_NAME = "data";
constexpr const char* LAYER_KEYS[] = {"loc_layer", "dir_layer", "pose_layer", "cls_layer"};
constexpr int POSE_LOW_RUNS = 3;
// The share of the lower classification threshold from which the landmark network's confirmed
// hand is held; the box network's hand below the threshold ends.
constexpr float HOLD_SCORE_SHARE = 0.5f;
// A landmark score from which a detection is a hand on the settling run alone, whatever the run in
// the palm's crop gave: hands the palm network finds small or half turned score 0.5 to 0.9 in the
// palm's crop and 0.94 to 1 once the crop is about their landmarks, where lit tablecloths and ears
// stay at 0.92 and below.
constexpr float SURE_HAND_SCORE = 0.94f;
constexpr auto FIRST_RUN_LEAD = std::chrono::seconds(60);
namespace Bounds = HandConfigConstants;

// A "tracker" value outside [low, high], refused before anything is sized from it.
void requireBetween(int value, int low, int high, const char* key) {
    if (value < low || value > high)
        throw std::runtime_error(std::string("HandBoxTracker: \"tracker\" / \"") + key + "\" is not between " +
                                 std::to_string(low) + " and " + std::to_string(high) + " (" + Bounds::FILE_NAME + ")");
}

std::chrono::steady_clock::time_point steadyNow() { return std::chrono::steady_clock::now(); }
}  // namespace

class HandBoxTracker::Impl {
public:
    Impl(const std::vector<std::string>& labelNames, const std::shared_ptr<FileFactory>& fileFactory,
         const JsonFileReader& config, std::shared_ptr<Utility::ZavaVidModelConverter> converter,
         TargetDeviceClass device)
        : deviceClass(device), modelConverter(std::move(converter)), labels(labelNames) {
        readConfig(config);
        // The network subtracts the mean from the scaled crop.
        dnnOptions.mean = meanPixel;
        for (float& m : dnnOptions.mean)
            m *= inputScale;
        dnnOptions.enableMeanSubtraction = true;
        dnnOptions.useCPUOnly = coreMLMode == IConfig::CPU;

        std::shared_ptr<File> file =
            fileFactory ? std::shared_ptr<File>(fileFactory->CreateFile(modelFileName)) : nullptr;
        if (!file)
            throw std::runtime_error("HandBoxTracker: no model file \"" + modelFileName + "\"");
        std::unique_ptr<std::istream> stream = file->OpenStream();
        if (!stream)
            throw std::runtime_error("HandBoxTracker: cannot read the model file \"" + modelFileName + "\"");
        auto network = std::make_unique<ZavaVid::ZavaVid>(dnnOptions);
        network->LoadModel(*stream, ZavaVid::Backend::DarIDO, inputName, outputLayerNames);
        modelState = 1;
        regressor.SetInputScale(inputScale);
        regressor.SetShrinkByArea(shrinkByArea);
        if (landmarks)
            regressor.RegisterLandmarkModel(std::move(network), outputLayerNames, modelSize, landmarkCoding);
        else
            regressor.RegisterModel(std::move(network), outputLayerNames, modelSize, hasClassificationLayer);

        if (coreMLMode != IConfig::Disabled && modelConverter) {
            ZavaVid::ModelParams description;
            ZavaVid::makeSingleInputDnnModel(description, {modelSize, modelSize, 3, 1}, inputName, outputLayerNames);
            conversionParams = std::make_unique<Utility::ZavaVidModelConverter::Params>(
                description, ZavaVid::Backend::CoreML, file, 0, ZavaVid::Options{});
            modelConverter->Convert(*conversionParams, {});
        }
        lastTrackRun = clock() - FIRST_RUN_LEAD;
    }

    bool TrackFrame(const cv::Mat& frame, std::uint64_t frameIndex) {
        swapToConvertedModel();
        bool run = false;
        if (trackingEnabled) {
            const auto now = clock();
            const float elapsed =
                static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTrackRun).count()) /
                1e9f;
            if (!(runTrackPeriod > elapsed)) {
                run = true;
                lastTrackRun = clock();
            }
        }
        for (HandTrack& track : tracks) {
            if (boxIou(track.anchorBox, track.info.box) < anchorUpdateIouThreshold)
                track.anchorBox = track.info.box;
            if (run)
                runNetwork(frame, track);
            track.boxHistory[frameIndex] = track.info.box;
        }
        maintain();
        return !tracks.empty();
    }

    void TrackDetectedBoxes(const cv::Mat& detectionFrame, std::vector<ObjectDetector::ObjectInfo> detections,
                            std::uint64_t frameIndex) {
        std::vector<bool> confident(detections.size(), true);
        std::vector<float> handScores(detections.size(), 0.0f);
        const bool probed = landmarks && !detectionFrame.empty();
        if (probed)
            boxByLandmarks(detectionFrame, detections, confident, handScores);
        for (HandTrack& track : tracks) {
            --track.timeToLive;
            track.refreshed = false;
            track.matched = false;
        }
        for (std::size_t d = 0; d < detections.size(); ++d) {
            const ObjectDetector::ObjectInfo& detection = detections[d];
            float best = -1.0f;
            HandTrack* match = nullptr;
            for (HandTrack& track : tracks) {
                const float overlap = boxIou(track.boxHistory[frameIndex], detection.box);
                if (overlap > best) {
                    best = overlap;
                    match = &track;
                }
            }
            // A palm the landmark network is sure of is a hand however low the palm network
            // scored it: a hand on a shoulder from the back on the camera's frame scores 0.58 there
            // and 0.98 in the landmark network, and never got a track.
            const bool strong = detection.score >= strongThreshold || (probed && confident[d]);
            if (match && best > trackUpdateIouThreshold) {
                match->info.keypoints = detection.keypoints;
                match->info.directions = detection.directions;
                match->info.handSize = detection.handSize;
                // Its own crop lost the hand, or holds it worse than the detection's landmarks (a
                // moving hand leaves the crop about the track's last box: a waving hand scored 0.95
                // there, then 0.26 and 0.11, and came back with a new id, where the detection's
                // landmark box scored 0.97): it starts again from the detection's. Only while the
                // track is still where it was at the detection's frame: a detection that took
                // longer than a frame found the hand where it no longer is.
                const bool unmoved = match->boxHistory[frameIndex] == match->info.box;
                if (match->held || (probed && confident[d] && unmoved && handScores[d] > match->info.score)) {
                    match->info.box = detection.box;
                    match->anchorBox = detection.box;
                    match->held = false;
                }
                match->matched = true;
                if (strong) {
                    match->timeToLive = maxTtl;
                    match->refreshed = true;
                    match->confirmed = confident[d];
                } else {
                    match->timeToLive = std::max(match->timeToLive, (maxTtl + 1) / 2);
                    match->confirmed = false;
                }
            } else if (strong && confident[d]) {
                tracks.push_back(makeHandTrack(detection, maxTtl));
                tracks.back().confirmed = true;
                tracks.back().matched = true;
            }
        }
        for (HandTrack& track : tracks) {
            if (!track.matched) {
                track.confirmed = false;
                if (track.held)
                    track.timeToLive = 0;
            }
        }
        RemoveDuplicates();
        RemoveLostTracks();
        for (HandTrack& track : tracks)
            track.boxHistory.clear();
        capTracks();
        for (HandTrack& track : tracks) {
            track.boxHistory[frameIndex] = track.info.box;
            ++track.age;
        }
        rebuildOutput();
    }

    // The network's box about `box` mapped into the frame; none when the crop holds no pixel.
    // `ratio` is `expansionRatio`, or the landmark network's own ratio for its tracks.
    std::optional<HandBox> TrackBox(const cv::Mat& frame, const cv::Rect_<float>& box,
                                    const cv::Point3_<float>& direction, float ratio) {
        const float w = static_cast<float>(frame.cols), h = static_cast<float>(frame.rows);
        const HandCrop crop = cropAbout(box, w, h, ratio);
        const cv::Rect pixels(static_cast<int>(crop.left * w), static_cast<int>(crop.top * h),
                              static_cast<int>((crop.right - crop.left) * w),
                              static_cast<int>((crop.bottom - crop.top) * h));
        // A collapsed box gives an empty crop: the hand is lost, not an error.
        if (pixels.width <= 0 || pixels.height <= 0)
            return std::nullopt;
        const HandRegressor::RotateFlags code = rotationFor(direction);
        HandBox r = regressor.GetHandBox(frame(pixels), code);
        cv::Rect_<float> b = r.box;
        for (cv::Point3_<float>& d : r.directions) {
            const float x = d.x, y = d.y;
            switch (code) {
                case HandRegressor::COUNTER_CLOCKWISE:
                    d.x = -y;
                    d.y = x;
                    break;
                case HandRegressor::HALF:
                    d.x = -x;
                    d.y = -y;
                    break;
                case HandRegressor::CLOCKWISE:
                    d.x = y;
                    d.y = -x;
                    break;
                default: break;
            }
        }
        switch (code) {
            case HandRegressor::COUNTER_CLOCKWISE:
                b = {1 - r.box.y - r.box.height, r.box.x, r.box.height, r.box.width};
                break;
            case HandRegressor::HALF:
                b = {1 - r.box.x - r.box.width, 1 - r.box.y - r.box.height, r.box.width, r.box.height};
                break;
            case HandRegressor::CLOCKWISE: b = {r.box.y, 1 - r.box.x - r.box.width, r.box.height, r.box.width}; break;
            default: break;
        }
        const float cw = crop.right - crop.left, ch = crop.bottom - crop.top;
        r.box = {crop.left + b.x * cw, crop.top + b.y * ch, b.width * cw, b.height * ch};
        return r;
    }

    TargetDeviceClass deviceClass;
    ZavaVid::Options dnnOptions;
    int modelState = 0;
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;
    std::unique_ptr<Utility::ZavaVidModelConverter::Params> conversionParams;
    std::vector<HandTrack> tracks;
    std::vector<ObjectDetector::ObjectInfo> trackedObjects;
    std::vector<std::string> labels;
    std::vector<float> poseEnableThresholds;
    std::vector<float> poseDisableThresholds;
    std::vector<float> meanPixel;
    float strongThreshold = 0.85f;
    float runTrackPeriod = 0.0f;
    float smoothAlpha = 0.1f;
    float smoothSigma = 0.05f;
    float anchorUpdateIouThreshold = 0.7f;
    float trackUpdateIouThreshold = 0.5f;
    float expansionRatio = 1.4f;
    float landmarkExpansionRatio = 1.4f;
    float clsUpperThreshold = 0.9f;
    float clsLowerThreshold = 0.3f;
    float minIntersectionDropThreshold = 0.6f;
    std::string modelFileName;
    std::vector<std::string> outputLayerNames;
    IConfig::CoreMLMode coreMLMode = IConfig::Disabled;
    bool trackingEnabled = true;
    bool hasClassificationLayer = false;
    std::string inputName = DEFAULT_INPUT_NAME;
    float inputScale = 1.0f;
    bool shrinkByArea = false;
    bool landmarks = false;
    HandLandmarkCoding landmarkCoding;
    int modelSize = 64;
    int maxHandsToTrack = 8;
    int maxTtl = 3;
    std::chrono::steady_clock::time_point lastTrackRun;
    HandRegressor regressor;
    HandClock clock = steadyNow;

private:
    void readConfig(const JsonFileReader& config) {
        const JsonFileReader tracker = jsonReaderChild(config, "tracker");
        const JsonFileReader device = jsonReaderChild(tracker, IConfig::GetDeviceClassKey(deviceClass));
        modelFileName = jsonReaderGetNestedString(device, "model", tracker, "htreg.box.v0.dnn");
        if (!isModelPathInsideFolder(modelFileName))
            throw std::runtime_error("HandBoxTracker: \"tracker\" / \"model\" \"" + modelFileName +
                                     "\" is no file inside the model folder (" + Bounds::FILE_NAME + ")");
        const std::string mode = jsonReaderGetNestedString(device, "use_coreml", tracker, "");
        if (ZavaVid::DoesSupportCoreML())
            coreMLMode = mode == "CPU" ? IConfig::CPU : mode == "Auto" ? IConfig::Auto : IConfig::Disabled;

        outputLayerNames.clear();
        const JsonFileReader layers = jsonReaderChildOrDefault(device, "layers", tracker);
        readLayerNames(layers, tracker);
        if (outputLayerNames.empty())
            readLayerNames(device, tracker);

        meanPixel = jsonReaderGetNestedFloatVector(device, "mean_pixel", tracker, {123.0f, 117.0f, 104.0f});
        const JsonFileReader pose = jsonReaderChildOrDefault(device, "pose_thresholds", tracker);
        poseEnableThresholds = jsonReaderGetFloatVector(pose, "enable", {0.0f, 0.5f, 0.5f});
        poseDisableThresholds = jsonReaderGetFloatVector(pose, "disable", {-0.5f, -0.5f, -0.5f});
        if (poseEnableThresholds.size() < 3 || poseDisableThresholds.size() < 3)
            throw std::runtime_error(
                "HandBoxTracker: \"pose_thresholds\" needs three \"enable\" and \"disable\" values");
        strongThreshold = jsonReaderGetNestedFloat(device, "strong_threshold", tracker, 0.85f);
        modelSize = jsonReaderGetNestedInt(device, "model_size", tracker, 64);
        if (modelSize <= 0)
            throw std::runtime_error("HandBoxTracker: \"model_size\" is not positive");
        requireBetween(modelSize, 1, Bounds::MAX_INPUT_SIZE, "model_size");
        // A negative cap counts as 0.
        maxHandsToTrack = std::max(jsonReaderGetNestedInt(device, "max_hands_to_track", tracker, 8), 0);
        trackingEnabled = jsonReaderGetNestedBool(device, "enabled", tracker, true);
        maxTtl = jsonReaderGetNestedInt(device, "max_ttl", tracker, 3);
        if (!trackingEnabled)
            maxTtl = 1;
        requireBetween(maxTtl, std::numeric_limits<int>::min(), Bounds::MAX_TTL, "max_ttl");
        trackUpdateIouThreshold = jsonReaderGetNestedFloat(device, "track_update_iou_threshold", tracker, 0.5f);
        anchorUpdateIouThreshold = jsonReaderGetNestedFloat(device, "anchor_update_iou_threshold", tracker, 0.7f);
        smoothAlpha = jsonReaderGetNestedFloat(device, "smooth_alpha", tracker, 0.1f);
        smoothSigma = jsonReaderGetNestedFloat(device, "smooth_sigma2", tracker, 0.05f);
        runTrackPeriod = jsonReaderGetNestedFloat(device, "run_track_period", tracker, 0.0f);
        expansionRatio = jsonReaderGetNestedFloat(device, "expansion_ratio", tracker, 1.4f);
        landmarkExpansionRatio = jsonReaderGetNestedFloat(device, "landmark_expansion_ratio", tracker, expansionRatio);
        if (!(landmarkExpansionRatio > 0.0f) || !std::isfinite(landmarkExpansionRatio))
            throw std::runtime_error("HandBoxTracker: \"landmark_expansion_ratio\" is not a positive number");
        clsUpperThreshold = jsonReaderGetNestedFloat(device, "cls_upper_threshold", tracker, 0.9f);
        clsLowerThreshold = jsonReaderGetNestedFloat(device, "cls_lower_threshold", tracker, 0.3f);
        minIntersectionDropThreshold =
            jsonReaderGetNestedFloat(device, "min_intersection_drop_threshold", tracker, 0.6f);
        const int classificationOutputs = jsonReaderGetNestedInt(device, "cls_output_cnt", tracker, 16);
        // A count of 0 or less reads no pair: the score is 0.
        requireBetween(classificationOutputs, std::numeric_limits<int>::min(), Bounds::MAX_CLASSIFICATION_OUTPUTS,
                       "cls_output_cnt");
        regressor.SetClassificationOutputCount(classificationOutputs);
        readInputAndCoding(device, tracker);
    }

    // "box_coding" "center_size" (default): box, directions, pose and
    // classification outputs; "landmarks": a hand landmark network's points
    // and hand score.
    void readInputAndCoding(const JsonFileReader& device, const JsonFileReader& tracker) {
        inputName = jsonReaderGetNestedString(device, "input_name", tracker, DEFAULT_INPUT_NAME);
        inputScale = jsonReaderGetNestedFloat(device, "input_scale", tracker, 1.0f);
        if (inputName.empty())
            throw std::runtime_error("HandBoxTracker: \"input_name\" is empty");
        if (!(inputScale > 0.0f) || !std::isfinite(inputScale))
            throw std::runtime_error("HandBoxTracker: \"input_scale\" is not a positive number");
        const std::string resize = jsonReaderGetNestedString(device, "input_resize", tracker, "bilinear");
        if (resize != "bilinear" && resize != "area")
            throw std::runtime_error("HandBoxTracker: \"input_resize\" is \"" + resize +
                                     "\", not \"bilinear\" or \"area\"");
        shrinkByArea = resize == "area";
        const std::string coding = jsonReaderGetNestedString(device, "box_coding", tracker, "center_size");
        if (coding != "center_size" && coding != "landmarks")
            throw std::runtime_error("HandBoxTracker: \"box_coding\" is \"" + coding +
                                     "\", not \"center_size\" or \"landmarks\"");
        landmarks = coding == "landmarks";
        if (!landmarks)
            return;
        const std::string points = jsonReaderGetNestedString(device, "landmark_layer", tracker, "");
        const std::string score = jsonReaderGetNestedString(device, "score_layer", tracker, "");
        if (points.empty() || score.empty())
            throw std::runtime_error(
                "HandBoxTracker: \"box_coding\" \"landmarks\" needs \"landmark_layer\" and \"score_layer\"");
        outputLayerNames = {points, score};
        landmarkCoding.points = jsonReaderGetNestedInt(device, "landmark_points", tracker, 21);
        requireBetween(landmarkCoding.points, 1, Bounds::MAX_KEYPOINT + 1, "landmark_points");
        const std::vector<int> keypoints =
            jsonReaderGetIntVector(device, "keypoints", jsonReaderGetIntVector(tracker, "keypoints", {0, 9}));
        if (keypoints.size() != 2 || keypoints[0] < 0 || keypoints[1] < 0 || keypoints[0] >= landmarkCoding.points ||
            keypoints[1] >= landmarkCoding.points)
            throw std::runtime_error(
                "HandBoxTracker: \"keypoints\" needs the wrist's and the middle finger's point "
                "among the \"landmark_points\"");
        landmarkCoding.wristPoint = keypoints[0];
        landmarkCoding.middlePoint = keypoints[1];
        landmarkCoding.boxScale = jsonReaderGetNestedFloat(device, "box_scale", tracker, 1.0f);
        if (!(landmarkCoding.boxScale > 0.0f) || !std::isfinite(landmarkCoding.boxScale))
            throw std::runtime_error("HandBoxTracker: \"box_scale\" is not a positive number");
    }

    void readLayerNames(const JsonFileReader& section, const JsonFileReader& tracker) {
        for (const char* key : LAYER_KEYS) {
            const std::string name = jsonReaderGetNestedString(section, key, tracker, "");
            if (name.empty())
                continue;
            outputLayerNames.push_back(name);
            if (std::string(key) == "cls_layer")
                hasClassificationLayer = true;
        }
    }

    void swapToConvertedModel() {
        if (coreMLMode == IConfig::Disabled || !modelConverter || !conversionParams || modelState != 1 ||
            modelConverter->GetStatus(*conversionParams) != Utility::ConversionStatus::Converted)
            return;
        auto network = std::make_unique<ZavaVid::ZavaVid>(dnnOptions);
        network->LoadModel(modelConverter->GetConvertedModelFilePath(*conversionParams), ZavaVid::Backend::CoreML,
                           inputName, outputLayerNames);
        modelState = 2;
        regressor.RegisterModel(std::move(network), outputLayerNames, modelSize, hasClassificationLayer);
    }

    // A palm detection's box is the palm's square grown, turned with the hand: another shape than
    // the landmarks' box the tracks follow, so a turned or pointing hand's detection overlapped its
    // own track too little to renew it. Each detection is looked at by the landmark network twice on
    // the frame it was found on: in its own crop, then, settling as a track does, in the crop about
    // the landmarks found there. One it scores as no hand in both is dropped; the others take the
    // settling run's box (where a track of it will look next, and where two detections of one hand,
    // its palm and the whole hand, meet). Only one it scores above `clsUpperThreshold` (`confident`)
    // after settling, and in the palm's crop too or at `SURE_HAND_SCORE` after settling, may start
    // a track: the palm network also finds palms in ears, lamps and tablecloths, which the landmark
    // network scores 0.4 to 0.92, and one look in the palm's crop put a real hand 0.1 either side
    // of the bar from one detector run to the next (0.91 and 0.76, 0.94 and 0.87 for one hand).
    void boxByLandmarks(const cv::Mat& frame, std::vector<ObjectDetector::ObjectInfo>& detections,
                        std::vector<bool>& confident, std::vector<float>& scores) {
        std::vector<ObjectDetector::ObjectInfo> hands;
        confident.clear();
        scores.clear();
        for (ObjectDetector::ObjectInfo& detection : detections) {
            HandTrack probe = makeHandTrack(detection, maxTtl);
            // Nothing like a hand in the palm's crop (the held share of the lower threshold): no
            // second look, so the palm network's many misses cost one run each.
            if (!runNetwork(frame, probe, true) || probe.info.score < HOLD_SCORE_SHARE * clsLowerThreshold)
                continue;
            // The settling run judges on its own, whatever the first look did to the time to live.
            HandTrack settled = probe;
            settled.anchorBox = probe.info.box;
            settled.timeToLive = maxTtl;
            runNetwork(frame, settled);
            const bool inPalmCrop = probe.timeToLive > 0, settling = settled.timeToLive > 0;
            if (!inPalmCrop && !settling)
                continue;
            const HandTrack& hand = settling ? settled : probe;
            detection.box = hand.info.box;
            detection.directions = hand.info.directions;
            hands.push_back(std::move(detection));
            scores.push_back(hand.info.score);
            confident.push_back(settling && settled.info.score > clsUpperThreshold &&
                                (probe.info.score > clsUpperThreshold || settled.info.score >= SURE_HAND_SCORE));
        }
        detections = std::move(hands);
    }

    // `probe`: the track is a detection's box, cropped by `expansionRatio`; otherwise it is the box
    // the landmark network found last, cropped by `landmarkExpansionRatio`.
    // False when the crop is empty and the network did not look.
    bool runNetwork(const cv::Mat& frame, HandTrack& track, bool probe = false) {
        const float ratio = probe || !landmarks ? expansionRatio : landmarkExpansionRatio;
        const cv::Point3_<float> direction =
            track.info.directions.empty() ? cv::Point3_<float>() : track.info.directions[0];
        const std::optional<HandBox> result = TrackBox(frame, track.anchorBox, direction, ratio);
        if (!result) {
            track.timeToLive = 0;
            return false;
        }
        const HandBox& r = *result;
        if (landmarks && track.confirmed && r.score < clsLowerThreshold &&
            r.score >= HOLD_SCORE_SHARE * clsLowerThreshold) {
            // A hand the latest detector run found and confirmed, which the landmark network still
            // scores as something like a hand in its own crop, is held where it was last seen until
            // the next run: the network can score a hand low in the crop about the landmarks' box
            // that it scores high in the detection's (a hand on a shoulder from the back: 0.96
            // there, 0.35 in its own), and such a hand blinked on for a frame or two at each run
            // and came back with a new id. A crop with nothing like a hand left ends it at once.
            track.held = true;
            return true;
        }
        track.held = false;
        track.info.box = r.box;
        track.info.score = r.score;
        track.info.directions = r.directions;
        if (r.score < clsLowerThreshold)
            track.timeToLive = 0;
        else if (r.score > clsUpperThreshold)
            ++track.timeToLive;
        updatePose(track, r.poseScores.empty() ? cv::Point3_<float>() : r.poseScores[0]);
        return true;
    }

    void updatePose(HandTrack& track, const cv::Point3_<float>& scores) const {
        const float p[3] = {scores.x, scores.y, scores.z};
        const std::vector<float>& e = poseEnableThresholds;
        const std::vector<float>& d = poseDisableThresholds;
        if (track.poseIndex != -1 && d[static_cast<std::size_t>(track.poseIndex)] > p[track.poseIndex] &&
            track.poseLowCount >= POSE_LOW_RUNS) {
            track.poseIndex = -1;
            track.poseLowCount = 0;
        }
        if (track.poseIndex == -1)
            for (int i = 0; i < 3; ++i)
                if (p[i] >= e[static_cast<std::size_t>(i)]) {
                    track.poseIndex = i;
                    break;
                }
        if (track.poseIndex != -1) {
            const std::size_t i = static_cast<std::size_t>(track.poseIndex);
            if (p[i] >= e[i])
                track.poseLowCount = 0;
            else if (p[i] < d[i])
                ++track.poseLowCount;
        }
        track.poseFlags = {};
        if (track.poseIndex != -1)
            track.poseFlags[static_cast<std::size_t>(track.poseIndex)] = true;
    }

    void maintain() {
        RemoveDuplicates();
        RemoveLostTracks();
        for (HandTrack& track : tracks)
            smoothTrack(track);
        rebuildOutput();
    }

    // The track maintenance steps on `tracks`, with this tracker's thresholds.
    void RemoveDuplicates() { OE::ObjectDetector::RemoveDuplicates(tracks, minIntersectionDropThreshold); }
    void RemoveLostTracks() { OE::ObjectDetector::RemoveLostTracks(tracks); }
    void capTracks() { OE::ObjectDetector::capTracks(tracks, maxHandsToTrack); }
    void smoothTrack(HandTrack& track) const { OE::ObjectDetector::smoothTrack(track, smoothAlpha, smoothSigma); }

    void rebuildOutput() {
        trackedObjects.clear();
        trackedObjects.reserve(tracks.size());
        for (const HandTrack& track : tracks) {
            ObjectDetector::ObjectInfo info = track.info;
            info.box = track.smoothedBox;
            info.directions = track.smoothedDirections;
            info.isOpen = track.poseFlags[0];
            info.isClose = track.poseFlags[1];
            info.isPoint = track.poseFlags[2];
            trackedObjects.push_back(std::move(info));
        }
    }
};

HandBoxTracker::HandBoxTracker(const std::vector<std::string>& labels, const std::shared_ptr<FileFactory>& fileFactory,
                               const JsonFileReader& config, std::shared_ptr<Utility::ZavaVidModelConverter> converter,
                               TargetDeviceClass deviceClass)
    : impl_(std::make_unique<Impl>(labels, fileFactory, config, std::move(converter), deviceClass)) {}

void HandClockAccess::use(HandBoxTracker& tracker, HandClock clock) {
    tracker.impl_->clock = std::move(clock);
    tracker.impl_->lastTrackRun = tracker.impl_->clock() - FIRST_RUN_LEAD;
}

HandBoxTracker::~HandBoxTracker() = default;

void HandBoxTracker::TrackDetectedBoxes(const cv::Mat&, const cv::Mat& detectionFrame,
                                        const std::vector<ObjectDetector::ObjectInfo>& detections,
                                        std::uint64_t frameIndex) {
    if (impl_)
        impl_->TrackDetectedBoxes(detectionFrame, detections, frameIndex);
}

bool HandBoxTracker::TrackFrame(const cv::Mat& frame, std::uint64_t frameIndex) {
    return impl_ ? impl_->TrackFrame(frame, frameIndex) : false;
}

const std::vector<ObjectDetector::ObjectInfo>& HandBoxTracker::GetTrackedObjects() const {
    return impl_->trackedObjects;
}

}  // namespace OE::ObjectDetector

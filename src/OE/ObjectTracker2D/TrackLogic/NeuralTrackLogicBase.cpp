/*
 * Turns a stream of frames into tracked objects with normalised boxes. Setup builds the parts,
 * SetFrameData stores a frame, and Update applies a finished detection, may start another and runs
 * the tracker; GetObjects reads the result. A stamp ties each detection to its frame, so its boxes
 * are compared with where the tracks were on that frame. cropRegion and cropRotation carry one
 * track's crop geometry from PreprocessTrack to PostprocessTrack, so tracks are handled one at a
 * time. A track whose ttl is zero or less is removed by CleanTrackObjects.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/NeuralTrackLogicBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/ZavaVidModelConverter.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/ObjectTracker2D/Detector/DetectorFactory.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralBasedDetectorConfig.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralDetectorBase.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectComparers.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectFilteringProvider.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Lifter/LifterFactory.h"
#include "src/OE/ObjectTracker2D/Tracker/NeuralBasedTrackerConfig.h"
#include "src/OE/ObjectTracker2D/Tracker/TrackerFactory.h"

namespace OE::ObjectTracker2D {

namespace {

// Run periods are compared in tenths of a second: 250,000,000 ns elapsed gives 2.5.
constexpr double NANOSECONDS_PER_TENTH = 100000000.0;
// Three quarters of a full turn in radians (3π/2); GetObjects subtracts it so that a direction
// pointing up the image means no rotation.
constexpr float ATTITUDE_ANGLE_OFFSET = 4.712389f;

float area(const cv::Rect_<float>& box) { return box.width * box.height; }

// Boxes that only touch, or lie apart, give a width or height of zero or less and count as no
// intersection.
float intersectionArea(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
    const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0.0f;
}

// No small-area cut-off: two empty boxes give NaN, which fails every test.
float overlap(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
    // Intersection over union: two unit squares shifted by half a width share 0.5 of a union of
    // 1.5, giving 0.33. One empty box against a real one gives 0, not NaN.
    const float inter = intersectionArea(a, b);
    return inter / (area(a) + area(b) - inter);
}

// Null when there is no config, no tracker config in it, or one of another type, so callers need
// just one check.
NeuralBasedTrackerConfig* trackerConfigOf(const NeuralBasedTrackLogicConfig* config) {
    return config ? dynamic_cast<NeuralBasedTrackerConfig*>(config->trackerConfig.get()) : nullptr;
}

}  // namespace

// The steady clock does not jump when the wall time is changed, so differences between two
// readings are usable as run periods.
std::int64_t SteadyNowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

NeuralTrackLogicBase::NeuralTrackLogicBase(SteadyClock steadyClock)
    : workerPool(std::make_unique<PlatformSpecific::iOS::ThreadPool>(1)),
      objectFilteringProvider(std::make_shared<ObjectFilteringProvider>()),
      clock(std::move(steadyClock)) {}

NeuralTrackLogicBase::~NeuralTrackLogicBase() { PlatformSpecific::iOS::ThreadPool::retire(std::move(workerPool)); }

// The order matters: the tracker, lifter and detector steps read the loaded config and pass on
// modelConverter, so both come first. The first step that fails ends the set-up with false.
bool NeuralTrackLogicBase::Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<SystemConfig> systemConfig,
                                 TargetDeviceClass deviceClass, const std::string& cachePath) {
    config = std::make_unique<NeuralBasedTrackLogicConfig>();
    if (!systemConfig || !config->Load(systemConfig->jsonReader, deviceClass))
        return false;
    config->jsonReader = systemConfig->jsonReader;
    config->runAsync = systemConfig->runAsync;
    // With no cache path the parts are given whatever converter is already there, which is null on
    // a first set-up.
    if (!cachePath.empty())
        modelConverter = std::make_shared<Utility::ZavaVidModelConverter>(cachePath, false);
    if (!SetupTracker(files, deviceClass))
        return false;
    // An unregistered name keeps an earlier set-up's comparer, initialised afresh.
    if (auto named = ObjectCompareFunctionFactory::Instance().registry().create(config->object_comparer_type))
        comparer = std::move(named);
    // A missing comparer, or one that rejects its parameters, is replaced by the confidence
    // comparer, so set-up goes on and detections can still be ordered.
    if (!comparer || !comparer->Initialize(config->object_comparer_params))
        comparer = std::make_unique<ConfidenceObjectComparer>();
    if (!config->lifter_type.empty() && !SetupLifter(files, deviceClass))
        return false;
    // SetupDetector stores config->detectorConfig, the pointer by which Update chooses between its
    // two modes.
    if (!config->detector_type.empty())
        return SetupDetector(files, systemConfig, deviceClass);
    return true;
}

bool NeuralTrackLogicBase::SetupTracker(const std::shared_ptr<FileFactory>& files, TargetDeviceClass deviceClass) {
    auto trackerConfig = std::make_shared<NeuralBasedTrackerConfig>();
    // Stored before loading, because Update and PreprocessTrack look the tracker settings up
    // through config, also when the tracker is disabled.
    config->trackerConfig = trackerConfig;
    // A load failure counts only while the tracker is enabled; a disabled one may have an
    // incomplete configuration.
    if (!trackerConfig->Load(config->jsonReader, deviceClass) && trackerConfig->enabled)
        return false;
    trackerConfig->modelFile = trackerConfig->model_name;
    if (!trackerConfig->enabled)
        return true;
    tracker = TrackerFactory::Instance().createTracker(config->tracker_type);
    if (!tracker) {
        OT2D_LOG(LogLevel::ERROR, "Tracker isn't setup, unsupported tracker type");
        return false;
    }
    auto params = std::make_shared<NeuralTrackerSetupParameters>();
    params->runAsync = config->runAsync;
    params->config = trackerConfig;
    params->modelConverter = modelConverter;
    return tracker->Setup(files, params);
}

bool NeuralTrackLogicBase::SetupDetector(const std::shared_ptr<FileFactory>& files,
                                         const std::shared_ptr<SystemConfig>& systemConfig,
                                         TargetDeviceClass deviceClass) {
    // A new provider rather than a changed one: a detection job still running from an earlier
    // set-up holds its own reference to the old provider.
    objectFilteringProvider = std::make_shared<ObjectFilteringProvider>();
    objectFilteringProvider->Setup(config->detections_filtering);
    // The base keys only: a hand detector needs the hands logic, which reads its heads too.
    auto detectorConfig = std::make_shared<NeuralBasedDetectorConfig>();
    config->detectorConfig = detectorConfig;
    if (!detectorConfig->Load(config->jsonReader, deviceClass))
        return false;
    detectorConfig->modelFile = detectorConfig->modelName;
    detector = DetectorFactory::Instance().createDetector(config->detector_type);
    if (!detector) {
        OT2D_LOG(LogLevel::ERROR, "Detector isn't setup, unsupported detector type");
        return false;
    }
    auto params = std::make_shared<NeuralDetectorSetupParameters>();
    params->runAsync = config->runAsync;
    params->config = detectorConfig;
    params->frameWidth = systemConfig->frameWidth;
    params->frameHeight = systemConfig->frameHeight;
    params->checkFrameSize = true;
    params->modelConverter = modelConverter;
    return detector->Setup(files, params);
}

bool NeuralTrackLogicBase::SetupLifter(const std::shared_ptr<FileFactory>& files, TargetDeviceClass deviceClass) {
    lifter = LifterFactory::Instance().registry().create(config->lifter_type);
    if (!lifter) {
        OT2D_LOG(LogLevel::ERROR, "Lifter isn't setup, unsupported lifter type");
        return false;
    }
    auto params = std::make_shared<NeuralLifterSetupParameters>();
    params->configReader = config->lifter;
    params->targetDeviceClass = deviceClass;
    params->modelConverter = modelConverter;
    if (!lifter->Setup(files, params)) {
        OT2D_LOG(LogLevel::ERROR, "Lifter isn't setup, lifter setup failed");
        // Dropped again because HandleTrackedObject calls any lifter that is present, set up or
        // not.
        lifter.reset();
        return false;
    }
    return true;
}

void NeuralTrackLogicBase::SetFrameData(const FrameData& frameData) {
    // Assigning a cv::Mat shares its pixels, so the caller's buffer must stay unchanged until
    // Update has used the frame; only StartDetection makes a copy.
    frame = frameData.image;
    // Counting in unsigned makes the counter wrap after the largest int instead of causing signed
    // overflow, which is undefined.
    frameCounter = static_cast<int>(static_cast<unsigned>(frameCounter) + 1u);
}

void NeuralTrackLogicBase::WaitForPendingDetection() const {
    if (detectionFuture.valid())
        detectionFuture.wait();
}

// Widened with its sign, so a wrapped counter still gives one distinct stamp per value: -1 becomes
// the largest 64-bit number. Stamps serve as lookup keys here, not as an order.
std::uint64_t NeuralTrackLogicBase::CurrentStamp() const {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(frameCounter));
}

// Update calls this once the future is ready, so get() does not block. get() also rethrows what
// the job threw, which is why a failed background detection surfaces here and not on the worker.
void NeuralTrackLogicBase::ApplyFinishedDetection(int maxObjects) {
    DetectionOutcome outcome;
    try {
        outcome = detectionFuture.get();
    } catch (const std::exception& error) {
        // A failed detection brings nothing new; the old result is not applied again.
        OT2D_LOG(LogLevel::ERROR, "[TrackLogicBase/Update] detection failed: %s", error.what());
        // An empty future means that no detection is pending; Update starts no new one while the
        // future is valid.
        detectionFuture = {};
        return;
    }
    detectionFuture = {};
    detections = std::move(outcome.objects);
    detectionFrameCounter = outcome.frameStamp;
    ApplyDetectionResult(detections, detectionFrameCounter, maxObjects);
}

// Runs the detector on a copy of the current frame, on the worker or at once. In the background
// case the outcome waits in detectionFuture until a later Update; otherwise it becomes tracks
// before this returns, and an exception from the detector goes straight to the caller of Update.
void NeuralTrackLogicBase::StartDetection(int maxObjects) {
    // A deep copy: the caller may reuse its frame buffer at once.
    cv::Mat copy = frame.clone();
    // Only a shared-owned logic may detect (the same rule whether or not it runs in the background).
    (void)shared_from_this();
    // The job holds the components and the timing, never the logic itself, so
    // the logic always ends on its owner's thread.
    auto job = [detectorRef = detector, filters = objectFilteringProvider, timingRef = timing, clockRef = clock, copy,
                stamp = CurrentStamp()]() -> DetectionOutcome {
        {
            // The lock covers just the time stamp and is released before Detect, so Update, which
            // reads the value under the same lock, does not wait for a whole detection. The period
            // therefore counts from when the job really starts, not from when it was queued.
            std::lock_guard guard(timingRef->timingMutex);
            timingRef->lastDetectionStart = clockRef();
        }
        detectorRef->Detect(copy, nullptr);
        DetectionOutcome outcome;
        outcome.objects = detectorRef->GetObjects();
        filters->Filter(outcome.objects);
        // The stamp was captured with the frame copy, so it names the frame the boxes belong to
        // even when several newer frames have arrived by the time they are applied.
        outcome.frameStamp = stamp;
        return outcome;
    };
    if (config->runAsync) {
        detectionFuture = workerPool->enqueue([job](int) { return job(); });
        return;
    }
    DetectionOutcome outcome = job();
    detections = std::move(outcome.objects);
    detectionFrameCounter = outcome.frameStamp;
    ApplyDetectionResult(detections, detectionFrameCounter, maxObjects);
}

// Does nothing before Setup has stored a config. Detection work comes before tracking so that
// tracks created from a detection are followed on the current frame in the same call.
void NeuralTrackLogicBase::Update(const std::shared_ptr<IUpdateParameters>& parameters) {
    if (!config)
        return;
    const int maxObjects = parameters ? parameters->maxObjects : IUpdateParameters().maxObjects;
    const int limit = std::min(maxObjects, config->max_track_object_count);
    NeuralBasedTrackerConfig* trackerConfig = trackerConfigOf(config.get());
    // With no detector config the stored detections act as a seed list: they are applied again
    // whenever no track is left.
    if (!config->detectorConfig) {
        if (trackObjects.empty())
            ApplyDetectionResult(detections, detectionFrameCounter, maxObjects);
    } else {
        if (!tracker || !trackerConfig || !trackerConfig->enabled) {
            // Without a working tracker no track can be followed, so each Update drops the old
            // ones and the objects come from a detection in that same call. Background detection
            // would deliver too late for this and is switched off, which also holds for later
            // calls.
            trackObjects.clear();
            config->runAsync = false;
        } else if (config->runAsync && detectionFuture.valid() &&
                   detectionFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            ApplyFinishedDetection(maxObjects);
        }
        // Read under the lock because the worker may be writing it.
        std::int64_t lastStart;
        {
            std::lock_guard guard(timing->timingMutex);
            lastStart = timing->lastDetectionStart;
        }
        const auto elapsed = static_cast<float>(static_cast<double>(clock() - lastStart) / NANOSECONDS_PER_TENTH);
        // Detection starts if the period has passed, there is room for another track, none is
        // pending and there is a frame to look at. With a period of 2, an elapsed 300 ms (3.0) is
        // enough and 100 ms (1.0) is not. A limit of zero or less stops detection altogether.
        if (!(config->detector_run_period > elapsed) && static_cast<int>(trackObjects.size()) < limit &&
            !detectionFuture.valid() && detector && frame.data)
            StartDetection(maxObjects);
    }
    if (tracker && trackerConfig && trackerConfig->enabled) {
        const auto elapsed =
            static_cast<float>(static_cast<double>(clock() - lastTrackingTime) / NANOSECONDS_PER_TENTH);
        // The tracker has its own period, counted from the end of the previous TrackFrame, since
        // the time is stored after the call. If TrackFrame throws, the time stays as it was and
        // the next Update tries again.
        if (elapsed >= config->tracker_run_period) {
            TrackFrame(frame, CurrentStamp());
            lastTrackingTime = clock();
        }
    }
}

// Matches detections to tracks, one to one and greedily: each detection, in comparer order, takes
// the free track it overlaps most on the detection's own frame. Then unmatched detections may
// become tracks, unmatched tracks may lose lifetime, and the list is cleaned and cut to the limit.
void NeuralTrackLogicBase::ApplyDetectionResult(const std::vector<std::shared_ptr<Object>>& found,
                                                std::uint64_t frameStamp, int maxObjects) {
    // Fixed before the loop, so tracks added below are neither matched by later detections nor
    // aged in this round.
    const std::size_t existing = trackObjects.size();
    // Sorting and removing nulls work on a copy, because found can be the stored detections member
    // itself.
    std::vector<std::shared_ptr<Object>> ordered = found;
    ordered.erase(std::remove(ordered.begin(), ordered.end(), nullptr), ordered.end());
    if (comparer)
        SortObjects(ordered, *comparer);
    std::vector<bool> matched(existing, false);
    for (const std::shared_ptr<Object>& d : ordered) {
        int best = -1;
        float bestOverlap = -1.0f;
        for (std::size_t i = 0; i < existing; ++i) {
            if (matched[i])
                continue;
            // A track with no box recorded under this stamp is compared as an empty box. Its
            // overlap is then 0, which cannot pass a threshold of zero or more.
            const auto history = trackObjects[i].boxHistory.find(frameStamp);
            const cv::Rect_<float> box =
                history == trackObjects[i].boxHistory.end() ? cv::Rect_<float>() : history->second;
            const float o = overlap(box, d->boundingBox);
            // Starting from -1 lets an overlap of 0 be picked as best, while NaN fails the
            // comparison and is passed over.
            if (o > bestOverlap) {
                bestOverlap = o;
                best = static_cast<int>(i);
            }
        }
        if (best >= 0 && bestOverlap > config->track_update_after_detection_iou_threshold) {
            TrackObject& track = trackObjects[static_cast<std::size_t>(best)];
            matched[static_cast<std::size_t>(best)] = true;
            // A match renews the lifetime but leaves the track's box to the tracker. A confident
            // detection restores it fully; a weaker one lifts it to at least half, rounded up.
            // With max_ttl 5 a track at 1 goes to 3, while one at 4 stays at 4.
            track.ttl = d->confidence >= config->detector_confident_threshold
                            ? config->max_ttl
                            : std::max(track.ttl, (config->max_ttl + 1) / 2);
        } else if (d->confidence >= config->detector_confident_threshold) {
            // Only a confident detection may start a track; a weak one without a match is dropped.
            TrackObject track;
            track.ttl = config->max_ttl;
            track.anchorBox = d->boundingBox;
            // The track shares this object with the detection list, so tracker updates written to
            // it show in both.
            track.object = d;
            track.filteringProvider = CreateTrackFilteringProvider(*config);
            trackObjects.push_back(std::move(track));
        }
    }
    if (detector) {
        const cv::Rect_<float> region = detector->GetNormalizedDetectionRegion();
        for (std::size_t i = 0; i < existing; ++i) {
            const cv::Rect_<float>& box = trackObjects[i].object->boundingBox;
            // A track is aged only if enough of it lies where the detector looked, since elsewhere
            // a missing detection proves nothing. With a coefficient of 2, more than half of the
            // box must be inside: for an area of 0.04, a shared 0.03 gives 0.06 and costs one ttl,
            // a shared 0.01 does not.
            if (!matched[i] && intersectionArea(region, box) * config->intersection_coef_to_change_ttl > area(box))
                --trackObjects[i].ttl;
        }
    }
    // Cleaning comes before the cut so that dead tracks and duplicates take no places. The cut
    // then removes from the end, where the newest tracks are.
    CleanTrackObjects();
    // A negative limit keeps no track.
    const auto limit = static_cast<std::size_t>(std::max(0, std::min(maxObjects, config->max_track_object_count)));
    if (trackObjects.size() > limit)
        trackObjects.erase(trackObjects.begin() + static_cast<std::ptrdiff_t>(limit), trackObjects.end());
    // Older boxes are no longer needed: at most one detection is pending at a time, and the next
    // one will carry the current stamp or a newer one.
    for (TrackObject& track : trackObjects)
        track.boxHistory.clear();
}

// For each track in turn, cuts a crop, runs the tracker on it and writes the result back.
// PreprocessTrack and HandleTrackedObject must stay paired per track, as the second reads the crop
// geometry the first has just stored.
void NeuralTrackLogicBase::TrackFrame(const cv::Mat& frameRGBA, std::uint64_t frameStamp) {
    for (TrackObject& track : trackObjects) {
        const cv::Rect_<float>& box = track.object->boundingBox;
        // The crop follows the anchor, not the latest box, so small movements leave the crop where
        // it was. With a threshold of 0.5, a shift by a quarter of the width (overlap 0.6) keeps
        // the anchor, and a shift by half (0.33) moves it.
        if (config->track_update_anchor_iou_threshold > overlap(box, track.anchorBox))
            track.anchorBox = box;
        // Straight up, since image y grows downwards; with this default PreprocessTrack leaves the
        // crop unturned.
        cv::Point3_<float> direction(0.0f, -1.0f, 0.0f);
        if (config->use_rotation_preprocess) {
            const auto found = track.object->directions.find(config->rotation_preprocess_label);
            if (found != track.object->directions.end())
                direction = found->second;
        }
        FrameData crop;
        crop.image = PreprocessTrack(frameRGBA, track.anchorBox, direction, track.object);
        crop.format = FrameFormat::RGBA;
        std::vector<std::shared_ptr<Object>> results = tracker->Track(crop);
        if (results.empty() || !results.front()) {
            // Only marked here, because erasing would disturb the running loop; CleanTrackObjects
            // removes it afterwards.
            track.ttl = 0;
            continue;
        }
        const IFilter::StateParams params{frameStamp, frameRGBA.rows, frameRGBA.cols};
        HandleTrackedObject(track, results.front(), frameStamp, params, direction);
    }
    CleanTrackObjects();
}

// Cuts a square of image_height pixels around the box, with black padding where the frame ends,
// and stores in cropRegion and cropRotation what PostprocessTrack needs to map results back.
// Throws on an empty frame, a side that is not positive, or a box with no size.
cv::Mat NeuralTrackLogicBase::PreprocessTrack(const cv::Mat& frameRGBA, cv::Rect_<float> box,
                                              cv::Point3_<float> direction, const std::shared_ptr<Object>&) {
    if (!frameRGBA.data)
        throw std::runtime_error("[TrackLogicBase/PreprocessTrack] frameRGBA.data is nullptr");
    const auto* trackerConfig = trackerConfigOf(config.get());
    const int side = trackerConfig ? trackerConfig->image_height : 0;
    if (side <= 0)
        throw std::runtime_error("[TrackLogicBase/PreprocessTrack] crop side must be positive");
    const auto W = static_cast<float>(frameRGBA.cols), H = static_cast<float>(frameRGBA.rows);
    const float ratio = config->track_box_expansion_ratio;
    float regionWidth, regionHeight;
    // The longer side in pixels sets a region that is square in pixels, though not in normalised
    // units. On a 1280x720 frame a box of 0.1 by 0.2 is 128 by 144 pixels; with ratio 2 the region
    // is 0.4 high and 0.4 * 720 / 1280 = 0.225 wide, 288 pixels each way.
    if (box.width * W > box.height * H) {
        regionWidth = ratio * box.width;
        regionHeight = regionWidth * W / H;
    } else {
        regionHeight = ratio * box.height;
        regionWidth = regionHeight * H / W;
    }
    // Shifts a range into 0..1 without changing its length, as far as the other side has room:
    // -0.1..0.3 becomes 0..0.4. A range longer than 1 still sticks out, -0.2..0.9 becoming
    // -0.1..1.0, and the part outside is padded later.
    const auto pushInside = [](float centre, float extent, float& lo, float& hi) {
        lo = centre - extent / 2;
        hi = centre + extent / 2;
        if (lo < 0) {
            const float s = std::min(std::max(1 - hi, 0.0f), -lo);
            lo += s;
            hi += s;
        }
        if (hi > 1) {
            const float s = std::min(std::max(lo, 0.0f), hi - 1);
            lo -= s;
            hi -= s;
        }
    };
    float x0, x1, y0, y1;
    pushInside(box.x + box.width / 2, regionWidth, x0, x1);
    pushInside(box.y + box.height / 2, regionHeight, y0, y1);
    const double scale = static_cast<double>(side) / (static_cast<double>(regionWidth) * W);
    // The negated test also catches NaN; a region of zero width gives an infinite scale.
    if (!(scale > 0) || !std::isfinite(scale))
        throw std::runtime_error("[TrackLogicBase/PreprocessTrack] empty track box");
    cv::Mat scaled;
    cv::resize(frameRGBA, scaled, cv::Size(), scale, scale, cv::INTER_LINEAR);
    const auto R = cv::Size(scaled.cols, scaled.rows);
    const int column = static_cast<int>(std::max(x0, 0.0f) * R.width);
    const int row = static_cast<int>(std::max(y0, 0.0f) * R.height);
    // Rounding could make the cut a pixel larger than side, which would make the padding negative.
    int width = std::min(static_cast<int>((std::min(x1, 1.0f) - std::max(x0, 0.0f)) * R.width), side);
    int height = std::min(static_cast<int>((std::min(y1, 1.0f) - std::max(y0, 0.0f)) * R.height), side);
    // The rectangle must lie within the scaled image or OpenCV throws. Taking the smaller of start
    // and image size keeps the upper bound at zero or more, as std::clamp requires.
    width = std::clamp(width, 0, R.width - std::min(column, R.width));
    height = std::clamp(height, 0, R.height - std::min(row, R.height));
    cv::Mat crop = scaled(cv::Rect(std::min(column, R.width), std::min(row, R.height), width, height));
    const int padWidth = side - width, padHeight = side - height;
    int left = 0, top = 0, right = padWidth, bottom = padHeight;
    // A missing 25 columns are split 12 left and 13 right when centred; otherwise all the padding
    // goes to the right and the bottom.
    if (config->padType == PadType::Center) {
        left = padWidth / 2;
        right = padWidth - left;
        top = padHeight / 2;
        bottom = padHeight - top;
    }
    if (padWidth + padHeight > 0) {
        cv::Mat padded;
        cv::copyMakeBorder(crop, padded, top, bottom, left, right, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        crop = padded;
    }
    // The region is worked out again from whole pixels, padding included, so that it matches the
    // final crop and not the one asked for. It may reach outside 0..1: with column 0, 12 pixels of
    // left padding and a scaled width of 448 it begins at -0.027.
    const float h0 = static_cast<float>(column - left) / R.width;
    const float h1 = static_cast<float>(column + width + right) / R.width;
    const float v0 = static_cast<float>(row - top) / R.height;
    const float v1 = static_cast<float>(row + height + bottom) / R.height;
    cropRegion = {std::min(h0, h1), std::min(v0, v1), std::fabs(h1 - h0), std::fabs(v1 - v0)};
    if (config->use_rotation_preprocess) {
        cv::Mat turned;
        // cropRotation counts clockwise quarter turns, so 3 is one turn counterclockwise. Equal x
        // and y sizes take the vertical branch.
        if (std::fabs(direction.x) > std::fabs(direction.y)) {
            if (direction.x > 0) {
                cv::rotate(crop, turned, cv::ROTATE_90_CLOCKWISE);
                cropRotation = 1;
            } else {
                cv::rotate(crop, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
                cropRotation = 3;
            }
        } else if (direction.y > 0) {
            cv::rotate(crop, turned, cv::ROTATE_180);
            cropRotation = 2;
        } else {
            turned = crop;
            cropRotation = 0;
        }
        crop = turned;
    }
    return crop;
}

// Maps a tracker result from crop to frame coordinates, in place. The turn is undone first,
// because formulas such as 1 - x hold only within the unit square of the crop; scaling and
// shifting by cropRegion follow. Calling it twice on one result would map it twice.
void NeuralTrackLogicBase::PostprocessTrack(const std::shared_ptr<Object>& object) {
    if (!object)
        throw std::runtime_error("[TrackLogicBase/PostprocessTrack] Object is nullptr");
    if (config->use_rotation_preprocess && cropRotation != 0) {
        const std::uint8_t code = cropRotation;
        if (!object->mask.empty()) {
            cv::Mat turned;
            cv::rotate(object->mask, turned,
                       code == 1   ? cv::ROTATE_90_COUNTERCLOCKWISE
                       : code == 2 ? cv::ROTATE_180
                                   : cv::ROTATE_90_CLOCKWISE);
            object->mask = turned;
        }
        for (auto& [name, l] : object->landmarks) {
            const float x = l.x, y = l.y;
            if (code == 3) {
                l.x = 1 - y;
                l.y = x;
            } else if (code == 2) {
                l.x = 1 - x;
                l.y = 1 - y;
            } else {
                l.x = y;
                l.y = 1 - x;
            }
        }
        // Width and height can simply swap because the crop is square. For one clockwise turn a
        // box at (0.1, 0.2), sized 0.3 by 0.4, goes back to (0.2, 0.6), sized 0.4 by 0.3.
        cv::Rect_<float>& b = object->boundingBox;
        const cv::Rect_<float> o = b;
        if (code == 3)
            b = {1 - o.y - o.height, o.x, o.height, o.width};
        else if (code == 2)
            b = {1 - o.x - o.width, 1 - o.y - o.height, o.width, o.height};
        else
            b = {o.y, 1 - o.x - o.width, o.height, o.width};
        // Directions have no position, so they are turned without the 1 - x shift and are left out
        // of the scaling below.
        for (auto& [name, v] : object->directions) {
            const float x = v.x, y = v.y;
            if (code == 3)
                v = {-y, x, v.z};
            else if (code == 2)
                v = {-x, -y, v.z};
            else
                v = {y, -x, v.z};
        }
    }
    const cv::Rect_<float>& c = cropRegion;
    cv::Rect_<float>& b = object->boundingBox;
    // With a region starting at 0.2 and 0.5 wide, a crop x of 0.5 becomes 0.2 + 0.5 * 0.5 = 0.45.
    b = {c.x + b.x * c.width, c.y + b.y * c.height, b.width * c.width, b.height * c.height};
    for (auto& [name, l] : object->landmarks) {
        l.x = l.x * c.width + c.x;
        l.y = l.y * c.height + c.y;
    }
}

void NeuralTrackLogicBase::HandleTrackedObject(TrackObject& track, std::shared_ptr<Object>& result,
                                               std::uint64_t frameStamp, const IFilter::StateParams& params,
                                               const cv::Point3_<float>&) {
    // The result is copied into the existing object instead of replacing it, so pointers handed
    // out by GetObjects keep naming the same track.
    Object& o = *track.object;
    o.landmarks = result->landmarks;
    o.landmarks3D = result->landmarks3D;
    o.confidence = result->confidence;
    o.directions = result->directions;
    o.boundingBox = result->boundingBox;
    o.events = result->events;
    o.mask = result->mask;
    o.maskRect = result->maskRect;
    // Kept from earlier frames when the tracker brings none.
    if (result->handInfo)
        o.handInfo = result->handInfo;
    // The filters run twice because the coordinates change in between: this stage sees values
    // relative to the crop, the later one values relative to the frame.
    if (track.filteringProvider)
        track.filteringProvider->Update(track.object, params, FilteringStage::BeforePostprocessing);
    PostprocessTrack(track.object);
    if (track.filteringProvider)
        track.filteringProvider->Update(track.object, params, FilteringStage::AfterPostprocessing);
    track.UpdateTTL(config->tracker_classification_drop_threshold, config->tracker_classification_activate_threshold,
                    config->max_ttl);
    // Replaces the rectangle copied from the result: with the mask turned back, cropRegion tells
    // where it lies in the frame.
    track.object->maskRect = cropRegion;
    // Recorded after filtering and in frame coordinates, so that a background detection started on
    // this frame can later be matched against it.
    track.boxHistory[frameStamp] = track.object->boundingBox;
    // Comes last so that the lifter gets the filtered object in frame coordinates.
    if (lifter)
        lifter->Lift(track, params);
}

// Ends tracks whose box is too small and those overlapping an earlier track too much, then erases
// all with no ttl left. The earlier track wins, so an established one outlives a new duplicate. A
// track already ended is skipped and ends no others: if A ends B, a track C that overlaps only B
// stays.
void NeuralTrackLogicBase::CleanTrackObjects() {
    for (std::size_t i = 0; i < trackObjects.size(); ++i) {
        TrackObject& track = trackObjects[i];
        if (track.ttl <= 0)
            continue;
        const cv::Rect_<float>& box = track.object->boundingBox;
        // Written as a negation so that an area of NaN also ends the track.
        if (!(area(box) > config->track_object_min_area)) {
            track.ttl = 0;
            continue;
        }
        for (std::size_t j = i + 1; j < trackObjects.size(); ++j)
            if (overlap(box, trackObjects[j].object->boundingBox) > config->track_drop_duplicates_iou_threshold)
                trackObjects[j].ttl = 0;
    }
    trackObjects.erase(std::remove_if(trackObjects.begin(), trackObjects.end(),
                                      [](const TrackObject& track) { return track.ttl <= 0; }),
                       trackObjects.end());
}

// Returns the tracks' own objects, not copies, so a later Update changes what the caller holds.
std::vector<std::shared_ptr<Object>> NeuralTrackLogicBase::GetObjects() {
    std::vector<std::shared_ptr<Object>> result;
    result.reserve(trackObjects.size());
    for (const TrackObject& track : trackObjects) {
        const auto main = track.object->directions.find("main");
        if (main != track.object->directions.end()) {
            const float a = std::atan2(main->second.y, main->second.x) - ATTITUDE_ANGLE_OFFSET;
            // A quaternion for a turn about the z axis, hence the half angles. Pointing up, (0,
            // -1), gives -π/2 - 3π/2 = -2π and thus about (0, 0, 0, -1), which is no rotation.
            // Objects without a "main" direction keep the attitude they had.
            track.object->attitude = {0.0f, 0.0f, std::sin(a / 2), std::cos(a / 2)};
        }
        result.push_back(track.object);
    }
    return result;
}

}  // namespace OE::ObjectTracker2D

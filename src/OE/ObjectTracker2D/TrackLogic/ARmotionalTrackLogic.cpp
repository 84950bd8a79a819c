/*
 * Finds objects in camera frames with a detector and follows them with trackers. SetFrameData
 * stores a BGR picture, rescaled if configured, that detection and tracking both use. Update then
 * handles taps and removals, lets the trackers rebuild the object list, and runs the detector when
 * that list is empty or the re-detection interval has passed; new finds become tracker targets.
 * These steps share one State, which Setup replaces as a whole, so Setup must come first.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/ARmotionalTrackLogic.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Core/BoxGeometry.h"
#include "src/OE/ObjectTracker2D/Core/Errors.h"
#include "src/OE/ObjectTracker2D/Core/LayeredJson.h"
#include "src/OE/ObjectTracker2D/Detector/DetectorFactory.h"
#include "src/OE/ObjectTracker2D/Detector/SSDDetector.h"
#include "src/OE/ObjectTracker2D/Tracker/Sticker3DTracker.h"
#include "src/OE/ObjectTracker2D/Tracker/TrackerFactory.h"

namespace OE::ObjectTracker2D {

std::int64_t WallNowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool ARmotionalTrackLogicConfig::Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) {
    const JsonFileReader& root = *reader;
    const JsonFileReader device = jsonReaderChild(root, GetDeviceClassKey(deviceClass));
    const auto read = [&](const char* key, auto& out) { jsonReaderRead(device, key, root, out); };
    read("tracker_type", tracker_type);
    read("detector_type", detector_type);
    read("rescale_width", rescale_width);
    read("disable_detection", disable_detection);
    read("disable_saliency", disable_saliency);
    read("redetection_max_bounding_box_size", redetection_max_bounding_box_size);
    read("redetection_min_bounding_box_size", redetection_min_bounding_box_size);
    read("redetection_max_distance_from_point", redetection_max_distance_from_point);
    read("redetection_interval_ms", redetection_interval_ms);
    read("redetection_iou_threshold", redetection_iou_threshold);
    read("run_detection_on_tap", run_detection_on_tap);
    // resizeBoxForDetectionOnTap reads elements 0 and 1 of both lists without a check, so shorter
    // ones are refused here.
    if (redetection_min_bounding_box_size.size() < 2 || redetection_max_bounding_box_size.size() < 2) {
        OT2D_LOG(LogLevel::ERROR, "[ARmotionalTrackLogicConfig] box size limits need a width and a height");
        return false;
    }
    return true;
}

struct ARmotionalTrackLogic::State {
    std::shared_ptr<IDetector> detector;
    std::vector<std::shared_ptr<ITracker>> trackers;
    std::shared_ptr<IDetectionParameters> detectionParameters;
    std::shared_ptr<ARmotionalTrackLogicConfig> config;
    std::vector<std::shared_ptr<Object>> objects;
    // Microseconds of the injected clock. With the wall clock, zero makes the age count from the
    // epoch, so the first interval check finds re-detection due.
    std::int64_t lastDetectionTime = 0;
    FrameData frame;
};

ARmotionalTrackLogic::ARmotionalTrackLogic(WallClock wallClock) : clock(std::move(wallClock)) {}
ARmotionalTrackLogic::~ARmotionalTrackLogic() = default;

// Frame and LastDetectionTime need a State, so call them only after Setup; TrackerCount and Config
// also answer before it, with 0 and null.
const FrameData& ARmotionalTrackLogic::Frame() const { return state->frame; }
std::int64_t ARmotionalTrackLogic::LastDetectionTime() const { return state->lastDetectionTime; }
std::size_t ARmotionalTrackLogic::TrackerCount() const { return state ? state->trackers.size() : 0; }
const ARmotionalTrackLogicConfig* ARmotionalTrackLogic::Config() const { return state ? state->config.get() : nullptr; }

bool ARmotionalTrackLogic::Setup(const std::shared_ptr<FileFactory>& fileFactory,
                                 std::shared_ptr<SystemConfig> systemConfig, TargetDeviceClass deviceClass,
                                 const std::string& cachePath) {
    state = std::make_unique<State>();
    State& s = *state;
    s.config = std::make_shared<ARmotionalTrackLogicConfig>();
    if (!systemConfig || !s.config->Load(systemConfig->jsonReader, deviceClass))
        return false;
    // Kept because addTrackFor sets up trackers long after this call.
    files = fileFactory;
    s.detector = DetectorFactory::Instance().createDetector(s.config->detector_type);
    if (!s.detector) {
        OT2D_LOG(LogLevel::ERROR, "Unable to create detector of type: %s", s.config->detector_type);
        return false;
    }
    s.config->stickerTrackerConfig = std::make_shared<Sticker3DTrackerConfig>();
    if (!s.config->stickerTrackerConfig->Load(systemConfig->jsonReader, deviceClass))
        return false;
    s.detectionParameters = std::make_shared<IDetectionParameters>();
    s.detectionParameters->confidenceMode = 0;
    auto params = std::make_shared<IDetectorSetupParameters>();
    params->runAsync = true;
    s.config->detectorConfig = std::make_shared<SSDDetectorConfig>();
    s.config->detectorConfig->modelCacheFolder = cachePath;
    if (!s.config->detectorConfig->Load(systemConfig->jsonReader, deviceClass))
        return false;
    params->config = s.config->detectorConfig;
    // A detector that did not set up answers its own way (no network: it finds nothing).
    s.detector->Setup(files, params);
    return true;
}

void ARmotionalTrackLogic::SetFrameData(const FrameData& frameData) {
    State& s = *state;
    // A second header on the last stored picture: cvtColor reuses that buffer when size and type
    // match and allocates a new one otherwise.
    cv::Mat converted = s.frame.image;
    cv::cvtColor(frameData.image, converted, cv::COLOR_RGBA2BGR);
    const std::uint64_t width = s.config->rescale_width;
    if (width != 0 && width != static_cast<std::uint64_t>(converted.cols)) {
        const auto w = static_cast<float>(width);
        // Keeps the aspect ratio: 1920 x 1080 with rescale_width 640 gives 1080 * 640 / 1920 = 360
        // rows. At least one row stays, however flat the picture.
        const int height = std::max(1, static_cast<int>(static_cast<float>(frameData.image.rows) * w /
                                                        static_cast<float>(frameData.image.cols)));
        cv::Mat scaled;
        cv::resize(converted, scaled, cv::Size(static_cast<int>(width), height), 0, 0, cv::INTER_AREA);
        converted = scaled;
    }
    // The whole copy brings attitude and time along; image and format must be overwritten after
    // it, or the state would hold the caller's RGBA pixels.
    s.frame = frameData;
    s.frame.image = converted;
    s.frame.format = FrameFormat::BGR;
}

void ARmotionalTrackLogic::Update(const std::shared_ptr<IUpdateParameters>& parameters) {
    State& s = *state;
    if (parameters) {
        for (const std::shared_ptr<Object>& tapped : parameters->targetsToAdd) {
            if (!tapped)
                continue;
            // Changes the caller's object in place, so addTrackFor starts from the refined box.
            // disable_detection does not switch this off.
            if (s.config->run_detection_on_tap)
                getDetectionOnTap(s.frame.image, *tapped);
            addTrackFor(s.frame, tapped);
        }
        removeTrackFor(parameters->targetIdsToRemove);
    }
    // Comes after the additions, so a tapped target can already show up in this call's objects:
    // addTrackFor itself does not put it in the list.
    updateTrackers();
    // The clock counts microseconds, the interval milliseconds. With an interval of 500, a last
    // detection at 1,000,000 and now 1,600,000, the age is 600 and the detector runs.
    const std::int64_t elapsedMs = (clock() - s.lastDetectionTime) / 1000;
    // The trackers reported nothing, so they are dropped and detection runs without waiting for
    // the interval.
    if (s.objects.empty() && !s.config->disable_detection) {
        s.trackers.clear();
        runDetector();
    } else if (s.config->redetection_interval_ms > 0 && elapsedMs > s.config->redetection_interval_ms &&
               !s.config->disable_detection) {
        runDetector();
    }
}

std::vector<std::shared_ptr<Object>> ARmotionalTrackLogic::GetObjects() {
    return state ? state->objects : std::vector<std::shared_ptr<Object>>();
}

void ARmotionalTrackLogic::updateTrackers() {
    State& s = *state;
    s.objects.clear();
    for (const auto& tracker : s.trackers) {
        const auto found = tracker->Track(s.frame);
        s.objects.insert(s.objects.end(), found.begin(), found.end());
    }
}

void ARmotionalTrackLogic::runDetector() {
    State& s = *state;
    const bool found = s.detector->Detect(s.frame.image, s.detectionParameters);
    // Stamped even when nothing was found, so a fruitless scheduled run also waits a full
    // interval. Tap detection leaves the time alone.
    s.lastDetectionTime = clock();
    if (!found)
        return;
    // Keyed by id: of detections sharing an id the first stays, and new objects come out in
    // ascending id order.
    std::map<int, std::shared_ptr<Object>> fresh;
    const auto detected = s.detector->GetObjects();
    for (const auto& d : detected)
        fresh.emplace(d->id, d);
    const auto W = static_cast<float>(s.frame.image.cols), H = static_cast<float>(s.frame.image.rows);
    // A detection that overlaps a followed object too much is taken for that object and dropped.
    // With the default threshold of 0.6, an overlap of 0.7 drops it and 0.5 keeps it.
    for (const auto& d : detected)
        for (const auto& o : s.objects)
            if (IntersectionOverUnion(DenormalizeBoundingBox(d->boundingBox, W, H),
                                      DenormalizeBoundingBox(o->boundingBox, W, H)) >
                s.config->redetection_iou_threshold)
                fresh.erase(d->id);
    std::vector<std::shared_ptr<Object>> added;
    for (const auto& [id, object] : fresh)
        added.push_back(object);
    s.objects.insert(s.objects.begin(), added.begin(), added.end());
    for (const auto& object : added)
        addTrackFor(s.frame, object);
}

void ARmotionalTrackLogic::addTrackFor(const FrameData&, const std::shared_ptr<Object>& object) {
    State& s = *state;
    if (!s.trackers.empty() && s.trackers.back()->IsMultiTarget()) {
        s.trackers.back()->SetBoundingBox(s.frame, object);
        return;
    }
    std::shared_ptr<ITracker> tracker = TrackerFactory::Instance().createTracker(s.config->tracker_type);
    if (!tracker) {
        OT2D_LOG(LogLevel::ERROR, "Unable to create tracker of type: %s", s.config->tracker_type);
        // An unknown tracker type shows up when a tracker is first needed, as an exception out of
        // Update.
        throw UnknownTypeError("Unable to create tracker of type: " + s.config->tracker_type);
    }
    auto params = std::make_shared<ITrackerSetupParameters>();
    params->runAsync = true;
    params->config = s.config->stickerTrackerConfig;
    if (!tracker->Setup(files, params)) {
        OT2D_LOG(LogLevel::ERROR, "Unable to create tracker for bounding box");
        throw std::runtime_error("Unable to setup tracker");
    }
    tracker->SetBoundingBox(s.frame, object);
    s.trackers.push_back(std::move(tracker));
}

void ARmotionalTrackLogic::removeTrackFor(const std::vector<int>& ids) {
    // Nothing here maps ids to trackers, so every tracker gets the whole list.
    for (const auto& tracker : state->trackers)
        tracker->RemoveTargets(ids);
}

void ARmotionalTrackLogic::getDetectionOnTap(const cv::Mat& image, Object& tapped) const {
    const State& s = *state;
    auto params = std::make_shared<IDetectionParameters>();
    params->confidenceMode = 1;
    if (!s.detector->Detect(image, params))
        return;
    const auto detected = s.detector->GetObjects();
    if (detected.empty())
        return;
    const cv::Rect_<float>& t = tapped.boundingBox;
    // Taken before the loop because t refers to the tapped box, which a match overwrites. A box at
    // x 0.4 with width 0.2 has its centre at 0.5.
    const float cx = (2 * t.x + t.width) * 0.5f, cy = (2 * t.y + t.height) * 0.5f;
    // Serves as limit and running best: a detection at the full configured distance is refused,
    // and on a tie the earlier one stays.
    float best = s.config->redetection_max_distance_from_point;
    for (const auto& d : detected) {
        const cv::Rect_<float>& b = d->boundingBox;
        if (!(b.x <= cx && cx < b.x + b.width && b.y <= cy && cy < b.y + b.height))
            continue;
        const float dx = (2 * b.x + b.width) * 0.5f - cx, dy = (2 * b.y + b.height) * 0.5f - cy;
        const double distance = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
        if (distance < best) {
            tapped.boundingBox = b;
            tapped.label = d->label;
            tapped.confidence = d->confidence;
            best = static_cast<float>(distance);
        }
    }
    // Also applies when no detection qualified; the tapped box itself is then fitted to the
    // limits.
    resizeBoxForDetectionOnTap(tapped.boundingBox);
}

void ARmotionalTrackLogic::resizeBoxForDetectionOnTap(cv::Rect_<float>& b) const {
    const ARmotionalTrackLogicConfig& c = *state->config;
    // Grows or shrinks around the centre: position 0.1, extent 0.8 and maximum 0.4 give 0.1 + 0.2
    // = 0.3 and extent 0.4, centre still 0.5. The clamp can shift it: position 0.02, extent 0.1
    // and minimum 0.2 give -0.03, which becomes 0.
    const auto fit = [](float& position, float& extent, float minimum, float maximum) {
        if (extent > maximum) {
            position += (extent - maximum) * 0.5f;
            extent = maximum;
        } else if (minimum > extent) {
            position -= (minimum - extent) * 0.5f;
            extent = minimum;
        }
        position = std::clamp(position, 0.0f, 1.0f);
    };
    fit(b.x, b.width, c.redetection_min_bounding_box_size[0], c.redetection_max_bounding_box_size[0]);
    fit(b.y, b.height, c.redetection_min_bounding_box_size[1], c.redetection_max_bounding_box_size[1]);
}

}  // namespace OE::ObjectTracker2D

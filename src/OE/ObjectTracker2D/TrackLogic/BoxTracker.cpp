/*
 * Cuts a model-shaped crop around one tracked object and feeds the landmarks found in it back into
 * the next placement. Crop and Update alternate, frame by frame. The centre lives in this class
 * and the scale in the TrackObject's object; both must stay as Crop left them until Update runs,
 * since Update recomputes the crop size from them to map landmarks back. SetInputFrameSize has to
 * come before Update, which divides by that size.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/BoxTracker.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "src/OE/ObjectTracker2D/Tracker/NeuralBasedTrackerConfig.h"

namespace OE::ObjectTracker2D {

std::string BoxTracker::CheckConnections(const NeuralBasedTrackerConfig& config) {
    const auto count = static_cast<long long>(config.landmark_labels.size());
    for (std::size_t i = 0; i < config.landmark_connections.size(); ++i) {
        const std::vector<float>& entry = config.landmark_connections[i];
        if (entry.size() < 3)
            return "connection " + std::to_string(i) + " has fewer than three numbers";
        for (int k = 0; k < 2; ++k) {
            const float index = std::trunc(entry[static_cast<std::size_t>(k)]);
            // Indices are cut to whole numbers as in the constructor, so 2.7 names landmark 2.
            // With 17 labels, 0 to 16 pass; the negated test also refuses NaN.
            if (!(index >= 0 && index < static_cast<float>(count)))
                return "connection " + std::to_string(i) + " names no landmark";
        }
    }
    return {};
}

// Run CheckConnections first: short entries are skipped below, but indices are taken as they are
// and EstimateScale uses them unchecked. An empty scale_factors becomes a single 1, since
// InitObject takes a remainder by the list's size. An image of 192 x 256 with ref_height 200 gives
// aspectRatio 0.75 and referenceRatio 0.78125.
BoxTracker::BoxTracker(const std::shared_ptr<NeuralBasedTrackerConfig>& config, BoxTrackerInitMode initMode)
    : referenceHeight(static_cast<int>(config->ref_height)),
      imageHeight(config->image_height),
      imageWidth(config->image_width),
      minJointsEstScale(config->min_joints_est_scale),
      maxScaleFactor(static_cast<int>(config->max_scale_factor)),
      minLandmarkScore(config->min_landmark_score),
      minObjectScale(config->min_object_scale),
      maxObjectScale(config->max_object_scale),
      minScaleDifference(config->min_scale_difference),
      minCenterDifference(config->min_center_difference),
      names(config->landmark_labels),
      scaleFactors(config->scale_factors.empty() ? std::vector<float>{1.0f} : config->scale_factors),
      mode(initMode),
      aspectRatio(static_cast<float>(imageWidth) / static_cast<float>(imageHeight)),
      referenceRatio(static_cast<float>(referenceHeight) / static_cast<float>(imageHeight)) {
    for (const std::vector<float>& entry : config->landmark_connections)
        if (entry.size() >= 3)
            connections.push_back({static_cast<int>(entry[0]), static_cast<int>(entry[1]), entry[2]});
}

void BoxTracker::InitObject(const cv::Size& size, TrackObject& track, cv::Rect_<float> box) {
    const auto W = static_cast<float>(size.width), H = static_cast<float>(size.height);
    // Object height for the largest crop that fits the frame: 640 x 480 with ratios 0.75 and
    // 0.78125 gives min(480, 853) * 0.78125 = 375.
    float scale = std::min(H, W / aspectRatio) * referenceRatio;
    // Each call takes the next factor and wraps round, so repeated restarts from the frame centre
    // can try different crop sizes.
    const std::size_t index = nextScaleFactor % scaleFactors.size();
    scale *= scaleFactors[index];
    track.object->scale = scale;
    nextScaleFactor = index + 1;
    center = {W * 0.5f, H * 0.5f};
    if (mode == BoxTrackerInitMode::BoundingBox) {
        center = {static_cast<float>(W * (box.x + box.width * 0.5)),
                  static_cast<float>(H * (box.y + box.height * 0.5))};
        const float w = W * box.width, h = H * box.height;
        // The longer side in pixels replaces the scale set above; a box of 0.5 x 0.5 in 640 x 480
        // gives 320.
        track.object->scale = w > h ? w : h;
    }
}

void BoxTracker::Crop(const cv::Mat& frame, TrackObject& track, cv::Mat& output, cv::Rect_<float> box) {
    const float scale = track.object->scale;
    if (track.boxHistory.empty() || scale < minObjectScale || scale > maxObjectScale)
        InitObject({frame.cols, frame.rows}, track, box);
    // Scale 375 at ratio 0.78125 gives crop height a = 480 and, at aspect 0.75, width d = 360; e
    // and h are the corner before clipping.
    const float a = track.object->scale / referenceRatio;
    const float d = aspectRatio * a;
    const float e = center.x - d * 0.5f;
    const float h = center.y - a * 0.5f;
    float left = std::max(0.0f, e), top = std::max(0.0f, h);
    float width = std::min(static_cast<float>(frame.cols), e + d) - left;
    float height = std::min(static_cast<float>(frame.rows), h + a) - top;
    if (!(width > 0) || !(height > 0))
        left = top = width = height = 0;
    const cv::Size modelSize(imageWidth, imageHeight);
    const auto rect = [&](float x, float y, float w, float hh) {
        cv::Rect r(static_cast<int>(std::lrint(x)), static_cast<int>(std::lrint(y)), static_cast<int>(std::lrint(w)),
                   static_cast<int>(std::lrint(hh)));
        return r & cv::Rect(0, 0, frame.cols, frame.rows);
    };
    // Holds when nothing was clipped. Float rounding in width or height can miss it for a crop
    // inside the frame, which the warp below then handles as well.
    if (left == e && top == h && width == d && height == a) {
        const cv::Rect region = rect(e, h, d, a);
        if (region.area() > 0) {
            cv::resize(frame(region), output, modelSize, 0, 0, cv::INTER_LINEAR);
            return;
        }
    }
    const cv::Rect region = rect(left, top, width, height);
    const float k = static_cast<float>(imageHeight) / a;
    // Puts the crop centre in the middle of the model image; what lies outside the frame turns
    // black. With centre x 100, d 360 and k 0.533 the crop starts at -80, so the frame's edge
    // lands at 96 - 53.3 = 42.7 of 192 columns.
    const cv::Matx23f transform(k, 0, static_cast<float>(imageWidth) * 0.5f - (center.x - left) * k, 0, k,
                                static_cast<float>(imageHeight) * 0.5f - (center.y - top) * k);
    if (region.area() <= 0) {
        output = cv::Mat(modelSize, frame.type(), cv::Scalar::all(0));
        return;
    }
    cv::warpAffine(frame(region), output, transform, modelSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
}

void BoxTracker::Update(const std::vector<Object::Landmark>& landmarks, TrackObject& track) {
    if (landmarks.size() != names.size())
        throw std::runtime_error("[SkeletonNeuralTrackLogic/BoxTracker/Update] wrong number of landmarkds");
    Object& object = *track.object;
    const float a = object.scale / referenceRatio;
    const float b = aspectRatio * a;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Object::Landmark& l = object.landmarks[names[i]];
        // Undoes the crop: 0.75 across a 360 wide crop centred at 320 gives 0.25 * 360 + 320 = 410
        // frame pixels.
        l.x = static_cast<float>((static_cast<double>(landmarks[i].x) - 0.5) * b) + center.x;
        l.y = static_cast<float>((static_cast<double>(landmarks[i].y) - 0.5) * a) + center.y;
        l.spread = landmarks[i].spread;
        l.isValid = l.spread > minLandmarkScore;
    }
    const auto W = static_cast<float>(frameSize.width), H = static_cast<float>(frameSize.height);
    // The box is the crop used for this frame, so it must be written before EstimateCenter moves
    // the centre.
    object.boundingBox = {(center.x - 0.5f * b) / W, (center.y - 0.5f * a) / H, b / W, a / H};
    EstimateCenter(track, frameSize);
    if (!EstimateScale(track.object, frameSize))
        track.ttl = 0;
    // Normalized only now, because both estimates above measure in pixels.
    for (auto& [name, l] : object.landmarks) {
        l.x /= W;
        l.y /= H;
    }
}

void BoxTracker::EstimateCenter(TrackObject& track, const cv::Size& size) {
    float sx = 0, sy = 0;
    int count = 0;
    for (const auto& [name, l] : track.object->landmarks)
        if (l.spread > minLandmarkScore) {
            sx += l.x;
            sy += l.y;
            ++count;
        }
    // Without a valid landmark the point is (0, 0); EstimateScale then finds no pair either, and
    // Update sets ttl to 0.
    cv::Point2f point =
        count ? cv::Point2f(sx / static_cast<float>(count), sy / static_cast<float>(count)) : cv::Point2f(0, 0);
    point.x = std::clamp(point.x, 0.0f, static_cast<float>(size.width - 1));
    point.y = std::clamp(point.y, 0.0f, static_cast<float>(size.height - 1));
    const float dx = point.x - center.x, dy = point.y - center.y;
    // Small moves are ignored, which keeps the crop steady: with a limit of 5, a shift of (3, 4)
    // measures exactly 5 and changes nothing.
    if (std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) > minCenterDifference)
        center = point;
}

bool BoxTracker::EstimateScale(std::shared_ptr<Object> object, const cv::Size& size) {
    std::vector<float> estimates;
    for (const Connection& c : connections) {
        const Object::Landmark& p = object->landmarks[names[static_cast<std::size_t>(c.first)]];
        const Object::Landmark& q = object->landmarks[names[static_cast<std::size_t>(c.second)]];
        if (p.spread > minLandmarkScore && q.spread > minLandmarkScore) {
            const float dx = p.x - q.x, dy = p.y - q.y;
            estimates.push_back(
                static_cast<float>(c.factor * std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy)));
        }
    }
    if (estimates.empty() || static_cast<int>(estimates.size()) < minJointsEstScale)
        return false;
    std::sort(estimates.begin(), estimates.end(), std::greater<float>());
    // Uses the largest estimates, since a limb turned towards the camera looks shorter and gives
    // too low a value: 300, 280 and 120 yield (280 + 300) / 2 = 290.
    const float candidate =
        estimates.size() == 1 || minJointsEstScale == 1 ? estimates[0] : (estimates[1] + estimates[0]) * 0.5f;
    if (std::fabs(object->scale - candidate) > minScaleDifference)
        object->scale = candidate;
    return !(object->scale < static_cast<float>(minJointsEstScale) ||
             object->scale > static_cast<float>(std::max(size.width, size.height) * maxScaleFactor));
}

}  // namespace OE::ObjectTracker2D

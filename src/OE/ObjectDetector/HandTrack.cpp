/*
 * Creates hand tracks from detections, thins them out and smooths their boxes and directions over
 * time. A timeToLive of zero or less marks a track as dead: RemoveDuplicates only sets that mark,
 * and RemoveLostTracks does the erasing. RemoveDuplicates and capTracks may reorder the vector, so
 * indices and references taken before them no longer hold.
 */
#include "src/OE/ObjectDetector/internal/HandTrack.h"

#include <algorithm>
#include <cmath>

namespace OE::ObjectDetector {

namespace {
// Boxes are normalised to the frame, so this is a square of roughly 0.003 of each side.
constexpr float MIN_TRACK_AREA = 0.00001f;
}  // namespace

// The smoothed state starts at the detection itself, so the first smoothTrack blends from a real
// position, not from an empty box.
HandTrack makeHandTrack(const ObjectDetector::ObjectInfo& detection, int timeToLive) {
    HandTrack track;
    track.timeToLive = timeToLive;
    track.anchorBox = detection.box;
    track.info = detection;
    track.poseFlags = {detection.isOpen, detection.isClose, detection.isPoint};
    // The first set flag wins: open and point together give 0, and no flag gives -1.
    track.poseIndex = detection.isOpen ? 0 : detection.isClose ? 1 : detection.isPoint ? 2 : -1;
    track.boxHistory.max_load_factor(1.0f);
    track.smoothedBox = detection.box;
    track.smoothedDirections = detection.directions;
    return track;
}

// Two 2x2 boxes shifted by 1 along x share 2 of a union of 6, giving 1/3. Both extents must be
// positive, or two negative ones would multiply into a false overlap.
float boxIou(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
    const float iw = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float ih = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    const float intersection = iw > 0.0f && ih > 0.0f ? iw * ih : 0.0f;
    return intersection / (a.width * a.height + b.width * b.height - intersection);
}

void RemoveDuplicates(std::vector<HandTrack>& tracks, float minIntersectionDropThreshold) {
    // Oldest first, so of two overlapping tracks the younger one is marked.
    std::sort(tracks.begin(), tracks.end(), [](const HandTrack& l, const HandTrack& r) { return l.age > r.age; });
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        HandTrack& track = tracks[i];
        // A marked track no longer removes others: if A overlaps B and B overlaps C but A does not
        // overlap C, then C survives.
        if (track.timeToLive <= 0)
            continue;
        if (track.smoothedBox.width * track.smoothedBox.height <= MIN_TRACK_AREA) {
            track.timeToLive = 0;
            continue;
        }
        for (std::size_t j = i + 1; j < tracks.size(); ++j)
            if (boxIou(track.smoothedBox, tracks[j].smoothedBox) > minIntersectionDropThreshold)
                tracks[j].timeToLive = 0;
    }
}

void RemoveLostTracks(std::vector<HandTrack>& tracks) {
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [](const HandTrack& t) { return t.timeToLive <= 0; }),
                 tracks.end());
}

void capTracks(std::vector<HandTrack>& tracks, int maxHandsToTrack) {
    // A negative limit counts as zero and empties the list.
    const std::size_t cap = static_cast<std::size_t>(std::max(maxHandsToTrack, 0));
    if (tracks.size() <= cap)
        return;
    // Keeps the tracks with the most time left; ties go to refreshed tracks, then to the higher
    // score.
    std::sort(tracks.begin(), tracks.end(), [](const HandTrack& l, const HandTrack& r) {
        if (l.timeToLive != r.timeToLive)
            return l.timeToLive > r.timeToLive;
        if (l.refreshed != r.refreshed)
            return l.refreshed;
        return l.info.score > r.info.score;
    });
    tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(cap), tracks.end());
}

cv::Scalar_<double> SmoothValues(const cv::Scalar_<double>& current, const cv::Scalar_<double>& previous, float alpha,
                                 float sigma) {
    double squared = 0.0;
    for (int i = 0; i < 4; ++i)
        squared += (current[i] - previous[i]) * (current[i] - previous[i]);
    // The blend depends on the distance moved. With a positive sigma, no movement gives k = alpha,
    // a move of one sigma gives at least 0.63, and large jumps are followed almost fully, so
    // jitter is damped without much lag.
    const float distance = static_cast<float>(std::sqrt(squared));
    const float weight = std::exp(-distance / sigma);
    const double k = std::max(1.0f - weight, alpha);
    return previous * (1.0 - k) + current * k;
}

// Centre and size are smoothed separately, so a change of size alone leaves the centre steady.
void smoothTrack(HandTrack& track, float alpha, float sigma) {
    const cv::Rect_<float>& raw = track.info.box;
    const cv::Rect_<float>& smoothed = track.smoothedBox;
    const float cx = raw.x + raw.width * 0.5f, cy = raw.y + raw.height * 0.5f;
    const float sx = smoothed.x + smoothed.width * 0.5f, sy = smoothed.y + smoothed.height * 0.5f;
    const cv::Scalar_<double> centre = SmoothValues({cx, cy, 0, 0}, {sx, sy, 0, 0}, alpha, sigma);
    const cv::Scalar_<double> size =
        SmoothValues({raw.width, raw.height, 0, 0}, {smoothed.width, smoothed.height, 0, 0}, alpha, sigma);
    track.smoothedBox =
        cv::Rect_<float>(static_cast<float>(centre[0] - size[0] * 0.5), static_cast<float>(centre[1] - size[1] * 0.5),
                         static_cast<float>(size[0]), static_cast<float>(size[1]));

    // Starts as a copy of the raw directions; those without a smoothed counterpart stay raw.
    std::vector<cv::Point3_<float>> directions = track.info.directions;
    const std::size_t blended = std::min(track.smoothedDirections.size(), directions.size());
    for (std::size_t k = 0; k < blended; ++k) {
        const cv::Point3_<float>& r = directions[k];
        const cv::Point3_<float>& s = track.smoothedDirections[k];
        const cv::Scalar_<double> v = SmoothValues({r.x, r.y, r.z, 0}, {s.x, s.y, s.z, 0}, alpha, sigma);
        // Blending shortens unit vectors: halfway between (1, 0, 0) and (0, 1, 0) the length is
        // about 0.71, hence the division.
        const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        directions[k] = cv::Point3_<float>(static_cast<float>(v[0] / norm), static_cast<float>(v[1] / norm),
                                           static_cast<float>(v[2] / norm));
    }
    track.smoothedDirections = std::move(directions);
}

}  // namespace OE::ObjectDetector

/*
 * Turns raw network values into hand candidates for two output layouts: separate arrays per scale,
 * and one table with a row per anchor. The grid loops in the header call a decoder here for each
 * anchor, and only accepted anchors get an id. Boxes leave the decoders as shares of the square
 * input, with key points relative to their box; fitBoxesToImage then rescales the boxes to the
 * frame, so it must run once and after decoding.
 */
#include "src/OE/ObjectDetector/HandAnchorDecoding.h"

#include <algorithm>
#include <cmath>

namespace OE::ObjectDetector {

namespace {
constexpr float LOCATION_SCALE = 0.1f;
constexpr float SIZE_SCALE = 0.2f;
constexpr float HAND_SIZE_SCALE = 0.1f;

cv::Point3_<float> unit(const float* v) {
    const double length = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                                    static_cast<double>(v[2]) * v[2]);
    const float l = static_cast<float>(length);
    return {v[0] / l, v[1] / l, v[2] / l};
}
}  // namespace

namespace Detail {

bool decodeHandAnchor(const HandScaleOutputs& outputs, const HandScaleGeometry& geometry, float ax, float ay,
                      std::size_t cell, int anchor, float detectionThreshold, const std::vector<float>& poseThresholds,
                      ObjectDetector::ObjectInfo& out) {
    namespace W = HandOutputWidths;
    // All six arrays share this anchor index, each multiplied by its own width. Cell 5 with 3
    // anchors, anchor 1, gives k = 16, so its class pair is at 32 and 33 and its location starts
    // at 64.
    const std::size_t k = cell * static_cast<std::size_t>(geometry.anchors) + static_cast<std::size_t>(anchor);
    // This is the softmax of two classes written as one sigmoid: values 0 and 2 give 1 / (1 +
    // exp(-2)), about 0.88.
    const float p = 1.0f / (1.0f + std::exp(outputs.cls[W::CLS * k] - outputs.cls[W::CLS * k + 1]));
    // Written as a negated comparison so that a NaN score is rejected too. A rejected anchor
    // leaves out untouched.
    if (!(p > detectionThreshold))
        return false;

    const float aw = geometry.widths[static_cast<std::size_t>(anchor)];
    const float ah = geometry.heights[static_cast<std::size_t>(anchor)];

    const float* loc = outputs.loc + W::LOC * k;
    // Offsets are in tenths of the anchor size: an anchor at 0.5 of width 0.2 with offset 1 is
    // centred at 0.52. The exponential below keeps sizes positive, and an output of 0 keeps the
    // anchor's own size.
    const float cx = ax + loc[0] * LOCATION_SCALE * aw, cy = ay + loc[1] * LOCATION_SCALE * ah;
    const float hw = std::exp(SIZE_SCALE * loc[2]) * aw * 0.5f, hh = std::exp(SIZE_SCALE * loc[3]) * ah * 0.5f;
    out.box = cv::Rect_<float>(cx - hw, cy - hh, 2.0f * hw, 2.0f * hh);

    const float* joint = outputs.joint + W::JOINT * k;
    out.keypoints.clear();
    for (int j = 0; j < 2; ++j) {
        // The point itself in double, not only its place in the box.
        const double px = static_cast<double>(ax) + static_cast<double>(joint[2 * j]) * 0.1 * static_cast<double>(aw);
        const double py =
            static_cast<double>(ay) + static_cast<double>(joint[2 * j + 1]) * 0.1 * static_cast<double>(ah);
        // Places the point relative to the box, 0 to 1 inside it; a point outside the box falls
        // beyond that range.
        out.keypoints.emplace_back(static_cast<float>((px - out.box.x) / out.box.width),
                                   static_cast<float>((py - out.box.y) / out.box.height));
    }

    const float* dir = outputs.dir + W::DIR * k;
    out.directions = {unit(dir), unit(dir + 3)};
    out.handSize = aw * std::exp(outputs.size[W::SIZE * k]) * HAND_SIZE_SCALE;

    const float* pose = outputs.pose + W::POSE * k;
    // The three poses are tested independently, so several or none can be set.
    out.isOpen = pose[0] > poseThresholds[0];
    out.isClose = pose[1] > poseThresholds[1];
    out.isPoint = pose[2] > poseThresholds[2];
    out.score = p;
    out.label = "hand";
    out.classId = 0;
    return true;
}

bool decodeHandRow(const float* row, const HandTableGeometry& geometry, float anchorX, float anchorY,
                   float detectionThreshold, ObjectDetector::ObjectInfo& out) {
    constexpr float LOGIT_LIMIT = 80.0f;
    // The limit keeps the exponential finite in single precision: exp(80) is about 5.5e34, below
    // the float maximum of about 3.4e38.
    const float p = 1.0f / (1.0f + std::exp(-std::clamp(row[0], -LOGIT_LIMIT, LOGIT_LIMIT)));
    if (!(p > detectionThreshold))
        return false;
    const float side = static_cast<float>(geometry.inputSize);
    const auto point = [&](int k) {
        // Key points follow the five leading values as x, y pairs, so point 2 is read from 9 and
        // 10; a row must be long enough for both chosen points.
        return cv::Point2f(anchorX + row[5 + 2 * k] / side, anchorY + row[6 + 2 * k] / side);
    };
    const cv::Point2f wrist = point(geometry.wristPoint), middle = point(geometry.middlePoint);
    const cv::Point2f along = middle - wrist;
    const float length = std::sqrt(along.x * along.x + along.y * along.y);
    // Fingers up when the key points coincide.
    const cv::Point2f up = length > 0.0f ? along / length : cv::Point2f(0.0f, -1.0f);

    const float palm = std::max(std::fabs(row[3]), std::fabs(row[4])) / side;
    const float hand = geometry.boxScale * palm;
    const cv::Point2f palmCentre(anchorX + row[1] / side, anchorY + row[2] / side);
    const cv::Point2f centre = palmCentre + up * (geometry.boxShift * palm);
    // The turned square's upright bounding box.
    const float half = 0.5f * hand * (std::fabs(up.x) + std::fabs(up.y));
    out.box = cv::Rect_<float>(centre.x - half, centre.y - half, 2.0f * half, 2.0f * half);

    // A box without extent would divide by zero below, so its points are put at the middle, 0.5.
    out.keypoints.clear();
    // The wrist and palm points of the hand record.
    for (const cv::Point2f& k : {wrist, palmCentre})
        out.keypoints.emplace_back(out.box.width > 0.0f ? (k.x - out.box.x) / out.box.width : 0.5f,
                                   out.box.height > 0.0f ? (k.y - out.box.y) / out.box.height : 0.5f);
    out.directions = {cv::Point3_<float>(up.x, up.y, 0.0f), cv::Point3_<float>(0.0f, 0.0f, 1.0f)};
    out.handSize = hand;
    // The rows are not read for poses, so the flags are cleared rather than left as the caller had
    // them.
    out.isOpen = out.isClose = out.isPoint = false;
    out.score = p;
    out.label = "hand";
    out.classId = 0;
    return true;
}

}  // namespace Detail

std::vector<float> cellCentres(int gridSize) {
    std::vector<float> centres;
    // Must come before the division and the unsigned cast, where a negative size would become a
    // huge cell count.
    if (gridSize <= 0)
        return centres;
    const float step = 1.0f / static_cast<float>(gridSize);
    // Summed step by step: the decoded boxes depend on these exact values.
    // At most one centre a cell: past that no output is read.
    const auto cells = static_cast<std::size_t>(gridSize);
    for (float centre = 1.0f / (2.0f * static_cast<float>(gridSize)); centre <= 1.0f && centres.size() < cells;
         centre += step)
        centres.push_back(centre);
    return centres;
}

std::size_t HandTableGeometry::anchorCount() const {
    std::size_t count = 0;
    // Stops at the shorter list. Grids of 16 and 8 with 2 and 6 anchors give 512 + 384 = 896 rows.
    for (std::size_t head = 0; head < gridSizes.size() && head < anchorsPerCell.size(); ++head)
        count += static_cast<std::size_t>(gridSizes[head]) * static_cast<std::size_t>(gridSizes[head]) *
                 static_cast<std::size_t>(anchorsPerCell[head]);
    return count;
}

void fitBoxesToImage(std::vector<ObjectDetector::ObjectInfo>& candidates, float widthRatio, float heightRatio) {
    for (ObjectDetector::ObjectInfo& info : candidates) {
        cv::Rect_<float>& box = info.box;
        // Clipping uses the position before it is rescaled, so it has to come first. With a height
        // ratio of 0.75, a box at y 0.6 of height 0.3 is cut to 0.15 and becomes y 0.8, height
        // 0.2.
        box.width = std::min(box.width, widthRatio - box.x);
        box.height = std::min(box.height, heightRatio - box.y);
        box.x /= widthRatio;
        box.width /= widthRatio;
        box.y /= heightRatio;
        box.height /= heightRatio;
    }
    // A box starting beyond the frame got a negative size above and goes here, as does one with a
    // NaN size. The remaining candidates keep their order.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const ObjectDetector::ObjectInfo& info) {
                                        return !(info.box.width > 0.0f && info.box.height > 0.0f);
                                    }),
                     candidates.end());
}

}  // namespace OE::ObjectDetector

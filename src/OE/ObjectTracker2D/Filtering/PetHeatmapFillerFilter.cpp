/*
 * Derives a face's center, box and direction from the landmarks "lefteye" and "righteye".
 * UpdateObject settles the size first, because that is the step that can throw, and writes to the
 * object only afterwards.
 */
#include "src/OE/ObjectTracker2D/Filtering/PetHeatmapFillerFilter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace OE::ObjectTracker2D {

namespace {

constexpr float DIRECTION_EPSILON = 0.00001f;

float distance(const Object::Landmark& a, const Object::Landmark& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

}  // namespace

void PetHeatmapFillerFilter::UpdateObject(std::shared_ptr<Object>& object, const StateParams&) {
    auto& landmarks = object->landmarks;
    const auto leftFound = landmarks.find("lefteye");
    const auto rightFound = landmarks.find("righteye");
    if (leftFound == landmarks.end() || rightFound == landmarks.end())
        return;
    // Copied by value, because inserting "center" below may rehash the map and invalidate both
    // iterators.
    const Object::Landmark left = leftFound->second;
    const Object::Landmark right = rightFound->second;

    float size = 0.0f;
    if (config_->use_eyes_for_bbox_size) {
        size = distance(left, right);
    } else {
        // The first label takes no part; labels beyond the list are not measured.
        const std::vector<std::string>& labels = config_->landmark_labels;
        // Bounded by both counts: 4 landmarks and 6 labels give n = 4, so the pairs come from
        // labels 1 to 3. Below n = 3 there is no pair, and the size stays 0.
        const std::size_t n = std::min(landmarks.size(), labels.size());
        for (std::size_t i = 1; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j) {
                // A labelled pair the object lacks is a configuration error: nothing is written this frame.
                const auto a = landmarks.find(labels[i]);
                const auto b = landmarks.find(labels[j]);
                if (a == landmarks.end() || b == landmarks.end())
                    throw std::out_of_range("unordered_map::at: key not found");
                const float d = distance(a->second, b->second);
                if (!std::isnan(d))
                    size = std::max(size, d);
            }
    }
    size *= config_->bbox_multiplier;

    Object::Landmark& center = landmarks["center"];
    center.x = (left.x + right.x) * 0.5f;
    center.y = (left.y + right.y) * 0.5f;
    center.spread = (left.spread + right.spread) * 0.5f;
    center.isValid = true;
    // The box is stored by its corner: center 0.5 and size 0.2 put it at 0.4.
    object->boundingBox = {center.x - 0.5f * size, center.y - 0.5f * size, size, size};

    const double nx = static_cast<double>(right.y) - left.y;
    const double ny = static_cast<double>(left.x) - right.x;
    // The epsilon keeps the division finite when the eyes coincide, which yields a zero direction.
    // Eyes at (0.4, 0.5) and (0.6, 0.5) give nx = 0 and ny = -0.2, so about (0, -1).
    const double norm = std::sqrt(nx * nx + ny * ny + 0.0) + static_cast<double>(DIRECTION_EPSILON);
    object->directions["main"] = {static_cast<float>(nx / norm), static_cast<float>(ny / norm), 0.0f};
}

}  // namespace OE::ObjectTracker2D

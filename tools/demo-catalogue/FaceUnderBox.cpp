#include "tools/demo-catalogue/FaceUnderBox.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace DemoCatalogue {

namespace {

// The landmarks' box spans brows to chin and cheek to cheek, about the cascade's own
// face square; these bounds leave room for a profile-ish face and a loose box.
constexpr float SEARCH_GROWTH = 0.5f;
constexpr float SMALLEST_SIDE = 1.0f / 3.0f;
constexpr float LARGEST_SIDE = 2.0f;
// The cascade's own defaults but for one neighbour fewer: a small, far face of a real
// picture (the cameraman's) is found, while grass and foliage give no box.
constexpr double SCALE_STEP = 1.05;
constexpr int NEIGHBOURS = 6;
constexpr int PROFILE_NEIGHBOURS = 6;

}  // namespace

FaceUnderBox::FaceUnderBox(const std::string& cascadePath, const std::string& profilePath) {
    for (auto [cascade, path] : {std::pair{&cascade_, &cascadePath}, std::pair{&profile_, &profilePath}})
        if (!cascade->load(*path))
            throw std::runtime_error("the face check needs OpenCV's cascade " + *path + " (Debian's opencv-data)");
}

bool FaceUnderBox::seesFace(const cv::Mat& grey, const cv::Rect2f& box) {
    if (grey.empty() || grey.type() != CV_8UC1 || !(box.width > 0) || !(box.height > 0))
        return false;
    const float side = std::max(box.width, box.height);
    const cv::Rect2f grown(box.x - SEARCH_GROWTH * box.width, box.y - SEARCH_GROWTH * box.height,
                           (1 + 2 * SEARCH_GROWTH) * box.width, (1 + 2 * SEARCH_GROWTH) * box.height);
    const cv::Rect area = cv::Rect(grown) & cv::Rect(0, 0, grey.cols, grey.rows);
    if (area.empty())
        return false;
    cv::Mat equalised;
    cv::equalizeHist(grey(area), equalised);
    const int smallest = std::max(1, static_cast<int>(SMALLEST_SIDE * side));
    const int largest = std::max(smallest + 1, static_cast<int>(LARGEST_SIDE * side));
    const auto found = [&](cv::CascadeClassifier& cascade, bool mirrored, int neighbours) {
        cv::Mat picture = equalised;
        if (mirrored)
            cv::flip(equalised, picture, 1);
        std::vector<cv::Rect> faces;
        cascade.detectMultiScale(picture, faces, SCALE_STEP, neighbours, 0, cv::Size(smallest, smallest),
                                 cv::Size(largest, largest));
        return std::any_of(faces.begin(), faces.end(), [&](const cv::Rect& face) {
            const float x = static_cast<float>(face.x) + 0.5f * static_cast<float>(face.width);
            const cv::Point2f centre(
                static_cast<float>(area.x) + (mirrored ? static_cast<float>(area.width) - x : x),
                static_cast<float>(area.y) + static_cast<float>(face.y) + 0.5f * static_cast<float>(face.height));
            return box.contains(centre);
        });
    };
    return found(cascade_, false, NEIGHBOURS) || found(profile_, false, PROFILE_NEIGHBOURS) ||
           found(profile_, true, PROFILE_NEIGHBOURS);
}

}  // namespace DemoCatalogue

#pragma once
// Whether a face tracker's box lies on a face: OpenCV's face cascades, which know
// nothing of the tracker, asked around the box. A lens check that counts only how much of
// the box a lens changed passes a lens drawn on grass; this says what is under it.

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <string>

namespace DemoCatalogue {

class FaceUnderBox {
public:
    // Throws std::runtime_error naming the file when one of opencv-data's cascades cannot be read.
    explicit FaceUnderBox(const std::string& cascadePath = DEFAULT_CASCADE,
                          const std::string& profilePath = PROFILE_CASCADE);

    // True when the frontal cascade, or the profile cascade on the picture or its mirror
    // (a face turned either way), finds a face in the box grown by half its size on every side
    // whose centre lies inside the box and whose side is between a third and twice the box's
    // larger side. `grey` is the camera's picture, `box` in its pixels.
    bool seesFace(const cv::Mat& grey, const cv::Rect2f& box);

    static constexpr const char* DEFAULT_CASCADE =
        "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
    static constexpr const char* PROFILE_CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_profileface.xml";

private:
    cv::CascadeClassifier cascade_;
    cv::CascadeClassifier profile_;
};

}  // namespace DemoCatalogue

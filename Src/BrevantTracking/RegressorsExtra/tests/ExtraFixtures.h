#pragma once
// Pictures of the flow and motion tests: a smooth texture given as a function, drawn
// shifted, scaled or rotated about a point, so every expected motion is exact.

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/Imaging/ImageDecorator.h"

namespace BV::Testing {

struct TextureMotion {
    Point<float> shift{0, 0};
    float scale = 1;  // content grows about `centre`
    float angle = 0;  // content turns about `centre`, radians
    Point<float> centre{0, 0};
};

// The texture (seeded) at every pixel p of a width × height picture, taken at the
// point whose content moves to p under `motion`.
cv::Mat texturePicture(int width, int height, TextureMotion const& motion = {}, unsigned seed = 1);

}  // namespace BV::Testing

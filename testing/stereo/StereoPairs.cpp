#include "testing/stereo/StereoPairs.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>

namespace StereoTesting {

namespace {

constexpr float MARGIN_PIXELS = 8.0f;

float disparityAt(const PlaneRegion& r, float x, float y) { return r.disparity + r.slopeX * x + r.slopeY * y; }

bool inside(const PlaneRegion& r, float x, float y) {
    return x >= static_cast<float>(r.area.x) - 0.5f && x < static_cast<float>(r.area.x + r.area.width) - 0.5f &&
           y >= static_cast<float>(r.area.y) && y < static_cast<float>(r.area.y + r.area.height);
}

// A grain texture of the full canvas: noise at the grain size, bilinearly enlarged.
cv::Mat textureOf(const PlaneRegion& r, const cv::Size& canvas) {
    if (r.seed == 0)
        return cv::Mat(canvas, CV_32FC3, cv::Scalar(r.colour[0], r.colour[1], r.colour[2]));
    cv::RNG rng(r.seed);
    const cv::Size coarse(std::max(2, static_cast<int>(canvas.width / r.featurePixels)),
                          std::max(2, static_cast<int>(canvas.height / r.featurePixels)));
    cv::Mat noise(coarse, CV_32FC3);
    rng.fill(noise, cv::RNG::UNIFORM, cv::Scalar::all(20), cv::Scalar::all(235));
    cv::Mat texture;
    cv::resize(noise, texture, canvas, 0.0, 0.0, cv::INTER_CUBIC);
    return texture;
}

cv::Vec3f sample(const cv::Mat& texture, float x, float y) {
    const float fx = std::clamp(x, 0.0f, static_cast<float>(texture.cols - 2));
    const int x0 = static_cast<int>(std::floor(fx));
    const float a = fx - static_cast<float>(x0);
    const int yi = std::clamp(static_cast<int>(y), 0, texture.rows - 1);
    const cv::Vec3f* row = texture.ptr<cv::Vec3f>(yi);
    return row[x0] * (1.0f - a) + row[x0 + 1] * a;
}

// The region the left view sees at (x, y): the nearest containing one.
int leftRegionAt(const std::vector<PlaneRegion>& regions, float x, float y) {
    int best = -1;
    float bestD = -1e9f;
    for (std::size_t k = 0; k < regions.size(); ++k) {
        if (!inside(regions[k], x, y))
            continue;
        const float d = disparityAt(regions[k], x, y);
        if (d > bestD) {
            bestD = d;
            best = static_cast<int>(k);
        }
    }
    return best;
}

// The region the right view sees at column xr and its left column.
int rightRegionAt(const std::vector<PlaneRegion>& regions, float xr, float y, float& leftX) {
    int best = -1;
    float bestD = -1e9f;
    for (std::size_t k = 0; k < regions.size(); ++k) {
        const PlaneRegion& r = regions[k];
        // xl - d(xl) = xr with d affine in xl.
        const float xl = (xr + r.disparity + r.slopeY * y) / (1.0f - r.slopeX);
        if (!inside(r, xl, y))
            continue;
        const float d = disparityAt(r, xl, y);
        if (d > bestD) {
            bestD = d;
            best = static_cast<int>(k);
            leftX = xl;
        }
    }
    return best;
}

}  // namespace

SyntheticPair renderStereoPair(const cv::Size& size, const std::vector<PlaneRegion>& regions) {
    const cv::Size canvas(size.width + static_cast<int>(2 * MARGIN_PIXELS), size.height);
    std::vector<cv::Mat> textures;
    for (const PlaneRegion& r : regions)
        textures.push_back(textureOf(r, canvas));
    SyntheticPair p;
    p.left.create(size, CV_8UC3);
    p.right.create(size, CV_8UC3);
    p.leftDisparity.create(size, CV_32F);
    p.rightDisparity.create(size, CV_32F);
    p.leftVisible.create(size, CV_8U);
    p.rightVisible.create(size, CV_8U);
    p.leftRegion.create(size, CV_8U);
    p.rightRegion.create(size, CV_8U);
    cv::Mat rightRegion(size, CV_32S), rightLeftX(size, CV_32F);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const float fy = static_cast<float>(y);
            const int k = leftRegionAt(regions, static_cast<float>(x), fy);
            const cv::Vec3f c =
                k >= 0 ? sample(textures[static_cast<std::size_t>(k)], x + MARGIN_PIXELS, fy) : cv::Vec3f(0, 0, 0);
            p.left.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<std::uint8_t>(c[0]), cv::saturate_cast<std::uint8_t>(c[1]),
                          cv::saturate_cast<std::uint8_t>(c[2]));
            p.leftRegion.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(std::max(k, 0));
            p.leftDisparity.at<float>(y, x) =
                k >= 0 ? disparityAt(regions[static_cast<std::size_t>(k)], static_cast<float>(x), fy) : 0.0f;

            float xl = 0.0f;
            const int kr = rightRegionAt(regions, static_cast<float>(x), fy, xl);
            rightRegion.at<int>(y, x) = kr;
            p.rightRegion.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(std::max(kr, 0));
            rightLeftX.at<float>(y, x) = xl;
            const cv::Vec3f cr =
                kr >= 0 ? sample(textures[static_cast<std::size_t>(kr)], xl + MARGIN_PIXELS, fy) : cv::Vec3f(0, 0, 0);
            p.right.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<std::uint8_t>(cr[0]), cv::saturate_cast<std::uint8_t>(cr[1]),
                          cv::saturate_cast<std::uint8_t>(cr[2]));
            p.rightDisparity.at<float>(y, x) = kr >= 0 ? xl - static_cast<float>(x) : 0.0f;
        }
    }
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const float d = p.leftDisparity.at<float>(y, x);
            const int xr = static_cast<int>(std::lround(static_cast<float>(x) - d));
            const bool seen =
                xr >= 0 && xr < size.width && rightRegion.at<int>(y, xr) == p.leftRegion.at<std::uint8_t>(y, x);
            p.leftVisible.at<std::uint8_t>(y, x) = seen ? 255 : 0;
            const float dr = p.rightDisparity.at<float>(y, x);
            const int xl = static_cast<int>(std::lround(static_cast<float>(x) + dr));
            const bool seenR = rightRegion.at<int>(y, x) >= 0 && xl >= 0 && xl < size.width &&
                               p.leftRegion.at<std::uint8_t>(y, xl) == rightRegion.at<int>(y, x);
            p.rightVisible.at<std::uint8_t>(y, x) = seenR ? 255 : 0;
        }
    }
    return p;
}

std::vector<PlaneRegion> planesScene(const cv::Size& size, float scale) {
    const int w = size.width, h = size.height;
    const int sky = h / 8;
    std::vector<PlaneRegion> regions;
    regions.push_back({cv::Rect(0, 0, w, sky), 0.0f, 0.0f, 0.0f, 0, cv::Vec3b(235, 206, 135), 4.0f});
    regions.push_back({cv::Rect(0, sky, w, h - sky), 16.0f * scale, 0.0f, 0.0f, 11, {}, 4.0f * scale});
    regions.push_back({cv::Rect(w / 4, h / 4, w / 3, h / 3), 40.0f * scale, 0.0f, 0.0f, 23, {}, 4.0f * scale});
    // The floor: disparity grows towards the bottom rows.
    const int floorTop = (3 * h) / 4;
    const float floorNear = 48.0f * scale, floorFar = 24.0f * scale;
    const float slope = (floorNear - floorFar) / static_cast<float>(h - floorTop);
    regions.push_back({cv::Rect(0, floorTop, w, h - floorTop),
                       floorFar - slope * static_cast<float>(floorTop),
                       0.0f,
                       slope,
                       37,
                       {},
                       4.0f * scale});
    return regions;
}

}  // namespace StereoTesting

#pragma once
// Frames and contexts for the surface tracker's tests: drawn checkerboards, a
// fixed-seed value-noise texture and its warps by known homographies.

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "orv/SurfaceTracker/Context.h"
#include "orv/SurfaceTracker/CameraModel.h"
#include "orv/SurfaceTracker/FrameParameters.h"

namespace SurfaceFixtures {

inline cv::Mat checkerboard(int width, int height, int square, int offsetX = 0, int offsetY = 0) {
    cv::Mat img(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.at<uint8_t>(y, x) = (((x + offsetX) / square + (y + offsetY) / square) % 2) ? 200 : 40;
    return img;
}

// Bilinearly interpolated random lattice values: smooth texture with corners everywhere.
inline cv::Mat valueNoise(int width, int height, int cell, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(20, 235);
    const int gw = width / cell + 2, gh = height / cell + 2;
    cv::Mat lattice(gh, gw, CV_32F);
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x)
            lattice.at<float>(y, x) = static_cast<float>(value(random));
    cv::Mat img(height, width, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / cell, fy = static_cast<float>(y) / cell;
            const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
            const float tx = fx - ix, ty = fy - iy;
            const float top = lattice.at<float>(iy, ix) * (1 - tx) + lattice.at<float>(iy, ix + 1) * tx;
            const float bottom = lattice.at<float>(iy + 1, ix) * (1 - tx) + lattice.at<float>(iy + 1, ix + 1) * tx;
            img.at<uint8_t>(y, x) = static_cast<uint8_t>(top * (1 - ty) + bottom * ty + 0.5f);
        }
    }
    return img;
}

inline cv::Mat warped(const cv::Mat& img, const cv::Matx33d& H) {
    cv::Mat out;
    cv::warpPerspective(img, out, cv::Mat(H), img.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

// A context for a frame of the given size with its image memory wired.
inline std::unique_ptr<orv::OrvalisContext> contextFor(int width, int height) {
    auto ctx = orv::CreateOrvalisContext();
    ctx->frameWidth = width;
    ctx->frameHeight = height;
    orv::InitTcPrms(*ctx, &ctx->klt, 0);
    orv::InitImgMem(*ctx);
    orv::InitFeaturesLists(*ctx);
    return ctx;
}

// A context whose working bundle is bank bundle 0 posed from the given
// angles, focal length and camera height; the input record is owned by the
// caller and stays bound.
inline std::unique_ptr<orv::OrvalisContext> posedContext(orv::sRtdpInPrms1& in, int width, int height, float focal,
                                                         float cameraHeight, float ax = 0, float ay = 0, float az = 0) {
    auto ctx = contextFor(width, height);
    in.width = width;
    in.height = height;
    in.focalLen = focal;
    in.angleX = ax;
    in.angleY = ay;
    in.angleZ = az;
    in.cameraHeight = cameraHeight;
    ctx->input = &in;
    ctx->workBundle = &ctx->bundles[0];
    ctx->workBundle->cameraHeight = cameraHeight;
    orv::SetCameraModelParams(*ctx);
    return ctx;
}

inline std::vector<float> toVector(const float* data, int n) { return std::vector<float>(data, data + n); }

}  // namespace SurfaceFixtures

#pragma once
// The two layers of a layered 3D photo from one colour image and its depth map:
// a foreground depth (median-filtered, edges pushed to one side, eroded) at the
// map's size, and a coarser background grid (the map reduced by halves, given an
// empty border, then grown across depth discontinuities with the colours next to
// them) with its colour image.

#include <cstdint>

#include <glm/vec2.hpp>
#include <opencv2/core/mat.hpp>

namespace BV::Diorel::Components {

class LayeredMeshBuilder {
public:
    struct Params {
        float discontinuityThreshold = 0.01f;
        int32_t downscaleLevels = 3;
        int32_t filterSize = 9;
        int32_t growIterations = 50;
        float borderFraction = 0.3f;
    };

    // The depth map is cropped to multiples of 2^downscaleLevels, the image in
    // proportion. A map smaller than one such cell or an empty image leaves build()
    // nothing to resample: OpenCV's resize refuses it.
    LayeredMeshBuilder(const cv::Mat_<cv::Vec3b>& image, const cv::Mat_<float>& depth, const Params& params);

    void build();
    void initializeVertexGrid();
    void growVertexGrid(int iterations);

    cv::Mat_<cv::Vec3b> getImageBackground() const;
    cv::Mat_<float> getDepthForeground() const { return depthForeground_; }
    cv::Mat_<float> getDepthBackground() const { return depthBackground_; }
    const glm::vec2& getImageCrop() const { return imageCrop_; }
    int32_t getGrowIterationsDone() const { return growIterationsDone_; }
    const cv::Mat_<uchar>& getBackgroundMask() const { return backgroundMask_; }

private:
    cv::Mat_<float> depth_;
    cv::Mat_<cv::Vec3b> image_;
    Params params_;
    glm::vec2 imageCrop_{1.0f, 1.0f};
    int32_t growIterationsDone_ = 0;
    cv::Mat_<float> depthForeground_;
    cv::Mat_<cv::Vec3f> imageFloat_;
    cv::Mat_<float> depthBackground_;
    cv::Mat_<uchar> backgroundMask_;
    cv::Mat_<cv::Vec3f> imageBackground_;
    cv::Mat_<float> nextDepthBackground_;
    cv::Mat_<uchar> nextBackgroundMask_;
    cv::Mat_<cv::Vec3f> nextImageBackground_;
};

}  // namespace BV::Diorel::Components

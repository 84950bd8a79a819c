#pragma once
// Dense optical flow between each grey frame of a stream and the one before
// it, over an optional region of the frame, with per-pixel, normalised and
// global (median) queries.

#include <Eigen/Core>
#include <memory>
#include <opencv2/core.hpp>

#include "src/OE/Common/Rect.h"
#include "src/OE/Features/DenseOpticalFlow/DenseOpticalFlow.h"

namespace OE::OpticalFlow {

// The vector of a point without flow.
Eigen::Vector2f InvalidFlow();

class System {
public:
    struct Parameters {
        DenseOpticalFlow::Parameters denseFlowParameters;
        // false: previous frame to new frame; true: new frame to previous.
        bool backwardFlow;
    };

    // Element (r, c) belongs to frame pixel (region.x + c, region.y + r);
    // values in pixels. The maps share the dense flow's storage: the next
    // Update overwrites them in place.
    struct Flow {
        cv::Mat flowX;
        cv::Mat flowY;
        Rect region;

        // Whole pixel in frame coordinates (region coordinates when
        // relativeToRegion); InvalidFlow() outside the maps.
        Eigen::Vector2f GetFlowAt(int row, int column, bool relativeToRegion) const;
        // Bilinear at fractions of the maps' height and width; positions up
        // to 1.0 read the last row or column; InvalidFlow() on empty maps.
        Eigen::Vector2f GetFlowAt(float normalisedRow, float normalisedColumn) const;
        // Per-component median over a grid with these spacings; components
        // beyond the region's size count as 0; (0, 0) without samples or
        // for a step below 1.
        Eigen::Vector2f GetGlobalFlow(int stepX, int stepY) const;
    };

    explicit System(const Parameters& parameters);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Starts a sequence with its first frame (stride 0: width). An empty
    // region is the whole frame; a region is clipped to the frame.
    void Initialize(const unsigned char* data, int width, int height, int stride, const Rect& region);
    // Computes the flow to the next frame. A frame of another geometry than
    // Initialize's starts a new sequence with it instead; before Initialize
    // nothing happens. The dense flow's errors pass through (cv::Exception),
    // among them a region of zero width or zero height.
    void Update(const unsigned char* data, int width, int height, int stride);

    Flow* GetFlow();
    int GetFrameWidth() const;
    int GetFrameHeight() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Bilinear flow at a point (x column, y row, in map pixels), neighbours held
// inside the maps; InvalidFlow() on empty maps.
Eigen::Vector2f GetInterpolatedFlow(const Eigen::Vector2f& point, const cv::Mat& flowX, const cv::Mat& flowY);

}  // namespace OE::OpticalFlow

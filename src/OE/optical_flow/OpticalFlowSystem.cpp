/*
 * Tracks motion between successive one-byte-per-pixel frames, inside a region of the frame, and
 * answers queries about the resulting flow maps. Initialize clips the region and fills two image
 * pyramids; each Update with an unchanged frame layout loads the new frame into one pyramid, runs
 * the dense flow against the other and swaps them. The maps end up in the Flow object that GetFlow
 * hands out, which can be read at a pixel, between pixels or as one median for the whole region.
 * Initialize has to come first, since Update does nothing without pyramids.
 */
#include "src/OE/optical_flow/OpticalFlowSystem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "src/OE/Image/ImagePyramid.h"

namespace OE::OpticalFlow {

// Marks a missing flow with the largest float in both components. Being finite and huge, it fails
// an ordinary size comparison, which GetGlobalFlow relies on to drop it.
Eigen::Vector2f InvalidFlow() { return Eigen::Vector2f(FLT_MAX, FLT_MAX); }

// Blends the four pixels around a point given as (x, y) in map pixels; both maps must hold floats.
// Points outside take the value of the nearest edge, while empty or unequal maps and non-finite
// coordinates give InvalidFlow.
Eigen::Vector2f GetInterpolatedFlow(const Eigen::Vector2f& point, const cv::Mat& flowX, const cv::Mat& flowY) {
    if (flowX.empty() || flowY.empty() || flowX.size() != flowY.size())
        return InvalidFlow();
    const float x = point.x(), y = point.y();
    if (!std::isfinite(x) || !std::isfinite(y))
        return InvalidFlow();
    const float fy = y - std::floor(y), fx = x - std::floor(x);
    // Positions on the last row or column (normalised 1.0) have their upper
    // neighbour outside: every index is held inside the maps.
    auto hold = [](float v, int n) { return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(n - 1))); };
    // On a whole coordinate floor and ceil agree and the fraction is 0, so the neighbour beyond
    // adds nothing. With 4 columns, x = 4.0 has both indices held at 3 and reads the last column.
    const int y0 = hold(std::floor(y), flowX.rows), y1 = hold(std::ceil(y), flowX.rows);
    const int x0 = hold(std::floor(x), flowX.cols), x1 = hold(std::ceil(x), flowX.cols);
    const double dfx = fx, dfy = fy;
    // The weights add up to 1. For x = 2.25, y = 1.5 they are 0.375, 0.125, 0.375 and 0.125.
    const float w00 = static_cast<float>((1.0 - dfx) * (1.0 - dfy));
    const float w01 = static_cast<float>(dfx * (1.0 - dfy));
    const float w10 = static_cast<float>((1.0 - dfx) * dfy);
    const float w11 = fx * fy;
    auto blend = [&](const cv::Mat& m) {
        return w00 * m.at<float>(y0, x0) + w01 * m.at<float>(y0, x1) + w10 * m.at<float>(y1, x0) +
               w11 * m.at<float>(y1, x1);
    };
    return Eigen::Vector2f(blend(flowX), blend(flowY));
}

Eigen::Vector2f System::Flow::GetFlowAt(int row, int column, bool relativeToRegion) const {
    // The maps start at the region's corner, so frame positions are shifted first: with the region
    // at x 10, y 20, frame row 25, column 12 is map row 5, column 2.
    if (!relativeToRegion) {
        row -= region.y;
        column -= region.x;
    }
    if (row >= 0 && row < flowX.rows && column >= 0 && column < flowX.cols && flowY.size() == flowX.size())
        return Eigen::Vector2f(flowX.at<float>(row, column), flowY.at<float>(row, column));
    return InvalidFlow();
}

// Takes fractions of the map's size, row first, while the point passed on is x first. With 320
// columns, 0.5 becomes x = 160.
Eigen::Vector2f System::Flow::GetFlowAt(float normalisedRow, float normalisedColumn) const {
    return GetInterpolatedFlow(Eigen::Vector2f(static_cast<float>(flowX.cols) * normalisedColumn,
                                               static_cast<float>(flowX.rows) * normalisedRow),
                               flowX, flowY);
}

// Samples the flow on a grid and takes the median of each component separately, so a minority of
// outliers does not shift it and the result need not equal any one sample. Steps below 1 are
// refused because they would divide by zero or keep the loops from advancing.
Eigen::Vector2f System::Flow::GetGlobalFlow(int stepX, int stepY) const {
    if (stepX <= 0 || stepY <= 0)
        return Eigen::Vector2f::Zero();
    int width = region.width, height = region.height;
    if (width == 0 && height == 0) {
        width = flowX.cols;
        height = flowX.rows;
    }
    const int halfX = stepX / 2, halfY = stepY / 2;
    std::vector<float> xs, ys;
    const std::size_t room =
        static_cast<std::size_t>(std::max(0, width / stepX)) * static_cast<std::size_t>(std::max(0, height / stepY));
    xs.reserve(room);
    ys.reserve(room);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // The grid starts half a step in: width 64 with step 16 samples x = 8, 24, 40 and 56. A region
    // narrower than one step can yield no sample, and the result is then zero.
    for (int y = halfY; y <= height - halfY; y += stepY) {
        for (int x = halfX; x <= width - halfX; x += stepX) {
            const Eigen::Vector2f f = GetFlowAt(y, x, true);
            // A movement larger than the region is implausible and counts as none; this also
            // catches InvalidFlow. Each component is judged by itself.
            xs.push_back(f.x() > w || f.x() < -w ? 0.0f : f.x());
            ys.push_back(f.y() > h || f.y() < -h ? 0.0f : f.y());
        }
    }
    if (xs.empty())
        return Eigen::Vector2f::Zero();
    // With an even count this is the upper of the two middle values: for 1, 2, 3, 9 it is index 2,
    // the value 3.
    const auto middle = static_cast<std::ptrdiff_t>(xs.size() / 2);
    std::nth_element(xs.begin(), xs.begin() + middle, xs.end());
    std::nth_element(ys.begin(), ys.begin() + middle, ys.end());
    return Eigen::Vector2f(xs[static_cast<std::size_t>(middle)], ys[static_cast<std::size_t>(middle)]);
}

class System::Impl {
public:
    explicit Impl(const Parameters& p) : parameters(p), denseFlow(p.denseFlowParameters) {}

    // Copies the region row by row into level 0, then has the pyramid update itself from it. The
    // frame's stride and the clipped region must be set before, as they locate the rows in `data`.
    void UpdateImagePyramid(const unsigned char* data, ImagePyramid& pyramid) const {
        // A region without area has no pixel to copy; the dense flow refuses its levels.
        if (flow.region.width <= 0 || flow.region.height <= 0)
            return;
        Image<unsigned char, 1>& level0 = pyramid.GetLevelImage(0);
        for (int i = 0; i < flow.region.height; ++i)
            std::memcpy(level0.Row(i),
                        data + static_cast<std::ptrdiff_t>(frameStride) * (flow.region.y + i) + flow.region.x,
                        static_cast<std::size_t>(flow.region.width));
        pyramid.Update();
    }

    void Initialize(const unsigned char* data, int width, int height, int stride, const Rect& region) {
        frameWidth = width;
        frameHeight = height;
        frameStride = stride == 0 ? width : stride;
        // Kept unclipped, so that a later change of frame size can clip it afresh against the new
        // frame.
        requestedRegion = region;
        Rect r = region;
        if (r.width == 0 && r.height == 0)
            r = Rect{0, 0, width, height};
        // Rows outside the frame would be read past its end.
        const int x0 = std::clamp(r.x, 0, width), y0 = std::clamp(r.y, 0, height);
        // The right edge comes from the unclipped x: x = -10 with width 50 leaves columns 0 to 39.
        // The lower bound x0 keeps the width from going negative when the region lies wholly
        // outside.
        const int x1 = std::clamp(r.x + std::max(0, r.width), x0, width);
        const int y1 = std::clamp(r.y + std::max(0, r.height), y0, height);
        flow.region = Rect{x0, y0, x1 - x0, y1 - y0};
        const int levels = parameters.denseFlowParameters.pyramidLevels + 1;
        pyramids[1] =
            std::make_unique<ImagePyramid>(flow.region.width, flow.region.height, levels, ImagePyramid::Gaussian);
        pyramids[0] =
            std::make_unique<ImagePyramid>(flow.region.width, flow.region.height, levels, ImagePyramid::Gaussian);
        UpdateImagePyramid(data, *pyramids[1]);
        UpdateImagePyramid(data, *pyramids[0]);
    }

    // Slot 0 takes the new frame and slot 1 holds the previous one. A changed size or stride
    // restarts with this frame as the first, and that call computes no flow.
    void Update(const unsigned char* data, int width, int height, int stride) {
        if (pyramids[0] == nullptr || pyramids[1] == nullptr)
            return;
        // Resolved as in Initialize, so a stride of 0 and one equal to the width count as the same
        // layout.
        const int givenStride = stride == 0 ? width : stride;
        if (width != frameWidth || height != frameHeight || givenStride != frameStride) {
            Initialize(data, width, height, stride, requestedRegion);
            return;
        }
        UpdateImagePyramid(data, *pyramids[0]);
        // The order of the arguments sets the direction: previous to new normally, new to previous
        // for backward flow.
        if (parameters.backwardFlow)
            denseFlow.Calculate(*pyramids[0], *pyramids[1]);
        else
            denseFlow.Calculate(*pyramids[1], *pyramids[0]);
        flow.flowX = denseFlow.GetFlowX();
        flow.flowY = denseFlow.GetFlowY();
        // Exchanges the pointers, not the pixels: the new frame becomes the previous one, and the
        // older pyramid is overwritten next time.
        std::swap(pyramids[0], pyramids[1]);
    }

    Flow flow;
    Parameters parameters;
    int frameWidth = 0;
    int frameHeight = 0;
    int frameStride = 0;
    Rect requestedRegion;
    std::unique_ptr<ImagePyramid> pyramids[2];
    DenseOpticalFlow denseFlow;
};

System::System(const Parameters& parameters) : impl_(std::make_unique<Impl>(parameters)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
System::~System() = default;

void System::Initialize(const unsigned char* data, int width, int height, int stride, const Rect& region) {
    impl_->Initialize(data, width, height, stride, region);
}

void System::Update(const unsigned char* data, int width, int height, int stride) {
    impl_->Update(data, width, height, stride);
}

// Points into this object: it is valid as long as the System lives, and its contents change with
// later updates.
System::Flow* System::GetFlow() { return &impl_->flow; }
int System::GetFrameWidth() const { return impl_->frameWidth; }
int System::GetFrameHeight() const { return impl_->frameHeight; }

}  // namespace OE::OpticalFlow

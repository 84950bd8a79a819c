/*
 * Turns one frame into a blur matte by driving the filter facade. setInput checks the images,
 * builds a new facade, hands it the images, derives focus and steepness from the depth, and runs
 * it. update then changes only focus and steepness and runs the same facade again, so it depends
 * on an earlier setInput that was accepted. The filter, the depth header and the last error live
 * in one shared state object.
 */
#include "src/PellinCV/Depth/DepthFilters/DepthFiltersSystem.h"

#include "src/PellinCV/Depth/DepthFilters/IORVDepthFilters.h"
#include "src/PellinCV/Depth/DepthFilters/ORVDepthFilteringParams.h"

namespace PellinCV::DepthFilters {

namespace {

namespace Version {
constexpr char NUMBER[] = "1.1";
constexpr char BUILD[] = "TBD";
}  // namespace Version

// The row step in bytes, not in pixels, so views with padded rows are read correctly. The facade
// takes it as an int.
int stepOf(const cv::Mat& m) { return static_cast<int>(m.step[0]); }

}  // namespace

class System::Impl {
public:
    bool processFilter(cv::Mat& matte);
    // A refused frame ends the previous one too: its facade holds headers over pixels the caller
    // may free once it hands a new frame, so `update` must not run it again.
    void dropFrame() {
        m_filters.reset();
        m_depth.release();
    }

    std::unique_ptr<ORV_DEPTH_FILTERS::IORVDepthFilters> m_filters;
    // A header over the caller's pixels, kept so that update can look up the depth at a clicked
    // point.
    cv::Mat m_depth;
    PellinCVError m_error;
};

// The matte is fetched only after the frame was processed. A failure inside the engine returns
// false and leaves m_error as it was.
bool System::Impl::processFilter(cv::Mat& matte) {
    if (!m_filters) {
        m_error.set(PellinCVError::NotInitialized, "Depth filter was not initialized");
        return false;
    }
    return m_filters->ProcessFrame() && m_filters->GetFrameMatting(matte);
}

// Copies of a System share this state, so a new frame set through one copy is also the frame that
// update uses on the other.
System::System() : m_impl(std::make_shared<Impl>()) {}

bool System::setInput(DepthFilterType type, bool flag, const cv::Mat& depth, const cv::Mat& confidence,
                      const cv::Mat& colour, const cv::Mat& smallColour, float focalLength, const std::string& name,
                      cv::Mat& matte) {
    Impl& impl = *m_impl;
    using namespace ORV_DEPTH_FILTERS;
    // The depth is checked first because the confidence is compared with its size, and the
    // division by its width below needs a width above 0.
    if (depth.empty() || depth.type() != CV_32FC1 || confidence.type() != CV_32FC1 ||
        confidence.size() != depth.size() || colour.empty() || colour.type() != CV_8UC3 ||
        smallColour.type() != CV_8UC3) {
        impl.dropFrame();
        impl.m_error.set(PellinCVError::InvalidInput, "Invalid depth filter input");
        return false;
    }
    impl.m_depth = depth;
    // Whole-number ratio between colour and depth width, used to carry the focal length over: 1920
    // / 640 = 3 turns 500 into 1500. A remainder is dropped.
    const int scale = colour.cols / depth.cols;
    auto filters = std::make_unique<IORVDepthFilters>();
    const auto kind = static_cast<ORV_DEPTH_FILTERS::DepthFilterType>(type);
    const auto colourFocal = static_cast<float>(scale) * focalLength;
    // The flag is inverted here: the facade expects whether to use full resolution.
    if (!filters->Initialize(kind, !flag, focalLength, colourFocal, true, false, name)) {
        impl.dropFrame();
        impl.m_error.set(PellinCVError::InvalidMode, "Depth filter kind %d makes no filter", static_cast<int>(type));
        return false;
    }
    // The new facade replaces the old one only after it was set up, and the images follow because
    // they are handed to the filter it owns.
    impl.m_filters = std::move(filters);
    IORVDepthFilters& f = *impl.m_filters;
    f.SetRGBImg(colour.data, colour.cols, colour.rows, stepOf(colour), true);
    f.SetRGBImg(smallColour.data, smallColour.cols, smallColour.rows, stepOf(smallColour), false);
    f.SetDepthImg(depth.ptr<float>(), depth.cols, depth.rows, stepOf(depth));
    f.SetConfidenceImg(confidence.ptr<float>(), confidence.cols, confidence.rows, stepOf(confidence));
    ORVDepthFilteringParams focusing;
    focusing.Initialize(colour, depth);
    float focus = 0.0f, steepness = 0.0f;
    // The kind selects the rules for both values, which are found afresh for each frame, so a
    // focus set earlier through update does not carry over.
    focusing.GetAutoFocus(kind, focus);
    focusing.GetAutoFocusSteepness(kind, steepness);
    f.SetValue(FocalLengthDepth, focalLength);
    f.SetValue(FocalLengthColor, colourFocal);
    f.SetValue(Flag4000, 1.0f);
    f.SetValue(FocusDepth, focus);
    f.SetValue(Steepness, steepness);
    return impl.processFilter(matte);
}

bool System::update(int x, int y, int steepness, cv::Mat& matte) {
    Impl& impl = *m_impl;
    if (!impl.m_filters) {
        impl.m_error.set(PellinCVError::NotInitialized, "Depth filter was not initialized");
        return false;
    }
    // A point is refused without dropping the frame, so a later call with a valid point still
    // works.
    if (x < 0 || y < 0 || x >= impl.m_depth.cols || y >= impl.m_depth.rows) {
        impl.m_error.set(PellinCVError::InvalidInput, "Focus point (%d, %d) outside the %dx%d depth map", x, y,
                         impl.m_depth.cols, impl.m_depth.rows);
        return false;
    }
    // OpenCV addresses pixels by row and then column, hence y before x. The images given to
    // setInput are used again, which is why they must still be alive.
    impl.m_filters->SetValue(ORV_DEPTH_FILTERS::FocusDepth, impl.m_depth.at<float>(y, x));
    impl.m_filters->SetValue(ORV_DEPTH_FILTERS::Steepness, static_cast<float>(steepness));
    return impl.processFilter(matte);
}

std::string System::getVersion() { return std::string("v") + Version::NUMBER + "/" + Version::BUILD; }

PellinCVError System::getLastError() const { return m_impl->m_error; }

}  // namespace PellinCV::DepthFilters

/*
 * Wraps the stereo engine, IORVStereo, behind a session interface: it checks a session's inputs,
 * starts the engine, feeds it frames and turns its buffers and values into depth records and
 * calibration data. initWithSessionConfig has to succeed first. After that processFrame handles
 * images handed in by the caller, while processContent lets the engine read its own content. Both
 * send results through postOutput to the registered listeners, using the same record builder as
 * getDepthFrameData. Failures in these calls are mostly reported as a false return, with details
 * in the stored error.
 */
#include "src/PellinCV/Depth/System/DepthSystem.h"

#include <sys/stat.h>

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/PellinCV/Depth/System/DepthSystemConfig.h"
#include "src/PellinCV/Depth/System/IORVStereo.h"
#include "src/PellinCV/Depth/System/SolvaneDepthSystemConfig.h"
#include "src/PellinCV/Depth/System/TarnwickDepthSystemConfig.h"

namespace PellinCV::Depth {

using Core::InputType;
using Core::PrimaryCamera;
using namespace ORV_STEREO;

namespace {

constexpr const char* SOURCE = "src/Depth/DepthSystem";
constexpr const char* PACKAGE_VERSION = "1.3";
constexpr double RADIANS_TO_DEGREES = 57.29577951308232;
constexpr double MISSING_ACCELEROMETER_X = -16384.0;  // one g on x: a device lying on its side
constexpr double JIG_X_OFFSET_DEGREES = 90.0;

// An empty path counts as missing. stat succeeds for folders too, so this tests existence and not
// the kind of entry.
bool fileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::uint8_t colorFormatCode(Core::ColorSpace space) {
    switch (static_cast<int>(space)) {
        case 2: return 2;
        case 1: return 0;
        default: return 1;
    }
}

// Reads into a local, so a failed GetValue yields the fallback whatever it left in v.
double valueOr(const IORVStereo& stereo, ValueType type, double fallback) {
    double v = 0.0;
    return stereo.GetValue(type, v) ? v : fallback;
}

}  // namespace

// Shared state behind System. The listeners and the engine object outlive a session, while the
// configuration is replaced at initialisation.
class System::Impl {
public:
    struct Listener {
        OutputListener function;
        PrimaryCamera camera;
    };

    Impl() : stereo(std::make_unique<IORVStereo>()) { error.clear(); }

    bool validateInputs(const SessionConfig& c);
    void postOutput();
    bool getFrame(FrameType type, cv::Mat& out) const;
    cv::Mat getLut(PrimaryCamera camera, bool inverse) const;
    cv::Mat getAlignmentComp(PrimaryCamera camera, const cv::Size& target) const;
    bool processContentUnguarded();

    // True only after the engine's Initialize has succeeded and the parameters have been pushed;
    // the frame and table getters return empty results until then.
    bool initialised = false;
    ProgressListener progress;
    std::vector<Listener> listeners;
    // Null until the first initialisation that passes validation, hence the null checks in getters
    // that can run earlier.
    std::unique_ptr<DepthSystemConfig> config;
    std::unique_ptr<IORVStereo> stereo;
    PellinCVError error;
};

// Goes on after a failed check, so one call tests everything the session needs. Calibration may
// come from a file or from a buffer; either is enough.
bool System::Impl::validateInputs(const SessionConfig& c) {
    error.clear();
    bool ok = true;
    if (!fileExists(c.calibrationPath) && c.calibrationBuffer.empty()) {
        error.set(PellinCVError::InvalidInput, "invalid calibration data - doesn't exist - %s",
                  c.calibrationPath.c_str());
        ok = false;
    }
    // Table extraction uses neither content nor the sky network, so those checks do not apply.
    if (c.extractionType == ExtractionType::Lut)
        return ok;
    // A session fed through processFrame has no content file to look for.
    if (!c.frameInput && !fileExists(c.contentPath)) {
        error.set(PellinCVError::InvalidInput, "invalid content input - doesn't exist");
        ok = false;
    }
    if (!fileExists(c.skyDnnPath)) {
        error.set(PellinCVError::InvalidInput, "invalid sky dnn file - doesn't exist - %s", c.skyDnnPath.c_str());
        ok = false;
    }
    return ok;
}

// Wraps the engine's buffer in a cv::Mat header without copying pixels, so `out` depends on the
// engine's memory and a caller that needs to keep the data must clone it. True with an empty `out`
// means that the engine answered but had no picture; callers therefore test both the result and
// empty().
bool System::Impl::getFrame(FrameType type, cv::Mat& out) const {
    void* data = nullptr;
    std::int32_t width = 0, height = 0, step = 0, typeCode = 0;
    if (!stereo->GetFrame(type, data, width, height, step, typeCode))
        return false;
    if (data == nullptr || width <= 0 || height <= 0) {
        out = cv::Mat();
        return true;
    }
    out = cv::Mat(height, width, typeCode, data, static_cast<std::size_t>(step));
    return true;
}

// Scales a lookup table from pixel coordinates to the range 0 to 1 by dividing x by width - 1 and
// y by height - 1. With a width of 1921, an x entry of 960 becomes 0.5.
cv::Mat System::Impl::getLut(PrimaryCamera camera, bool inverse) const {
    if (!initialised)
        return {};
    const bool left = camera == PrimaryCamera::Left;
    const FrameType type =
        inverse ? (left ? LeftInverseLUT : RightInverseLUT) : (left ? LeftRectificationLUT : RightRectificationLUT);
    const int base = inverse ? InverseLUTValue0 : RectLUTValue0;
    // The size values lie in a row: width and height for the left eye, then the same pair for the
    // right, so the right eye starts two further on.
    const int first = base + (left ? 0 : 2);
    double w = 0.0, h = 0.0;
    cv::Mat table;
    if (!getFrame(type, table) || table.empty() || !stereo->GetValue(static_cast<ValueType>(first), w) ||
        !stereo->GetValue(static_cast<ValueType>(first + 1), h))
        return {};
    const float sx = 1.0f / static_cast<float>(static_cast<int>(w) - 1);
    const float sy = 1.0f / static_cast<float>(static_cast<int>(h) - 1);
    cv::Mat out;
    // The first channel is scaled by sx and the second by sy. The product goes into a new matrix,
    // which leaves the engine's table unchanged.
    cv::multiply(table, cv::Scalar(sx, sy), out);
    return out;
}

// Re-expresses the engine's 3x3 pixel homography for normalised input coordinates and a target of
// the given size. A target side below 2 is refused, because the scale divides by side - 1.
cv::Mat System::Impl::getAlignmentComp(PrimaryCamera camera, const cv::Size& target) const {
    if (!initialised || target.width < 2 || target.height < 2)
        return {};
    cv::Mat m;
    double w = 0.0, h = 0.0;
    if (!getFrame(camera == PrimaryCamera::Left ? LeftRectificationHomography : RightRectificationHomography, m) ||
        m.empty() || m.rows != 3 || m.cols != 3 || m.type() != CV_32F || !stereo->GetValue(ImageWidth, w) ||
        !stereo->GetValue(ImageHeight, h))
        return {};
    // The product applies from right to left: `a` takes normalised coordinates to image pixels,
    // the homography maps them, and `b` divides by the target size less one. With an identity
    // homography, an image width of 101 and a target width of 51, x = 0.5 becomes 50 and then 50 /
    // 50 = 1.
    const cv::Matx33f a(static_cast<float>(w - 1.0), 0, 0, 0, static_cast<float>(h - 1.0), 0, 0, 0, 1);
    const cv::Matx33f b(1.0f / static_cast<float>(target.width - 1), 0, 0, 0,
                        1.0f / static_cast<float>(target.height - 1), 0, 0, 0, 1);
    const cv::Matx33f pixels(m.ptr<float>(0)[0], m.ptr<float>(0)[1], m.ptr<float>(0)[2], m.ptr<float>(1)[0],
                             m.ptr<float>(1)[1], m.ptr<float>(1)[2], m.ptr<float>(2)[0], m.ptr<float>(2)[1],
                             m.ptr<float>(2)[2]);
    // The copy flag is needed: the product is a temporary, and a matrix that only referred to it
    // would dangle after the return.
    return cv::Mat(b * pixels * a, true);
}

// Builds at most one good record per eye and frame, however many listeners ask for that eye, and
// calls the listeners in the order they were added.
void System::Impl::postOutput() {
    if (listeners.empty())
        return;
    DepthFrameData records[2];
    bool fetched[2] = {false, false};
    for (const Listener& listener : listeners) {
        if (listener.camera != PrimaryCamera::Left && listener.camera != PrimaryCamera::Right)
            continue;
        // The camera's enum value indexes both arrays, which works only while Left and Right are 0
        // and 1.
        const auto index = static_cast<std::size_t>(listener.camera);
        // A record without a colour size came back empty, so it is fetched again for the next
        // listener instead of being reused.
        if (!fetched[index] || records[index].colorCameraData.width == 0) {
            records[index] = System::getDepthFrameDataOf(*this, listener.camera);
            fetched[index] = true;
        }
        listener.function(records[index]);
    }
}

// Needs an initialised session, since it dereferences config unchecked. Exceptions from the engine
// or from listeners pass through to processContent, which catches them.
bool System::Impl::processContentUnguarded() {
    const ExtractionType extraction = config->runConfig.extractionType;
    // Tables need a single engine step, with no listener output and no progress.
    if (extraction == ExtractionType::Lut)
        return stereo->ProcessFrame(-1);
    if (static_cast<int>(extraction) >= static_cast<int>(ExtractionType::Lenticular)) {
        error.set(PellinCVError::NotSupported, "run mode is not supported");
        return false;
    }
    const SessionConfig& run = config->runConfig;
    switch (run.inputType) {
        case InputType::Video: {
            const int mode = config->stereoMode;
            const bool counted = mode == VideoAlignmentAndDepth || mode == VideoAlignmentAndDepthSolvane;
            const std::int32_t n = counted ? run.frameCount : 0;
            // Distance between processed frame positions: 2 at 30 fps, otherwise 1. In the modes
            // that are not counted both n and step are 0, which turns off progress and the stop by
            // count.
            const std::int32_t step = counted ? (run.enable30Fps ? 2 : 1) : 0;
            const bool alignmentOnly = mode == VideoAlignment || mode == VideoAlignmentSolvane;
            if (n != 0 && OE::Logger::isLevelEnabled(OE::LogLevel::INFO)) {
                char line[96];
                std::snprintf(line, sizeof(line), "processing %d frames starting from frame #%d", n, run.startFrame);
                OE::Logger::log(OE::LogLevel::INFO, SOURCE, "processContent", 292, line);
            }
            bool any = false;
            for (;;) {
                // A refused frame ends the run. It counts as success if at least one frame came
                // before it, and for runs without a count this is the only way out of the loop
                // short of an exception.
                if (!stereo->ProcessFrame(-1))
                    return any;
                any = true;
                const auto i = static_cast<std::int32_t>(valueOr(*stereo, FramePosition, 0.0));
                if (!alignmentOnly) {
                    postOutput();
                    // A zero count has no fraction to report.
                    if (progress && n != 0) {
                        // The step is added so that the last frame reports 1. With startFrame 100,
                        // 50 frames and step 1, position 100 gives 1 / 50 = 0.02 and position 149
                        // gives 50 / 50 = 1.
                        const float value = static_cast<float>(step + i - run.startFrame) / static_cast<float>(n);
                        progress(value);
                    }
                }
                // Stops before asking for a frame beyond the range: in the same example 149 + 1
                // reaches 150. With step 2 the run ends at position 148.
                if (n != 0 && i + step >= run.startFrame + n)
                    return true;
            }
        }
        case InputType::Image:
            if (!stereo->ProcessFrame(-1))
                return false;
            // A single image reports completion before its output is posted; the video loop posts
            // first.
            if (progress) {
                const float done = 1.0f;
                progress(done);
            }
            postOutput();
            return true;
        // Real-time input ends here too, as its frames have to come through processFrame.
        default: return false;
    }
}

System::System() : m_impl(std::make_shared<Impl>()) {}

System::~System() {
    // The engine's Release must not take the process down with it.
    try {
        m_impl->stereo->Release();
    } catch (const std::exception& e) {
        if (OE::Logger::isLevelEnabled(OE::LogLevel::ERROR))
            OE::Logger::log(OE::LogLevel::ERROR, SOURCE, "~System", 0, std::string("release failed: ") + e.what());
    }
    m_impl->config.reset();
}

// Throws for an unknown device; other failures return false. Inputs are checked before anything is
// replaced, so a session that fails validation leaves the previous one running.
bool System::initWithSessionConfig(const SessionConfig& c) {
    Impl& impl = *m_impl;
    if (static_cast<int>(c.device) >= 2)
        throw std::runtime_error("unknown input device " + std::to_string(static_cast<int>(c.device)));
    if (!impl.validateInputs(c))
        return false;
    if (c.device == Core::InputDevice::Tarnwick)
        impl.config = std::make_unique<TarnwickDepthSystemConfig>(c);
    else
        impl.config = std::make_unique<SolvaneDepthSystemConfig>(c);
    // Has to run before stereoMode and skyDnnType are read below.
    if (!impl.config->update()) {
        impl.error.set(PellinCVError::InvalidMode, "invalid mode");
        return false;
    }
    // Cleared before the engine is released, so a failure further down leaves the getters
    // returning empty results instead of reading a released engine.
    impl.initialised = false;
    impl.stereo->Release();
    if (impl.config->stereoMode == StereoModes::NOT_CHOSEN)
        return false;
    // The engine takes the angles with the opposite sign; getDepthFrameDataOf negates the angles
    // it reads back in the same way.
    std::vector<ORVIMUFrame> frames;
    frames.reserve(c.imuFrames.size());
    for (const ImuFrame& f : c.imuFrames) {
        ORVIMUFrame e;
        e.timestamp = f.timestamp;
        e.angles[0] = -f.x;
        e.angles[1] = -f.y;
        e.angles[2] = -f.z;
        frames.push_back(e);
    }
    // Empty calibration and IMU vectors are passed as null with a zero count.
    const bool ok = impl.stereo->Initialize(
        c.frameInput, static_cast<StereoMode>(impl.config->stereoMode), c.contentPath, "", false, "", false, false,
        c.calibrationPath, c.skyDnnPath, "", c.adjustmentPath,
        c.calibrationBuffer.empty() ? nullptr : c.calibrationBuffer.data(),
        static_cast<std::int32_t>(c.calibrationBuffer.size()), frames.empty() ? nullptr : frames.data(),
        static_cast<std::int32_t>(frames.size()), c.startFrame, static_cast<ORVSkyDNNType>(impl.config->skyDnnType));
    if (!ok) {
        impl.error.set(PellinCVError::NotInitialized, "initialize failed");
        return false;
    }
    // Parameters go in once Initialize has succeeded, and the session counts as initialised only
    // after that.
    impl.config->setStereoParams(impl.stereo);
    impl.initialised = true;
    return true;
}

// Keeps one listener: a later call replaces the earlier one, and an empty function is refused, so
// a listener cannot be cleared this way.
bool System::setProgressListener(const ProgressListener& listener) {
    if (!listener)
        return false;
    m_impl->progress = listener;
    return true;
}

// Listeners add up and stay across sessions. The same function added twice is called twice per
// frame.
bool System::addOutputListener(const OutputListener& listener, PrimaryCamera camera) {
    if (!listener)
        return false;
    m_impl->listeners.push_back({listener, camera});
    return true;
}

// Processes one caller-supplied image and calls the listeners before it returns, on the calling
// thread. It works only in sessions opened with frameInput.
bool System::processFrame(const cv::Mat& image, Core::ColorSpace colorSpace) {
    Impl& impl = *m_impl;
    if (!impl.initialised) {
        impl.error.set(PellinCVError::NotInitialized, "module not initialized");
        return false;
    }
    if (!impl.config->runConfig.frameInput) {
        impl.error.set(PellinCVError::NotSupported, "operation not supported with video input");
        return false;
    }
    if (image.data == nullptr || image.empty()) {
        impl.error.set(PellinCVError::InvalidInput, "empty image");
        return false;
    }
    try {
        FrameInputDescriptor input;
        input.colorFormat = colorFormatCode(colorSpace);
        // Passes the caller's pixels by pointer, with no copy made here, so the image must stay
        // valid during the call.
        input.pixels = image.data;
        input.width = image.cols;
        input.height = image.rows;
        // Bytes from one row to the next, so views into a larger image, whose rows are not
        // contiguous, are described correctly.
        input.step = static_cast<std::int32_t>(image.step[0]);
        input.channels = image.channels();
        impl.stereo->SetInput(&input);
        if (!impl.stereo->ProcessFrame(-1))
            return false;
        impl.postOutput();
        return true;
    } catch (const std::exception& e) {
        // The text goes in as an argument and not as the format, so a percent sign in it is not
        // taken for a placeholder.
        impl.error.set(PellinCVError::ProcessingFailed, "%s", e.what());
        return false;
    }
}

bool System::processContent() {
    Impl& impl = *m_impl;
    if (!impl.initialised)
        return false;
    try {
        return impl.processContentUnguarded();
    } catch (const std::exception& e) {
        impl.error.set(PellinCVError::ProcessingFailed, "%s", e.what());
        return false;
    }
}

DepthFrameData System::getDepthFrameData(PrimaryCamera camera) const { return getDepthFrameDataOf(*m_impl, camera); }

// Takes the Impl directly so that postOutput can use it without a System object. The colour,
// matching, depth and confidence images refer to engine memory, so a receiver that wants to keep
// them has to clone them.
DepthFrameData System::getDepthFrameDataOf(const Impl& impl, PrimaryCamera camera) {
    DepthFrameData out;
    if (!impl.initialised)
        return out;
    const IORVStereo& stereo = *impl.stereo;
    const bool left = camera == PrimaryCamera::Left;
    out.camera = camera;
    // Only an exact 1 counts as good; a value that the engine cannot supply falls back to 0 and
    // marks the frame as degraded.
    out.degradedQuality = valueOr(stereo, AlignmentUpdated, 0.0) != 1.0;
    if (out.degradedQuality && OE::Logger::isLevelEnabled(OE::LogLevel::WARNING))
        OE::Logger::log(OE::LogLevel::WARNING, SOURCE, "getDepthFrameData", 491, "Degraded depth quality");
    const auto cameras = getCameraDataOf(impl);
    out.depthCameraData = cameras.first;
    out.colorCameraData = cameras.second;
    const bool unfiltered = impl.config && impl.config->rgbNonFilteredOutput;
    impl.getFrame(left ? (unfiltered ? LeftRectifiedUnfiltered : LeftRectified)
                       : (unfiltered ? RightRectifiedUnfiltered : RightRectified),
                  out.colorImage);
    impl.getFrame(left ? LeftImage : RightImage, out.matchingImage);
    impl.getFrame(left ? LeftDepth : RightDepth, out.depth);
    cv::Mat disparity;
    if (impl.getFrame(left ? LeftDisparity : RightDisparity, disparity) && !disparity.empty())
        out.disparity = cv::abs(disparity);
    impl.getFrame(left ? LeftConfidence : RightConfidence, out.confidence);
    cv::Mat lut;
    // The table is fetched only for its size, which is the target of the alignment matrix.
    if (impl.getFrame(left ? LeftRectificationLUT : RightRectificationLUT, lut) && !lut.empty())
        out.alignmentComp = impl.getAlignmentComp(camera, lut.size());
    const ValueType imu[3] = {DeviceAngleX, DeviceAngleY, DeviceAngleZ};
    const ValueType alignment[3] = {AlignmentAngleX, AlignmentAngleY, AlignmentAngleZ};
    for (int k = 0; k < 3; ++k) {
        out.imuAngles[k] = -valueOr(stereo, imu[k], 0.0);
        out.alignmentAngles[k] = -valueOr(stereo, alignment[k], 0.0);
    }
    // Scales the engine's timestamp by a thousandth: 2500 becomes 2.5.
    out.timestamp = valueOr(stereo, FrameTimestamp, 0.0) * 0.001;
    const InputType input = impl.config ? impl.config->runConfig.inputType : InputType::Video;
    if (input == InputType::RealTime || input == InputType::Video) {
        auto index = static_cast<std::int32_t>(valueOr(stereo, FramePosition, 0.0));
        // At 30 fps positions advance by two, so halving gives consecutive indices: position 10 is
        // frame 5.
        if (impl.config && impl.config->runConfig.enable30Fps)
            index /= 2;
        out.frameIndex = index;
    }
    return out;
}

std::pair<Core::CameraData, Core::CameraData> System::getCameraData() const { return getCameraDataOf(*m_impl); }

// Both results are built from the left eye's images. Without a left depth map and a left colour
// image the default pair is returned, and its zero width is what postOutput looks for.
std::pair<Core::CameraData, Core::CameraData> System::getCameraDataOf(const Impl& impl) {
    std::pair<Core::CameraData, Core::CameraData> out;
    cv::Mat depth, color;
    if (!impl.getFrame(LeftDepth, depth) || depth.empty() || !impl.getFrame(LeftRectified, color) || color.empty())
        return out;
    const IORVStereo& stereo = *impl.stereo;
    const double baseline = valueOr(stereo, Baseline, 0.0);
    Core::CameraData& d = out.first;
    d.width = depth.cols;
    d.height = depth.rows;
    d.focalLength = valueOr(stereo, OutputFocalLength, 0.0);
    // Places the principal point at the centre of the pixel grid: a width of 640 gives 319.5.
    d.principalPointX = static_cast<float>(d.width - 1) * 0.5f;
    d.principalPointY = static_cast<float>(d.height - 1) * 0.5f;
    Core::CameraData& c = out.second;
    c.width = color.cols;
    c.height = color.rows;
    c.focalLength = valueOr(stereo, FocalLength, 0.0);
    const bool image = impl.config && impl.config->runConfig.inputType == InputType::Image;
    const auto principal = static_cast<float>(valueOr(stereo, image ? RightPrincipalPointY : LeftPrincipalPointY, 0.0));
    c.principalPointX = c.principalPointY = principal;
    d.rightCameraExtrinsics[3] = c.rightCameraExtrinsics[3] = static_cast<float>(baseline);
    return out;
}

// Can be called before initialisation: the tables and matrices then stay empty, and values that
// the engine does not supply keep their defaults or fallbacks.
CalibrationData System::getCalibrationData() const {
    const Impl& impl = *m_impl;
    const IORVStereo& stereo = *impl.stereo;
    CalibrationData out;
    double w = 0.0, h = 0.0, f = 0.0, version = 0.0;
    // Both angles need all three values. The calibration version is read only when these are
    // present.
    if (stereo.GetValue(ImageWidth, w) && stereo.GetValue(ImageHeight, h) && stereo.GetValue(FocalLength, f)) {
        // Full field of view from size and focal length: w = 1000 and f = 500 give 2 * atan2(1000,
        // 1000) = 90 degrees.
        out.fovX = static_cast<float>(2.0 * std::atan2(w, 2.0 * f) * RADIANS_TO_DEGREES);
        out.fovY = static_cast<float>(2.0 * std::atan2(h, 2.0 * f) * RADIANS_TO_DEGREES);
        if (stereo.GetValue(CalibrationVersion, version))
            out.clbVersion = static_cast<float>(version);
    }
    // Each axis lies ten value numbers after the previous one. Counted from FactoryCalibration0,
    // the gyro uses offsets 0, 10 and 20 and the accelerometer 30, 40 and 50; the jig angles start
    // at FactoryCalibration6 with the same spacing.
    for (int k = 0; k < 3; ++k) {
        out.factoryData.gyroRaw[k] = valueOr(stereo, static_cast<ValueType>(FactoryCalibration0 + 10 * k), 0.0);
        out.factoryData.accelerometerRaw[k] = valueOr(stereo, static_cast<ValueType>(FactoryCalibration0 + 30 + 10 * k),
                                                      k == 0 ? MISSING_ACCELEROMETER_X : 0.0);
        out.factoryData.jigRotationDegrees[k] =
            valueOr(stereo, static_cast<ValueType>(FactoryCalibration6 + 10 * k), 0.0);
    }
    // Applied to the fallback as well, so a missing x angle comes out as -90.
    out.factoryData.jigRotationDegrees[0] -= JIG_X_OFFSET_DEGREES;
    out.leftLut = impl.getLut(PrimaryCamera::Left, false);
    out.rightLut = impl.getLut(PrimaryCamera::Right, false);
    // Inverse tables are filled for Solvane only; for the other device they stay empty.
    if (impl.config && impl.config->runConfig.device == Core::InputDevice::Solvane) {
        out.leftInverseLut = impl.getLut(PrimaryCamera::Left, true);
        out.rightInverseLut = impl.getLut(PrimaryCamera::Right, true);
    }
    // An empty table has size 0 x 0, which getAlignmentComp refuses, so a missing table also
    // leaves its matrix empty.
    out.leftAlignmentComp = impl.getAlignmentComp(PrimaryCamera::Left, out.leftLut.size());
    out.rightAlignmentComp = impl.getAlignmentComp(PrimaryCamera::Right, out.rightLut.size());
    return out;
}

PellinCVError System::getLastError() const { return m_impl->error; }

// Joins the package version and the engine's own, as in "v1.3/" followed by the engine's text.
std::string System::getDepthVersion() const {
    return std::string("v") + PACKAGE_VERSION + "/" + m_impl->stereo->GetVersion();
}

FactoryCalibrationData System::getFactoryCalibrationData(std::istream& stream) {
    return ImuSensorFusion::readFactoryCalibration(stream);
}

ImuSensorFusion::FactoryImuCorrection System::processRawFactoryCalibrationData(const FactoryCalibrationData& raw) {
    return ImuSensorFusion::processFactoryCalibration(raw);
}

}  // namespace PellinCV::Depth

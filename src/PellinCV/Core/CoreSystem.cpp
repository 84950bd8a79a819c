/*
 * Runs depth, lenticular, calibration and alignment extraction on one depth system that is set up
 * on demand. The constructor only stores its arguments; an extraction call goes through
 * Impl::init, which builds a session from them or keeps the running one, then processes the whole
 * content or a single frame and fetches the records. Listeners and getters pass straight to the
 * depth system without starting a session. The static helpers at the end work on stored depth,
 * disparity and lookup-table matrices and touch no instance.
 */
#include "src/PellinCV/Core/CoreSystem.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/PellinCV/Depth/FileSystemWrapper.h"
#include "src/PellinCV/Depth/ImuSensorFusion/ImuUtils.h"
#include "src/PellinCV/Depth/System/DepthSystem.h"

namespace PellinCV {

using Core::InputType;
using Core::PrimaryCamera;
using Depth::ExtractionType;

namespace {

constexpr const char* SOURCE = "src/Core/CoreSystem";
constexpr double DEPTH_LIMIT = 65000.0;
// Without this flag a 16-bit image would be reduced to 8 bits on loading; used alone, without the
// colour flag, it also yields a single channel.
constexpr int KEEP_DEPTH_GREYSCALE = 2;  // cv::IMREAD_ANYDEPTH

}  // namespace

// Holds the constructor's arguments until init copies them into a session, together with the depth
// system that the session runs in.
class CoreSystem::Impl : public std::enable_shared_from_this<CoreSystem::Impl> {
public:
    bool init(ExtractionType extraction, bool frameInput);

    bool initialised = false;
    Core::InputDevice device;
    InputType inputType;
    std::string calibrationPath, skyDnnPath, adjustmentPath, contentPath;
    ImuSensorFusion::ImuDataRaw imuData;
    std::vector<std::uint8_t> calibrationBuffer;
    Depth::FactoryCalibrationData factory;
    std::int32_t videoFrameCount = 0;
    float fps = 0.0f;
    bool enable30Fps = false;
    std::int32_t startFrame = 0;
    std::int32_t frameCount = 0;
    ExtractionType current = ExtractionType::None;
    Depth::System depth;
};

// A repeated request for the running kind returns at once, so pushing frame after frame does not
// set the system up again. Alternating kinds, such as depth maps and lenticular, configures it
// anew on every change. After a failed setup initialised is false, so the next call tries again
// even for the same kind.
bool CoreSystem::Impl::init(ExtractionType extraction, bool frameInput) {
    if (initialised && extraction == current)
        return true;
    current = extraction;
    Depth::SessionConfig c;
    c.device = device;
    c.inputType = inputType;
    c.extractionType = extraction;
    c.frameInput = frameInput;
    c.enable30Fps = enable30Fps;
    c.videoFrameCount = videoFrameCount;
    c.startFrame = startFrame;
    c.frameCount = frameCount;
    c.fps = fps;
    c.calibrationPath = calibrationPath;
    c.skyDnnPath = skyDnnPath;
    c.adjustmentPath = adjustmentPath;
    c.contentPath = contentPath;
    c.calibrationBuffer = calibrationBuffer;
    // A calibration file replaces the factory data given to the constructor; with an empty path
    // that data stays. This must precede the IMU angles, which are computed from it.
    if (!calibrationPath.empty()) {
        std::ifstream stream(calibrationPath, std::ios::binary);
        factory = Depth::System::getFactoryCalibrationData(stream);
    }
    c.imuFrames = ImuSensorFusion::Utils::extractEulerAngles(imuData, factory);
    initialised = depth.initWithSessionConfig(c);
    return initialised;
}

CoreSystem::CoreSystem(Core::InputDevice device, InputType inputType, const std::string& calibrationPath,
                       const std::string& skyDnnPath, const std::string& adjustmentPath, const std::string& contentPath,
                       const ImuSensorFusion::ImuDataRaw& imuData, const std::vector<std::uint8_t>& calibrationBuffer,
                       const Depth::FactoryCalibrationData& factoryCalibration, std::int32_t videoFrameCount, float fps,
                       bool enable30Fps, std::int32_t startFrame, std::int32_t frameCount)
    : m_impl(std::make_shared<Impl>()) {
    // A copy of a CoreSystem shares this Impl through the shared pointer, so both drive the same
    // session.
    Impl& i = *m_impl;
    i.device = device;
    i.inputType = inputType;
    i.calibrationPath = calibrationPath;
    i.skyDnnPath = skyDnnPath;
    i.adjustmentPath = adjustmentPath;
    i.contentPath = contentPath;
    i.imuData = imuData;
    i.calibrationBuffer = calibrationBuffer;
    i.factory = factoryCalibration;
    i.videoFrameCount = videoFrameCount;
    i.fps = fps;
    i.enable30Fps = enable30Fps;
    i.startFrame = startFrame;
    i.frameCount = frameCount;
}

CoreSystem::~CoreSystem() = default;

bool CoreSystem::extractDepth() {
    return m_impl->init(ExtractionType::DepthMaps, false) && m_impl->depth.processContent();
}

bool CoreSystem::extractDepth(PrimaryCamera camera, const cv::Mat& image, DepthFrameData& out,
                              Core::ColorSpace colorSpace) {
    if (!m_impl->init(ExtractionType::DepthMaps, true) || !m_impl->depth.processFrame(image, colorSpace))
        return false;
    out = m_impl->depth.getDepthFrameData(camera);
    return true;
}

// One processFrame call serves both cameras; on failure neither record is touched.
bool CoreSystem::extractDepth(const cv::Mat& image, DepthFrameData& left, DepthFrameData& right,
                              Core::ColorSpace colorSpace) {
    if (!m_impl->init(ExtractionType::DepthMaps, true) || !m_impl->depth.processFrame(image, colorSpace))
        return false;
    left = m_impl->depth.getDepthFrameData(PrimaryCamera::Left);
    right = m_impl->depth.getDepthFrameData(PrimaryCamera::Right);
    return true;
}

bool CoreSystem::extractDepthForLenticular(PrimaryCamera camera, const cv::Mat& image, DepthFrameData& out,
                                           Core::ColorSpace colorSpace) {
    if (!m_impl->init(ExtractionType::Lenticular, true) || !m_impl->depth.processFrame(image, colorSpace))
        return false;
    out = m_impl->depth.getDepthFrameData(camera);
    return true;
}

CalibrationData CoreSystem::extractCalibration() {
    // Failure shows only as a default record with version 0 and empty matrices.
    if (!m_impl->init(ExtractionType::Lut, false) || !m_impl->depth.processContent())
        return {};
    return m_impl->depth.getCalibrationData();
}

// Input other than video counts as success without creating a session, so a caller need not check
// the input type first.
bool CoreSystem::extractGlobalAlignment() {
    if (m_impl->inputType != InputType::Video) {
        if (OE::Logger::isLevelEnabled(OE::LogLevel::INFO))
            OE::Logger::log(OE::LogLevel::INFO, SOURCE, "extractGlobalAlignment", 456,
                            "photo/rt video mode, skipping global alignment...");
        return true;
    }
    return m_impl->init(ExtractionType::GlobalAlignment, false) && m_impl->depth.processContent();
}

bool CoreSystem::setProgressListener(const std::function<void(const float&)>& listener) {
    return m_impl->depth.setProgressListener(listener);
}

bool CoreSystem::addOutputListener(const std::function<void(const DepthFrameData&)>& listener, PrimaryCamera camera) {
    return m_impl->depth.addOutputListener(listener, camera);
}

std::pair<Core::CameraData, Core::CameraData> CoreSystem::getCameraData() const {
    return m_impl->depth.getCameraData();
}

CalibrationData CoreSystem::getCalibrationData() const { return m_impl->depth.getCalibrationData(); }

std::string CoreSystem::getDepthVersion() const { return m_impl->depth.getDepthVersion(); }

PellinCVError CoreSystem::getLastError() const { return m_impl->depth.getLastError(); }

void CoreSystem::setFileOpenCallback(const std::function<FILE*(const char*, const char*)>& callback) {
    ORV_STEREO::FileSystemWrapper::setFileOpenCallback(callback);
}

namespace {

// The function and line arguments name the public caller in the log entry. On failure out is
// emptied, so no earlier content can pass for a result; on success the values become floats
// unscaled.
bool readStored(const std::string& path, cv::Mat& out, const char* function, std::uint32_t line) {
    out = ORV_STEREO::FileSystemWrapper::readImage(path, KEEP_DEPTH_GREYSCALE);
    if (out.data != nullptr && !out.empty()) {
        out.convertTo(out, CV_32F);
        return true;
    }
    out = cv::Mat();
    if (OE::Logger::isLevelEnabled(OE::LogLevel::ERROR)) {
        const std::string text = "Something went wrong with file reading - " + path;
        OE::Logger::log(OE::LogLevel::ERROR, SOURCE, function, line, text);
    }
    return false;
}

}  // namespace

bool CoreSystem::readDepthData(const std::string& path, cv::Mat& out) {
    if (!readStored(path, out, "readDepthData", 415))
        return false;
    cv::threshold(out, out, DEPTH_LIMIT, DEPTH_LIMIT, cv::THRESH_TRUNC);
    return true;
}

bool CoreSystem::readDisparityData(const std::string& path, cv::Mat& out, float scale) {
    if (!readStored(path, out, "readDisparityData", 429))
        return false;
    // scale is the number of stored units per pixel and must not be zero: with 16, a stored 40
    // becomes 2.5 pixels.
    out *= 1.0 / static_cast<double>(scale);
    return true;
}

bool CoreSystem::convertDisparityToDepth(const cv::Mat& disparity, cv::Mat& depth, float focalLength, float baseline) {
    // The negated comparison refuses NaN too. It precedes the empty-image test, so bad camera
    // values throw even without an image.
    if (!(focalLength > 0.0f) || !(baseline > 0.0f))
        throw std::invalid_argument("focalLength and baseline must be > 0");
    if (disparity.data == nullptr || disparity.empty())
        return false;
    const float product = focalLength * baseline;
    // Masked division: a zero disparity has no depth rather than an infinite one.
    cv::Mat result;
    // The quotient goes to a separate matrix because the zero mask still has to read disparity,
    // which may be the same matrix as depth. The input's element type is kept. With focal length
    // 1000 and baseline 60, a disparity of 40 gives 1500, while 0.5 gives 120000 and ends at
    // 65000.
    cv::divide(static_cast<double>(product), disparity, result, disparity.depth());
    result.setTo(0, disparity == 0);
    cv::threshold(result, result, DEPTH_LIMIT, DEPTH_LIMIT, cv::THRESH_TRUNC);
    depth = result;
    return true;
}

// OpenCV throws when the types or the joined sides differ, so a mismatch arrives as an exception
// and never as false.
bool CoreSystem::concatLuts(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, bool horizontal) {
    if (horizontal)
        cv::hconcat(a, b, out);
    else
        cv::vconcat(a, b, out);
    return true;
}

}  // namespace PellinCV

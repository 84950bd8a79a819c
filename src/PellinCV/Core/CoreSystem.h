#pragma once
// The stereo-depth package's front door: keeps a depth source's device,
// input, files and recorded IMU data, starts (or reuses) a depth-system run
// for each kind of extraction and returns the per-camera records. Records
// share the engine's buffers until the next frame; keep a clone.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/PellinCV/Core/Types/DepthFrameData.h"
#include "src/PellinCV/Core/Types/PellinCVError.h"
#include "src/PellinCV/Depth/ImuSensorFusion/ImuFusionSystem.h"

namespace PellinCV {

class CoreSystem {
public:
    CoreSystem(Core::InputDevice device, Core::InputType inputType, const std::string& calibrationPath,
               const std::string& skyDnnPath, const std::string& adjustmentPath, const std::string& contentPath,
               const ImuSensorFusion::ImuDataRaw& imuData, const std::vector<std::uint8_t>& calibrationBuffer,
               const Depth::FactoryCalibrationData& factoryCalibration, std::int32_t videoFrameCount, float fps,
               bool enable30Fps, std::int32_t startFrame, std::int32_t frameCount);
    ~CoreSystem();

    bool extractDepth();
    bool extractDepth(Core::PrimaryCamera camera, const cv::Mat& image, DepthFrameData& out,
                      Core::ColorSpace colorSpace);
    bool extractDepth(const cv::Mat& image, DepthFrameData& left, DepthFrameData& right, Core::ColorSpace colorSpace);
    bool extractDepthForLenticular(Core::PrimaryCamera camera, const cv::Mat& image, DepthFrameData& out,
                                   Core::ColorSpace colorSpace);
    CalibrationData extractCalibration();
    bool extractGlobalAlignment();

    bool setProgressListener(const std::function<void(const float&)>& listener);
    bool addOutputListener(const std::function<void(const DepthFrameData&)>& listener, Core::PrimaryCamera camera);
    std::pair<Core::CameraData, Core::CameraData> getCameraData() const;
    CalibrationData getCalibrationData() const;
    std::string getDepthVersion() const;
    PellinCVError getLastError() const;

    static void setFileOpenCallback(const std::function<FILE*(const char*, const char*)>& callback);
    // 16-bit stored depth as floats, clamped at 65000.
    static bool readDepthData(const std::string& path, cv::Mat& out);
    static bool readDisparityData(const std::string& path, cv::Mat& out, float scale);
    // f b / d (0 for d = 0), clamped at 65000; throws std::invalid_argument
    // for a non-positive focal length or baseline.
    static bool convertDisparityToDepth(const cv::Mat& disparity, cv::Mat& depth, float focalLength, float baseline);
    static bool concatLuts(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, bool horizontal);
    // The second trajectory moved on to continue the first; throws
    // std::invalid_argument when either holds fewer than four frames.
    static std::vector<Core::SixdofFrameData> concatSixdof(const std::vector<Core::SixdofFrameData>& first,
                                                           const std::vector<Core::SixdofFrameData>& second);

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace PellinCV

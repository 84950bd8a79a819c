#pragma once
// Runs the stereo engine for one configured run at a time: checks the run's
// files, builds the device configuration, initialises the engine, then lets
// it read the content or takes pushed frames; hands each frame's record per
// camera to the output listeners. Recoverable failures return false and are
// kept in getLastError; configuration errors throw std::runtime_error.

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <utility>

#include "src/PellinCV/Core/Types/DepthFrameData.h"
#include "src/PellinCV/Core/Types/PellinCVError.h"
#include "src/PellinCV/Core/Types/SessionConfig.h"
#include "src/PellinCV/Depth/ImuSensorFusion/FactoryImuCalibration.h"

namespace PellinCV::Depth {

class System {
public:
    using ProgressListener = std::function<void(const float&)>;
    using OutputListener = std::function<void(const DepthFrameData&)>;

    System();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    bool initWithSessionConfig(const SessionConfig& config);
    bool setProgressListener(const ProgressListener& listener);
    bool addOutputListener(const OutputListener& listener, Core::PrimaryCamera camera);
    bool processFrame(const cv::Mat& image, Core::ColorSpace colorSpace);
    bool processContent();

    DepthFrameData getDepthFrameData(Core::PrimaryCamera camera) const;
    std::pair<Core::CameraData, Core::CameraData> getCameraData() const;  // depth, then colour
    CalibrationData getCalibrationData() const;
    PellinCVError getLastError() const;
    std::string getDepthVersion() const;

    // The factory values of a calibration file (zeros for an unreadable
    // stream or a version below 2.31).
    static FactoryCalibrationData getFactoryCalibrationData(std::istream& stream);
    static ImuSensorFusion::FactoryImuCorrection processRawFactoryCalibrationData(const FactoryCalibrationData& raw);

    class Impl;

private:
    static DepthFrameData getDepthFrameDataOf(const Impl& impl, Core::PrimaryCamera camera);
    static std::pair<Core::CameraData, Core::CameraData> getCameraDataOf(const Impl& impl);

    std::shared_ptr<Impl> m_impl;
};

}  // namespace PellinCV::Depth

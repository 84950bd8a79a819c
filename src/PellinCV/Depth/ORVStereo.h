#pragma once
// The stereo SDK's entry point: Initialize with a mode builds the frame
// record, the engine and the mode's chain; then one ProcessFrame per frame,
// with SetInput before it in manual mode, and results read back by number.
// Release (also from another thread during a pass) stops and destroys it all.

#include "src/PellinCV/Depth/ORVStereoTypes.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace ORV_STEREO {

class ORVCommonStereoData;
class ORVStereoEngine;

namespace Stereo {
inline constexpr const char* VERSION = "1.80.30";
inline constexpr const char* LOG_FILE = "stereo_log_release.txt";
constexpr int RNG_SEED = 17;
constexpr int INITIAL_REPORTING_LEVEL = 4;
}  // namespace Stereo

class ORVStereo {
public:
    ORVStereo();
    ~ORVStereo();
    ORVStereo(const ORVStereo&) = delete;
    ORVStereo& operator=(const ORVStereo&) = delete;

    static void SetCustomLogFunc(void (*callback)(const char*));
    static const char* GetVersion() { return Stereo::VERSION; }

    // Throws std::runtime_error for a mode this build does not support.
    bool Initialize(bool manualInput, StereoMode mode, const std::string& serialOrInputPath,
                    const std::string& videoName, bool produceMesh, const std::string& outputPath, bool visualize,
                    bool writeVideoFiles, const std::string& calibrationPath, const std::string& skyModelPath,
                    const std::string& metadataPath, const std::string& adjPath, const std::uint8_t* calibrationBytes,
                    std::int32_t calibrationByteCount, const ORVIMUFrame* imuFrames, std::int32_t imuFrameCount,
                    std::int32_t frameArgument, ORVSkyDNNType skyDNNType);
    bool SetInput(const void* input);
    bool ProcessFrame(std::int32_t frameIndex);
    bool GetFrame(FrameType type, void*& data, std::int32_t& width, std::int32_t& height, std::int32_t& step,
                  std::int32_t& typeCode) const;
    bool GetValue(ValueType type, double& value) const;
    bool SetValue(ValueType type, double value);
    bool Release();

    bool StartRecord(const std::string& path, std::int32_t frames);
    bool IsRecording();
    bool StopRecord();
    bool SaveXML(const std::string& path);
    bool InitializeByXML(bool flag, const std::string& a, const std::string& b, const std::string& c,
                         const std::string& d, const std::string& e, const std::string& f, const std::string& g);

    // The running engine and record (null before Initialize), for the chain
    // builders and tests.
    ORVStereoEngine* engine() const { return currentEngine().get(); }
    ORVCommonStereoData* data() const { return m_pData.get(); }
    const std::string& adjPath() const { return m_adjPath; }
    StereoMode mode() const { return m_mode; }

private:
    std::shared_ptr<ORVStereoEngine> currentEngine() const;
    bool forwardToModules(int id, double value);

    std::unique_ptr<ORVCommonStereoData> m_pData;
    // Shared with a running pass, so that Release from another thread can
    // stop it and wait for it without pulling the engine from under it.
    std::shared_ptr<ORVStereoEngine> m_pEngine;
    mutable std::mutex m_engineMutex;
    std::int32_t m_lastFrameIndex = -1;
    StereoMode m_mode = VideoDepth;
    std::string m_serialOrInputPath;
    std::string m_metadataPath;
    std::string m_adjPath;
    bool m_bManualInput = false;
    bool m_bProduceMesh = false;
    std::string m_outputPath;
    std::string m_calibrationPath;
    std::string m_skyModelPath;
    std::string m_videoName;
    bool m_bVisualize = false;
    bool m_bWriteVideoFiles = false;
    ORVSkyDNNType m_skyDNNType = SkyDnnEnet;
    FILE* m_logFile = nullptr;
};

}  // namespace ORV_STEREO

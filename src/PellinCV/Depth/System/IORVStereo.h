#pragma once
// The stereo-depth package's one door to the stereo SDK: owns one engine,
// forwards its operations, and serialises set-up and tear-down. The mode
// chains are installed once, before the first facade exists.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "src/PellinCV/Depth/ORVStereoTypes.h"

namespace ORV_STEREO {

class ORVStereo;

// 22001 marks a configuration whose mode has not been chosen; never passed on.
namespace StereoModes {
constexpr int NOT_CHOSEN = 22001;
constexpr int REAL_TIME_SOLVANE = 1230;  // a mode this engine does not set up
}  // namespace StereoModes

class IORVStereo {
public:
    IORVStereo();
    ~IORVStereo();
    IORVStereo(const IORVStereo&) = delete;
    IORVStereo& operator=(const IORVStereo&) = delete;

    bool Initialize(bool frameInput, StereoMode mode, const std::string& contentPath, const std::string& videoName,
                    bool produceMesh, const std::string& outputPath, bool visualize, bool writeVideoFiles,
                    const std::string& calibrationPath, const std::string& skyDnnPath, const std::string& metadataPath,
                    const std::string& adjustmentPath, const std::uint8_t* calibrationBytes,
                    std::int32_t calibrationByteCount, const ORVIMUFrame* imuFrames, std::int32_t imuFrameCount,
                    std::int32_t startFrame, ORVSkyDNNType skyDnnType);
    bool Release();
    bool ProcessFrame(std::int32_t nextFrameIndex);
    // The engine keeps the pointer: the record must outlive the next ProcessFrame.
    bool SetInput(const void* record);
    bool GetFrame(FrameType type, void*& data, std::int32_t& width, std::int32_t& height, std::int32_t& step,
                  std::int32_t& typeCode) const;
    bool GetValue(ValueType type, double& value) const;
    bool SetValue(ValueType type, double value);
    const char* GetVersion() const;

    bool InitializeByXML(bool flag, const std::string& a, const std::string& b, const std::string& c,
                         const std::string& d, const std::string& e, const std::string& f, const std::string& g);
    bool StartRecord(const std::string& path, std::int32_t frames);
    bool IsRecording();
    bool StopRecord();
    bool SaveXML(const std::string& path);

    static void SetCustomLogFunc(void (*callback)(const char*));

    // The engine, for tests that watch its modules.
    ORVStereo& engine() const { return *m_engine; }

private:
    std::unique_ptr<ORVStereo> m_engine;
    std::mutex m_lock;
};

}  // namespace ORV_STEREO

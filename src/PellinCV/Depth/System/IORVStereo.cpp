/*
 * Forwards each engine operation to the one ORVStereo it owns, adding only a lock around set-up
 * and tear-down. Initialize and Release exclude each other; the frame and value calls take no
 * lock, so the caller has to keep them from overlapping either one. Results come back exactly as
 * the engine gives them. XML set-up and recording are refused here without reaching the engine.
 */
#include "src/PellinCV/Depth/System/IORVStereo.h"

#include "src/PellinCV/Depth/ORVStereo.h"

namespace ORV_STEREO {

// Defined here because the header only forward-declares ORVStereo, and creating or deleting it
// through unique_ptr needs the full type.
IORVStereo::IORVStereo() { m_engine = std::make_unique<ORVStereo>(); }

// Releases without the lock: by now no other thread may be using this object, since the mutex dies
// with it.
IORVStereo::~IORVStereo() {
    if (m_engine)
        m_engine->Release();
}

bool IORVStereo::Initialize(bool frameInput, StereoMode mode, const std::string& contentPath,
                            const std::string& videoName, bool produceMesh, const std::string& outputPath,
                            bool visualize, bool writeVideoFiles, const std::string& calibrationPath,
                            const std::string& skyDnnPath, const std::string& metadataPath,
                            const std::string& adjustmentPath, const std::uint8_t* calibrationBytes,
                            std::int32_t calibrationByteCount, const ORVIMUFrame* imuFrames, std::int32_t imuFrameCount,
                            std::int32_t startFrame, ORVSkyDNNType skyDnnType) {
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_engine->Initialize(frameInput, mode, contentPath, videoName, produceMesh, outputPath, visualize,
                                writeVideoFiles, calibrationPath, skyDnnPath, metadataPath, adjustmentPath,
                                calibrationBytes, calibrationByteCount, imuFrames, imuFrameCount, startFrame,
                                skyDnnType);
}

// Waits for an Initialize in progress on another thread, so the engine is not torn down half set
// up.
bool IORVStereo::Release() {
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_engine->Release();
}

bool IORVStereo::ProcessFrame(std::int32_t nextFrameIndex) { return m_engine->ProcessFrame(nextFrameIndex); }

bool IORVStereo::SetInput(const void* record) { return m_engine->SetInput(record); }

// data is set by the engine to point at the frame; nothing is copied at this level.
bool IORVStereo::GetFrame(FrameType type, void*& data, std::int32_t& width, std::int32_t& height, std::int32_t& step,
                          std::int32_t& typeCode) const {
    return m_engine->GetFrame(type, data, width, height, step, typeCode);
}

bool IORVStereo::GetValue(ValueType type, double& value) const { return m_engine->GetValue(type, value); }

bool IORVStereo::SetValue(ValueType type, double value) { return m_engine->SetValue(type, value); }

// The version belongs to the engine class, not to an instance, so it can be asked for before
// Initialize.
const char* IORVStereo::GetVersion() const { return ORVStereo::GetVersion(); }

bool IORVStereo::InitializeByXML(bool, const std::string&, const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, const std::string&) {
    return false;
}

bool IORVStereo::StartRecord(const std::string&, std::int32_t) { return false; }

bool IORVStereo::IsRecording() { return false; }

bool IORVStereo::StopRecord() { return false; }

bool IORVStereo::SaveXML(const std::string&) { return false; }

void IORVStereo::SetCustomLogFunc(void (*callback)(const char*)) { ORVStereo::SetCustomLogFunc(callback); }

}  // namespace ORV_STEREO

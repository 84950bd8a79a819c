#pragma once
// Runs a pipeline's modules in registration order over one frame record,
// timing each, with optional clean-up or release after each step. The mutex
// covers whole passes; an abort may be requested from any thread and stops a
// pass before its next module, for good.

#include "src/PellinCV/Depth/ORVModule.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ORV_STEREO {

namespace Engine {
// SetParameter's name for every module.
inline constexpr const char* ALL_MODULES = "allModules";
}  // namespace Engine

class ORVEngine {
public:
    // Sets the processed record's frame index to 0 and resets it.
    ORVEngine(ORVCommonData* data, ORVCommonData* outputData);
    virtual ~ORVEngine();
    ORVEngine(const ORVEngine&) = delete;
    ORVEngine& operator=(const ORVEngine&) = delete;

    virtual void UpdateResults(ORVCommonData* data) = 0;

    // Takes the module; false after an abort or when its Initialize fails
    // (the module stays, with no clean-up and a zero time).
    bool RegisterModule(std::unique_ptr<ORVModule> module, bool bVisualize, bool bWriteOutput, bool bCleanUpAfterRun);
    // "allModules" reaches every module (true); otherwise the first of that
    // name answers, false when none has it.
    bool SetParameter(const std::string& moduleName, int id, const void* value);
    // One pass. Released entries are skipped; a pass over modules that are
    // all released runs nothing and fails.
    bool Run();
    // Destroys the modules, last first; waits for a running pass.
    bool Release();
    // Logs "Requesting abort...", then sets the one-way flag; the previous value.
    bool RequestAbort();
    bool abortRequested() const { return m_bAbortRequested.load(); }

    void setReleaseModulesAfterRun(bool release) { m_bReleaseModulesAfterRun = release; }
    std::size_t moduleCount() const;
    const ORVModule* module(std::size_t index) const;
    std::vector<std::int32_t> moduleTimesMs() const;
    ORVCommonData* outputData() const { return m_pOutputData; }

protected:
    void releaseLocked();

    std::vector<bool> m_cleanUpFlags;
    std::vector<std::unique_ptr<ORVModule>> m_modules;
    std::vector<std::int32_t> m_moduleTimesMs;
    ORVCommonData* m_pData;
    ORVCommonData* m_pOutputData;
    bool m_bReleaseModulesAfterRun = false;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_bAbortRequested{false};
};

class ORVStereoEngine final : public ORVEngine {
public:
    using ORVEngine::ORVEngine;
    ~ORVStereoEngine() override;
    void UpdateResults(ORVCommonData* data) override;
};

}  // namespace ORV_STEREO

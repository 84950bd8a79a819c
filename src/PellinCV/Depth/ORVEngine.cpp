/*
 * Drives a list of modules over one shared frame record. Registration, parameter routing, passes
 * and teardown work on the same module list under one mutex, and the clean-up flags and times sit
 * in parallel vectors addressed by the module's index. A pass hands m_pData to the live modules in
 * turn and stops at the first failure, so UpdateResults is reached only when every step that ran
 * succeeded. The abort flag is atomic and needs no lock, which lets RequestAbort take effect while
 * a pass holds the mutex.
 */
#include "src/PellinCV/Depth/ORVEngine.h"

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/StereoLog.h"

#include <chrono>

namespace ORV_STEREO {
namespace {

using Clock = std::chrono::steady_clock;

// Truncates rather than rounds: 1,999,999 ns counts as 1 ms, and a module faster than a
// millisecond shows 0.
std::int32_t wholeMs(Clock::time_point start, Clock::time_point end) {
    return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() /
                                     1000000);
}

}  // namespace

ORVEngine::ORVEngine(ORVCommonData* data, ORVCommonData* outputData) : m_pData(data), m_pOutputData(outputData) {
    if (m_pData != nullptr) {
        m_pData->m_frameIndex = 0;
        m_pData->Reset();
    }
}

// Calls the helper directly because the lock is already held here and std::mutex cannot be taken
// twice by one thread.
ORVEngine::~ORVEngine() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    releaseLocked();
}

bool ORVEngine::RegisterModule(std::unique_ptr<ORVModule> module, bool bVisualize, bool bWriteOutput,
                               bool bCleanUpAfterRun) {
    (void)bVisualize;
    (void)bWriteOutput;
    // Tested before locking, so a refused registration does not wait for a running pass. The
    // refused module is destroyed with the parameter.
    if (m_bAbortRequested.load() || !module) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The reference is taken before the move empties `module`; it stays valid because the vector
    // moves pointers, not the modules themselves.
    ORVModule& added = *module;
    m_modules.push_back(std::move(module));
    // Set before Initialize runs, so a module can already consult it there.
    added.m_bFirstModule = m_modules.size() == 1;
    const bool initialized = added.Initialize();
    // Keep one flag and one time per module, so the indices stay aligned.
    m_cleanUpFlags.push_back(initialized && bCleanUpAfterRun);
    m_moduleTimesMs.resize(m_modules.size(), 0);
    if (!initialized) {
        STEREO_LOG(logERROR) << "Error: Module initialization failed:  " << added.m_name;
        return false;
    }
    STEREO_LOG(logDEBUG1) << "Registered " << added.m_name;
    return true;
}

bool ORVEngine::SetParameter(const std::string& moduleName, int id, const void* value) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (moduleName == Engine::ALL_MODULES) {
        for (auto& module : m_modules) {
            if (module) {
                module->SetParam(id, value);
            }
        }
        // The answers of the single modules are dropped, so this is true even if one of them
        // refuses the parameter or the list is empty.
        return true;
    }
    for (auto& module : m_modules) {
        if (module && module->m_name == moduleName) {
            return module->SetParam(id, value);
        }
    }
    return false;
}

bool ORVEngine::Run() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point passStart = Clock::now();
    // Names and times are copied because a module may be destroyed during the pass, before the
    // summary at the end is logged.
    std::vector<std::string> names;
    std::vector<std::int32_t> times;
    for (std::size_t i = 0; i < m_modules.size(); ++i) {
        if (m_bAbortRequested.load()) {
            return false;
        }
        ORVModule* module = m_modules[i].get();
        if (module == nullptr) {
            continue;  // released after an earlier single-shot pass
        }
        names.push_back(module->m_name);
        STEREO_LOG(logDEBUG1) << "................Executing module " << module->m_name << ".................";
        const Clock::time_point start = Clock::now();
        const bool processed = module->ProcessFrame(m_pData);
        // Stored before the result is checked, so a failing module leaves its time too. Clean-up
        // and release are not part of it.
        m_moduleTimesMs[i] = wholeMs(start, Clock::now());
        times.push_back(m_moduleTimesMs[i]);
        if (!processed) {
            return false;
        }
        if (m_cleanUpFlags[i]) {
            STEREO_LOG(logDEBUG1) << "................Executing cleanup for module " << module->m_name
                                  << ".................";
            if (!module->CleanUp()) {
                return false;
            }
        }
        if (m_bReleaseModulesAfterRun) {
            STEREO_LOG(logDEBUG1) << "................Releasing module " << module->m_name << ".................";
            // The slot is emptied, not erased, since erasing would shift later modules away from
            // their flags and times. A module whose processing or clean-up failed has already left
            // the pass and stays in place.
            m_modules[i].reset();
        }
    }
    // Modules exist but all slots were empty. An engine with no modules at all passes this test
    // and still reaches UpdateResults.
    if (!m_modules.empty() && names.empty()) {
        return false;
    }
    UpdateResults(m_pData);
    STEREO_LOG(logDEBUG1) << "total time including file writing and visualization=" << wholeMs(passStart, Clock::now())
                          << "ms,  ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        STEREO_LOG(logDEBUG1) << names[i] << "(" << times[i] << "ms) ";
    }
    return true;
}

// The caller must hold m_mutex. Reverse order lets a module go before those registered earlier.
void ORVEngine::releaseLocked() {
    for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it) {
        std::unique_ptr<ORVModule> module = std::move(*it);
        module.reset();
    }
    m_modules.clear();
    m_cleanUpFlags.clear();
}

bool ORVEngine::Release() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    releaseLocked();
    return true;
}

bool ORVEngine::RequestAbort() {
    STEREO_LOG(logDEBUG1) << "Requesting abort...";
    // The exchange sets the flag and reads the old value in one step, so among several callers
    // only the first gets false.
    return m_bAbortRequested.exchange(true);
}

std::size_t ORVEngine::moduleCount() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_modules.size();
}

// The engine keeps ownership, and the lock covers only the lookup: the pointer is good until the
// module is released. Null means either an index past the end or an emptied slot.
const ORVModule* ORVEngine::module(std::size_t index) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return index < m_modules.size() ? m_modules[index].get() : nullptr;
}

std::vector<std::int32_t> ORVEngine::moduleTimesMs() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_moduleTimesMs;
}

// Destroys the modules while the object is still a complete ORVStereoEngine; the base destructor
// then finds an empty list.
ORVStereoEngine::~ORVStereoEngine() { Release(); }

void ORVStereoEngine::UpdateResults(ORVCommonData* data) { (void)data; }

}  // namespace ORV_STEREO

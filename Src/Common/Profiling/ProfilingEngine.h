#pragma once
// The engine's process-wide profiler: filters decide what is recorded, and
// each scope goes to the binary records (for the daemon thread and the stats
// readers), a replaceable Profiler, and native trace hooks.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/Base/Callable.h"
#include "Src/Common/PascalStringRef.h"
#include "Src/Common/Profiling/IProfilingDaemon.h"
#include "Src/Common/Profiling/IProfilingStatsReader.h"
#include "Src/Common/Profiling/Profiler.h"
#include "Src/Common/Profiling/ProfilingContext.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Profiling/ProfilingRecord.h"
#include "Src/Common/Profiling/ThreadSafeQueue.h"

namespace BV {

class GPUContextRecorder;
class IGPUProfilingHooks;

enum class ProfilingEngineBackendType : std::uint32_t {
    File = 1,
    Systrace = 2,
    NativeTrace = 4,
    Reserved8 = 8,
    Reserved16 = 16,
    StatsOnly = 0x80000000u,
};

class ProfilingEngine {
public:
    using DaemonFactory = Common::Callable<std::unique_ptr<IProfilingDaemon>()>;
    using BeginSectionHook = Common::Callable<void(const char* name)>;
    using EndSectionHook = Common::Callable<void()>;
    using StatsReaderVisitor = Common::Callable<void(IProfilingStatsReader&)>;

    ProfilingEngine();
    // Also queues the registration of `builtInReader`, which takes effect when the daemon
    // thread first runs. The process-wide engine is made so with the process-wide reader.
    explicit ProfilingEngine(IProfilingStatsReader* builtInReader);
    // Stops the daemon thread (after Close, EndStats) and frees the buffers.
    ~ProfilingEngine();
    ProfilingEngine(const ProfilingEngine&) = delete;
    ProfilingEngine& operator=(const ProfilingEngine&) = delete;

    // Created on first call, never destroyed.
    static ProfilingEngine& getGlobal();

    // What the daemon thread runs; takes effect when the daemon starts (the
    // first session), so set it before enabling a filter.
    void registerDaemonFactory(DaemonFactory factory);

    // Filters
    void enableFilter(const char* name);
    void disableFilter(const char* name);
    void enableAllFilters();
    void disableAllFilters();
    static ProfilingFilterEntry* getFilter(int index);
    static int getFilterCount();
    std::int32_t enabledFilterCount() const { return enabledFilterCount_.load(std::memory_order_relaxed); }

    // Running modes
    std::uint32_t getRunningMode() const { return runningMode_.load(std::memory_order_relaxed); }
    void addRunningMode(ProfilingEngineBackendType type);
    void removeRunningMode(ProfilingEngineBackendType type);
    void clearRunningModes();
    // Change only while no synchronous scope runs.
    void setSystraceProfiler(std::shared_ptr<Profiler> profiler);
    std::shared_ptr<Profiler> getSystraceProfiler() const;
    void registerNativeSectionHooks(BeginSectionHook begin, EndSectionHook end);

    // Scopes and markers; each does nothing when enabled is false.
    void startScope(bool enabled, const char* name, std::size_t length);
    void endScope(bool enabled, const char* name, std::size_t length);
    std::int64_t startScopeAsync(bool enabled, const char* name, std::size_t length);
    void endScopeAsync(bool enabled, const char* name, std::size_t length, std::int64_t asyncId);
    std::int64_t startScopeAsyncWithStats(bool enabled, const char* name, std::size_t length,
                                          std::int64_t statsSessionId);
    void endScopeAsyncWithStats(bool enabled, const char* name, std::size_t length, std::int64_t asyncId,
                                std::int64_t statsSessionId);

    // Records and buffers
    // Reserves bytes in the calling thread's buffer; a non-null answer leaves
    // the thread's context locked until the record is complete (use ProfilingMarker).
    std::byte* getMarkerAndAdvanceBuffer(std::uint32_t bytes);
    std::byte* allocateTLSMarker(std::uint32_t bytes);
    RecordingBuffer getBufferFromFreeList();
    void addBufferToFreeList(RecordingBuffer buffer);
    RecordingBuffer swapBuffer(RecordingBuffer buffer, bool wantNext, bool submit);
    void pushRecordingBuffer(const RecordingBuffer& buffer);
    // Daemon thread only.
    RecordingBuffer popRecordingBuffer();

    // Threads
    void enableProfilingOnThread();
    void threadProfilingFinished();
    bool addContext(ProfilingContext& context);
    bool removeContext(ProfilingContext& context);
    std::size_t contextCount() const;

    // Sessions
    void startSession();
    void endSession();
    void flush();
    void sync();
    void setOutputPath(std::string path);
    void setOutputFileName(std::string name);
    std::string getOutputPath() const;
    std::string getOutputFileName() const;
    std::mutex& fileLock() { return fileLock_; }
    // The session file, for the daemon thread: a data buffer's file steps (false when the
    // buffer is dropped), then the Flush and Close requests.
    bool writeSessionChunk(const RecordingBuffer& buffer);
    void flushSessionFile();
    void closeSessionFile();
    // The path of the file open now, or of the last one; empty before the first.
    std::string sessionFilePath() const;

    // GPU markers: a fence after the marked work, recorded by the recorder thread of the
    // current OpenGL context once the GPU has passed it. False when nothing was queued.
    bool addGPUMarker(bool enabled, const char* name, MarkerCommand command, std::int64_t value);
    GPUContextRecorder* getGPURecorderFromCurrent();
    void addGPUContextToRecord(void* context);
    // Ends every recorder thread once it has recorded the markers queued so far.
    void stopGPURecorders();

    // Stats readers and runtime reports
    std::future<bool> registerStatsReader(IProfilingStatsReader* reader);
    std::future<bool> removeStatsReader(const char* name);
    IProfilingStatsReader* findStatsReaderByName(const char* name) const;
    void beginRuntimeReport();
    void endRuntimeReport();

    // Reader list changes, done by the daemon thread when it meets an
    // AddReader or RemoveReader request.
    bool attachStatsReader(IProfilingStatsReader* reader, bool sessionActive);
    bool detachStatsReader(const char* name, bool sessionActive);
    void forEachStatsReader(const StatsReaderVisitor& visit) const;
    // Ids of asynchronous scopes and of statistics sessions, from one counter: 1, 3, 5, ...
    std::int64_t drawAsyncId() { return asyncIdCounter_.fetch_add(2); }

private:
    void sweepContextsLocked();
    void writeScopeRecord(MarkerCommand command, const char* name, std::size_t length);
    // Answers the id written, 0 when nothing could be recorded.
    std::int64_t writeAsyncRecord(MarkerCommand command, const char* name, std::size_t length,
                                  const std::int64_t* givenId, const std::int64_t* statsSessionId);
    bool recordsScopes() const;
    bool openSessionFile();

    std::mutex filtersLock_;
    mutable std::mutex contextsLock_;
    std::vector<ProfilingContext*> contexts_;
    std::atomic<std::int32_t> enabledFilterCount_{0};
    std::atomic<std::int64_t> asyncIdCounter_{1};
    std::atomic<bool> flushRequested_{false};
    std::atomic<bool> closeRequested_{false};

    BeginSectionHook nativeBeginSection_;
    EndSectionHook nativeEndSection_;

    std::mutex daemonLock_;
    DaemonFactory daemonFactory_;
    std::unique_ptr<IProfilingDaemon> daemon_;
    std::thread daemonThread_;
    bool daemonStarted_ = false;

    mutable std::mutex outputLock_;
    std::string outputPath_ = "/";
    std::string outputFileName_;
    std::FILE* sessionFile_ = nullptr;
    std::string sessionFilePath_;  // under outputLock_

    std::mutex fileLock_;
    ThreadSafe::Queue<RecordingBuffer> recordingQueue_;
    ThreadSafe::Queue<RecordingBuffer> freeList_;

    GPUContextRecorder* recorderOfLocked(void* context);

    std::mutex gpuRecordersLock_;
    std::map<void*, std::unique_ptr<GPUContextRecorder>> gpuRecorders_;

    mutable std::mutex statsReadersLock_;
    std::vector<IProfilingStatsReader*> statsReaders_;

    std::atomic<std::uint32_t> runningMode_{0};
    std::mutex backendCountsLock_;
    std::map<std::uint32_t, int> backendCounts_;
    std::shared_ptr<Profiler> systraceProfiler_;
    std::map<std::string, ProfilingFilterEntry*, std::less<>> filtersByName_;
};

}  // namespace BV

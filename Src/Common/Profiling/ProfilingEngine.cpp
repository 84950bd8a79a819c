/*
 * Gathers records from many threads and passes them to one daemon thread. Each thread fills a
 * block of its own; blocks travel from the free list to a thread, through the recording queue to
 * the daemon, and back. The first enabled filter starts the daemon, while the last one disabled
 * only raises flush and close flags, which sync later turns into queue requests. Control requests
 * share the queue with data, so order in the queue is order of effect. Locks nest from the file
 * lock to the context list to a single context, and code here must keep that order.
 */
#include "Src/Common/Profiling/ProfilingEngine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Src/Common/Log.h"
#include "Src/Common/Profiling/internal/ProfilingControlPayload.h"
#include "Src/Common/Profiling/ProfilingMarker.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Profiling/GPUContextRecorder.h"
#include "Src/Common/Profiling/ProfilingDaemon.h"
#include "Src/Common/Profiling/ProfilingStatsMetrics.h"
#include "Src/Common/Utils.h"

namespace BV {
namespace {

constexpr std::uint32_t bit(ProfilingEngineBackendType type) { return static_cast<std::uint32_t>(type); }

// The constructor seeds a count for each type listed here; adding or removing a mode that is not
// in this list throws.
constexpr ProfilingEngineBackendType BACKEND_TYPES[] = {
    ProfilingEngineBackendType::File,        ProfilingEngineBackendType::Systrace,
    ProfilingEngineBackendType::NativeTrace, ProfilingEngineBackendType::Reserved8,
    ProfilingEngineBackendType::Reserved16,  ProfilingEngineBackendType::StatsOnly,
};

constexpr char FLUSH_MARKER[] = "void BV::ProfilingEngine::flush()";
constexpr char SYNC_SCOPE[] = "void BV::ProfilingEngine::sync()";

// Clears the caller's copy after the delete, so it no longer points at the freed block. A buffer
// without a block may be passed, since deleting null does nothing.
void freeBlock(RecordingBuffer& buffer) {
    delete[] buffer.data;
    buffer = RecordingBuffer{};
}

}  // namespace

ProfilingEngine::ProfilingEngine() : ProfilingEngine(nullptr) {}

ProfilingEngine::ProfilingEngine(IProfilingStatsReader* builtInReader) {
    // The counts must exist before the next call, because addRunningMode only looks keys up and
    // throws on an absent one.
    for (auto type : BACKEND_TYPES)
        backendCounts_[bit(type)] = 0;
    addRunningMode(ProfilingEngineBackendType::File);
    for (auto& filter : Detail::profilingFilters)
        filtersByName_.emplace(filter.name, &filter);
    // The request merely waits in the queue until a filter starts the daemon. The future can be
    // dropped, as one that comes from a promise does not block when destroyed.
    if (builtInReader)
        (void)registerStatsReader(builtInReader);
}

ProfilingEngine::~ProfilingEngine() {
    // Recorder threads finish their queued markers and submit their records first.
    stopGPURecorders();
    {
        // Threads that still record into this engine fall back to the global one.
        std::lock_guard contextsGuard(contextsLock_);
        for (ProfilingContext* context : contexts_) {
            // Waits for a record being written to be completed, so the block submitted next is
            // whole. With the engine cleared and the first-use hook back, the thread's next record
            // binds it to the global engine.
            std::lock_guard guard(context->lock);
            context->buffer = swapBuffer(context->buffer, false, context->buffer.used > 0);
            context->engine = nullptr;
            context->resetCallable();
        }
        contexts_.clear();
    }
    bool started;
    {
        std::lock_guard guard(daemonLock_);
        // Read under the lock but used after it, so that the join below does not hold daemonLock_.
        started = daemonStarted_;
    }
    if (started) {
        // Stop has to come last because the daemon returns on it. The thread blocks pushed above
        // are ahead of all three, so they are handled before the file is closed and the session
        // ended.
        pushRecordingBuffer(RecordingBuffer::control(RecordingBufferKind::Close));
        pushRecordingBuffer(RecordingBuffer::control(RecordingBufferKind::EndStats));
        pushRecordingBuffer(RecordingBuffer::control(RecordingBufferKind::Stop));
        if (daemonThread_.joinable())
            daemonThread_.join();
    }
    // The daemon closes the file on Close; one left open means it stopped early.
    if (sessionFile_)
        std::fclose(sessionFile_);
    // The daemon has been joined by now, so nothing returns blocks to the free list while it is
    // emptied.
    while (auto buffer = freeList_.tryPop())
        freeBlock(*buffer);
    // Whatever the daemon did not take (it never ran, or stopped early).
    while (auto buffer = recordingQueue_.tryPop()) {
        const auto kind = buffer->kindOrData();
        // Such a request still owns its promise. Deleting it unanswered makes a waiting future
        // fail with a broken promise instead of waiting for ever.
        if (kind == RecordingBufferKind::AddReader || kind == RecordingBufferKind::RemoveReader)
            delete ProfilingControlPayload::promiseOf(*buffer);
        freeBlock(*buffer);
    }
}

ProfilingEngine& ProfilingEngine::getGlobal() {
    // Its sessions go to ".plog" files at the output path, as every engine's do.
    // Other engines (tests make them) leave the process-wide reader alone: one reader
    // fed by two daemon threads would race.
    static ProfilingEngine* const global = new ProfilingEngine(&processMetrics());
    // The object is allocated once and not deleted, so threads that end late in the process can
    // still submit their buffers to it.
    return *global;
}

void ProfilingEngine::registerDaemonFactory(DaemonFactory factory) {
    // The factory is consulted once, when the first session starts the daemon; one registered
    // after that has no effect on this engine.
    std::lock_guard guard(daemonLock_);
    daemonFactory_ = std::move(factory);
}

// ---- Filters

void ProfilingEngine::enableFilter(const char* name) {
    if (!name)
        return;
    auto found = filtersByName_.find(std::string_view(name));
    std::lock_guard guard(filtersLock_);
    if (found == filtersByName_.end() || !found->second->allowed)
        return;
    // The total counts enable calls, not filters. Enabling one filter twice and another once gives
    // 3, and the session ends only when three disables have brought it back to 0.
    found->second->enableCount.fetch_add(1);
    if (enabledFilterCount_.fetch_add(1) + 1 == 1)
        startSession();
}

void ProfilingEngine::disableFilter(const char* name) {
    if (!name)
        return;
    auto found = filtersByName_.find(std::string_view(name));
    std::lock_guard guard(filtersLock_);
    if (found == filtersByName_.end())
        return;
    ProfilingFilterEntry& filter = *found->second;
    // A disable without a matching enable is ignored, which keeps both counts from going below
    // zero.
    if (!filter.allowed || filter.enableCount.load() <= 0)
        return;
    {
        std::lock_guard filterGuard(filter.lock);
        filter.enableCount.fetch_sub(1);
    }
    if (enabledFilterCount_.fetch_sub(1) - 1 == 0)
        endSession();
}

void ProfilingEngine::enableAllFilters() {
    std::lock_guard guard(filtersLock_);
    // Noted before the loop, since the total may rise by more than one here and the test for
    // exactly 1 in enableFilter would not fit.
    const bool wasOff = enabledFilterCount_.load() == 0;
    for (auto& filter : Detail::profilingFilters) {
        if (!filter.allowed)
            continue;
        filter.enableCount.fetch_add(1);
        enabledFilterCount_.fetch_add(1);
    }
    if (wasOff)
        startSession();
}

void ProfilingEngine::disableAllFilters() {
    std::lock_guard guard(filtersLock_);
    if (enabledFilterCount_.load() == 0)
        return;
    // Takes one level from each enabled filter rather than clearing it. Counts of 2, 1 and 0
    // become 1, 0 and 0; the total falls from 3 to 1 and the session goes on.
    for (auto& filter : Detail::profilingFilters) {
        if (!filter.allowed || filter.enableCount.load() <= 0)
            continue;
        filter.enableCount.fetch_sub(1);
        enabledFilterCount_.fetch_sub(1);
    }
    if (enabledFilterCount_.load() == 0)
        endSession();
}

ProfilingFilterEntry* ProfilingEngine::getFilter(int index) {
    if (index < 0 || index >= ProfilingFilterTable::COUNT)
        return nullptr;
    return &Detail::profilingFilters[index];
}

int ProfilingEngine::getFilterCount() { return ProfilingFilterTable::COUNT; }

// ---- Running modes

void ProfilingEngine::addRunningMode(ProfilingEngineBackendType type) {
    {
        std::lock_guard guard(backendCountsLock_);
        auto found = backendCounts_.find(bit(type));
        if (found != backendCounts_.end()) {
            // The mode bit follows the count: set on the step from 0 to 1 and cleared on the step
            // back to 0. File stands at 1 after construction, so one more add makes 2 and a single
            // remove then leaves the bit set.
            if (found->second++ == 0)
                runningMode_.fetch_or(bit(type));
            return;
        }
    }
    throw std::out_of_range("unordered_map::at: key not found");
}

void ProfilingEngine::removeRunningMode(ProfilingEngineBackendType type) {
    {
        std::lock_guard guard(backendCountsLock_);
        auto found = backendCounts_.find(bit(type));
        if (found != backendCounts_.end()) {
            // Removing a mode whose count is already 0 changes nothing and does not throw.
            if (found->second > 0 && --found->second == 0)
                runningMode_.fetch_and(~bit(type));
            return;
        }
    }
    throw std::out_of_range("unordered_map::at: key not found");
}

void ProfilingEngine::clearRunningModes() {
    std::lock_guard guard(backendCountsLock_);
    // Drops every holder's claim, the constructor's File mode included. Scopes are not recorded
    // again until File or StatsOnly is added, and removes still owed by earlier holders are
    // ignored while the count is 0.
    for (auto& [type, count] : backendCounts_)
        count = 0;
    runningMode_.store(0);
}

void ProfilingEngine::setSystraceProfiler(std::shared_ptr<Profiler> profiler) {
    systraceProfiler_ = std::move(profiler);
}

std::shared_ptr<Profiler> ProfilingEngine::getSystraceProfiler() const { return systraceProfiler_; }

void ProfilingEngine::registerNativeSectionHooks(BeginSectionHook begin, EndSectionHook end) {
    nativeBeginSection_ = std::move(begin);
    nativeEndSection_ = std::move(end);
}

// ---- Scopes and markers

bool ProfilingEngine::recordsScopes() const {
    // Only these two modes need records in the buffers; the native and systrace modes are called
    // directly from the scope functions.
    return (getRunningMode() & (bit(ProfilingEngineBackendType::File) | bit(ProfilingEngineBackendType::StatsOnly))) !=
           0;
}

void ProfilingEngine::writeScopeRecord(MarkerCommand command, const char* name, std::size_t length) {
    using namespace ProfilingRecordLayout;
    // Two fields, the command and the name with its terminating null. A name of length 4 reserves
    // COMMAND_SIZE + 5 bytes.
    ProfilingMarker marker(2, COMMAND_SIZE + length + 1);
    // Null when no filter is enabled or the record exceeds a block. Otherwise the thread's context
    // stays locked until the marker is done, so nothing between here and the return may record or
    // sweep.
    if (!marker)
        return;
    marker.writeCommand(command);
    marker.writeString(name, length);
}

std::int64_t ProfilingEngine::writeAsyncRecord(MarkerCommand command, const char* name, std::size_t length,
                                               const std::int64_t* givenId, const std::int64_t* statsSessionId) {
    using namespace ProfilingRecordLayout;
    // Four fields are the AsyncId command, the id, the scope command and the name; a stats session
    // adds its own command and id for six. Count and size are reserved up front, so a new write
    // below must be added to both.
    const std::uint32_t fields = statsSessionId ? 6 : 4;
    const std::size_t statsData = statsSessionId ? COMMAND_SIZE + INT64_SIZE : 0;
    ProfilingMarker marker(fields, COMMAND_SIZE + INT64_SIZE + statsData + COMMAND_SIZE + length + 1);
    // Zero tells the start functions that no record was made and no id drawn.
    if (!marker)
        return 0;
    // A beginning scope draws its id only once its record is reserved.
    const std::int64_t asyncId = givenId ? *givenId : drawAsyncId();
    marker.writeCommand(MarkerCommand::AsyncId);
    marker.writeInt64(asyncId);
    if (statsSessionId) {
        marker.writeCommand(MarkerCommand::StatsId);
        marker.writeInt64(*statsSessionId);
    }
    marker.writeCommand(command);
    marker.writeString(name, length);
    return asyncId;
}

void ProfilingEngine::startScope(bool enabled, const char* name, std::size_t length) {
    if (!enabled)
        return;
    const std::uint32_t mode = getRunningMode();
    if ((mode & bit(ProfilingEngineBackendType::NativeTrace)) && nativeBeginSection_)
        nativeBeginSection_(name);
    // The name may carry a terminating null before length; strnlen stops there, so the string
    // holds no null bytes.
    if ((mode & bit(ProfilingEngineBackendType::Systrace)) && systraceProfiler_)
        systraceProfiler_->beginProfileWithName(std::string(name, ::strnlen(name, length)));
    if (recordsScopes())
        writeScopeRecord(MarkerCommand::Begin, name, length);
}

void ProfilingEngine::endScope(bool enabled, const char* name, std::size_t length) {
    if (!enabled)
        return;
    const std::uint32_t mode = getRunningMode();
    if ((mode & bit(ProfilingEngineBackendType::NativeTrace)) && nativeEndSection_)
        nativeEndSection_();
    if ((mode & bit(ProfilingEngineBackendType::Systrace)) && systraceProfiler_)
        systraceProfiler_->endProfile();
    if (recordsScopes())
        writeScopeRecord(MarkerCommand::End, name, length);
}

std::int64_t ProfilingEngine::startScopeAsync(bool enabled, const char* name, std::size_t length) {
    if (!enabled)
        return 0;
    std::int64_t id = recordsScopes() ? writeAsyncRecord(MarkerCommand::Begin, name, length, nullptr, nullptr) : 0;
    // With systrace on, the caller gets an id even though no record was written.
    if (id == 0 && (getRunningMode() & bit(ProfilingEngineBackendType::Systrace)))
        id = drawAsyncId();
    return id;
}

void ProfilingEngine::endScopeAsync(bool enabled, const char* name, std::size_t length, std::int64_t asyncId) {
    // The id goes in exactly as the caller passes it, which is what ties this record to its
    // beginning.
    if (enabled && recordsScopes())
        writeAsyncRecord(MarkerCommand::End, name, length, &asyncId, nullptr);
}

std::int64_t ProfilingEngine::startScopeAsyncWithStats(bool enabled, const char* name, std::size_t length,
                                                       std::int64_t statsSessionId) {
    if (!enabled)
        return 0;
    // The session id is written into both the begin and the end record, so each can be matched to
    // its session without the other.
    std::int64_t id =
        recordsScopes() ? writeAsyncRecord(MarkerCommand::Begin, name, length, nullptr, &statsSessionId) : 0;
    if (id == 0 && (getRunningMode() & bit(ProfilingEngineBackendType::Systrace)))
        id = drawAsyncId();
    return id;
}

void ProfilingEngine::endScopeAsyncWithStats(bool enabled, const char* name, std::size_t length, std::int64_t asyncId,
                                             std::int64_t statsSessionId) {
    if (enabled && recordsScopes())
        writeAsyncRecord(MarkerCommand::End, name, length, &asyncId, &statsSessionId);
}

void profileMarkerString(bool enabled, PascalStringRef text) {
    if (!enabled)
        return;
    // A plain text marker is a single field without a command; the extra byte is the terminating
    // null.
    ProfilingMarker marker(1, text.length + 1);
    if (marker)
        marker.writeString(text.data, text.length);
}

// ---- Records and buffers

std::byte* ProfilingEngine::getMarkerAndAdvanceBuffer(std::uint32_t bytes) {
    // A record never spans two blocks, so one larger than a block is refused.
    if (bytes > RecordingBufferLimits::CAPACITY)
        return nullptr;
    // Created here when the thread has none, so the reference is valid even on a thread's first
    // record.
    ProfilingContext& context = ProfilingContext::current();
    std::unique_lock guard(context.lock);
    RecordingBuffer& buffer = context.buffer;
    // Also covers a thread without a block yet: an empty buffer has no capacity, and swapBuffer
    // returns a fresh block. For a full one, say 10 bytes left and 40 wanted, the block is
    // submitted and the record starts at offset 0 of the next; the 10 bytes stay unused.
    if (buffer.used + bytes > buffer.capacity)
        buffer = swapBuffer(buffer, true, buffer.used > 0);
    std::byte* position = buffer.data + buffer.used;
    buffer.used += bytes;
    // The writer completes the record, then unlocks (see ProfilingMarker).
    guard.release();
    return position;
}

std::byte* ProfilingEngine::allocateTLSMarker(std::uint32_t bytes) {
    // The cheap way out while nothing is enabled, taken before any lock. Relaxed order will do,
    // since a record more or less around the switch does no harm.
    if (enabledFilterCount_.load(std::memory_order_relaxed) <= 0)
        return nullptr;
    return getMarkerAndAdvanceBuffer(bytes);
}

RecordingBuffer ProfilingEngine::getBufferFromFreeList() {
    // A new block is allocated only when none is free. Blocks are kept for reuse until the
    // destructor, so their number settles at the highest count ever needed at once.
    if (auto buffer = freeList_.tryPop()) {
        buffer->used = 0;
        buffer->kind = 0;
        return *buffer;
    }
    RecordingBuffer buffer;
    buffer.data = new std::byte[RecordingBufferLimits::CAPACITY];
    buffer.capacity = RecordingBufferLimits::CAPACITY;
    BV_LOG_DEBUG("PE: New Buffer created\n");
    return buffer;
}

// Takes over the block. The caller's own copy still points at it and must not be used afterwards,
// as another thread may already be filling it.
void ProfilingEngine::addBufferToFreeList(RecordingBuffer buffer) {
    buffer.used = 0;
    buffer.kind = 0;
    freeList_.push(buffer);
}

// Gives up a thread's buffer and returns its successor. Submitting sends the block to the daemon;
// without submitting, the same block is emptied and returned when a next one is wanted, or goes to
// the free list when not. Without a next one the answer is an empty buffer. Callers hold the
// context lock and must store the result, because the block passed in may no longer be theirs.
RecordingBuffer ProfilingEngine::swapBuffer(RecordingBuffer buffer, bool wantNext, bool submit) {
    if (!buffer.hasData())
        return wantNext ? getBufferFromFreeList() : RecordingBuffer{};
    if (submit) {
        // From this push on the block belongs to the daemon and must not be touched here.
        pushRecordingBuffer(buffer);
        return wantNext ? getBufferFromFreeList() : RecordingBuffer{};
    }
    if (wantNext) {
        buffer.used = 0;
        return buffer;
    }
    addBufferToFreeList(buffer);
    return RecordingBuffer{};
}

void ProfilingEngine::pushRecordingBuffer(const RecordingBuffer& buffer) { recordingQueue_.push(buffer); }

RecordingBuffer ProfilingEngine::popRecordingBuffer() { return recordingQueue_.pop(); }

// ---- Threads

void ProfilingEngine::enableProfilingOnThread() {
    ProfilingContext& context = ProfilingContext::current();
    // An engine already bound is kept, so the thread's records do not move to another engine
    // halfway.
    if (!context.engine)
        context.engine = this;
    // Listing the context first ends a recursion: when the first-use hook is still in place, the
    // marker below leads back here, finds the context listed and returns without a second name
    // record.
    if (!addContext(context))
        return;
    const std::string name = Utils::getThisThreadName();
    ProfilingMarker marker(2, ProfilingRecordLayout::COMMAND_SIZE + name.size() + 1);
    if (!marker)
        return;
    marker.writeCommand(MarkerCommand::ThreadName);
    marker.writeString(name.c_str(), name.size());
}

void ProfilingEngine::threadProfilingFinished() {
    // Reads the pointer directly, since ProfilingContext::current would create a context just to
    // destroy it.
    ProfilingContext* context = threadLocalProfilingContext;
    if (!context)
        return;
    // Must precede the delete, so that a sweep running on another thread cannot reach a destroyed
    // context. The context's destructor then submits what is left in its buffer.
    removeContext(*context);
    delete context;
    threadLocalProfilingContext = nullptr;
}

bool ProfilingEngine::addContext(ProfilingContext& context) {
    std::lock_guard guard(contextsLock_);
    // The answer tells enableProfilingOnThread whether this is the first registration, and it
    // keeps a context from being swept twice.
    if (std::find(contexts_.begin(), contexts_.end(), &context) != contexts_.end())
        return false;
    contexts_.push_back(&context);
    return true;
}

bool ProfilingEngine::removeContext(ProfilingContext& context) {
    std::lock_guard guard(contextsLock_);
    auto found = std::find(contexts_.begin(), contexts_.end(), &context);
    if (found == contexts_.end())
        return false;
    contexts_.erase(found);
    return true;
}

std::size_t ProfilingEngine::contextCount() const {
    std::lock_guard guard(contextsLock_);
    return contexts_.size();
}

// ---- Sessions

void ProfilingEngine::startSession() {
    std::lock_guard guard(daemonLock_);
    // The daemon outlives a session: once started it runs until the engine is destroyed, and later
    // sessions reuse it.
    if (daemonStarted_)
        return;
    daemonStarted_ = true;
    // No factory, or a factory that returns null, leads to the standard daemon.
    daemon_ = daemonFactory_ ? daemonFactory_() : nullptr;
    if (!daemon_)
        daemon_ = std::make_unique<ProfilingDaemon>();
    // daemon_ is set before the thread starts, because the thread reads it without a lock.
    daemonThread_ = std::thread([this] { daemon_->run(*this); });
}

void ProfilingEngine::endSession() {
    std::lock_guard guard(fileLock_);
    // Only requests are left here; the sweep, flush and close happen at the next sync. Both flags
    // are set under the file lock, so sync sees either none or both of them.
    flushRequested_.store(true);
    closeRequested_.store(true);
    std::lock_guard recordersGuard(gpuRecordersLock_);
    for (auto& [context, recorder] : gpuRecorders_)
        recorder->clearTimerQueries();
}

void ProfilingEngine::flush() {
    if (ProfilingFilter::NativeCPU->isEnabled()) {
        // The size of the array already includes the null, so it is the full data size, while
        // writeString takes the length without it. The marker is written before the request is
        // raised and is thus part of what gets flushed.
        ProfilingMarker marker(1, sizeof(FLUSH_MARKER));
        if (marker)
            marker.writeString(FLUSH_MARKER, sizeof(FLUSH_MARKER) - 1);
    }
    std::lock_guard guard(fileLock_);
    flushRequested_.store(true);
}

void ProfilingEngine::sweepContextsLocked() {
    for (ProfilingContext* context : contexts_) {
        // Callers hold contextsLock_, which keeps the contexts alive. Each context lock waits for
        // a record in progress, so only whole records are submitted. A thread whose block is still
        // empty keeps that block, and nothing is queued for it.
        std::lock_guard guard(context->lock);
        context->buffer = swapBuffer(context->buffer, true, context->buffer.used > 0);
    }
}

void ProfilingEngine::sync() {
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), SYNC_SCOPE);
    // Begun before any lock is taken, because recording a scope may itself need the context list
    // and this thread's context lock.
    scope.begin();
    std::lock_guard guard(fileLock_);
    // The exchange clears the request as it reads it, so several flush calls before one sync lead
    // to one sweep and one Flush.
    if (flushRequested_.exchange(false)) {
        {
            std::lock_guard contextsGuard(contextsLock_);
            sweepContextsLocked();
        }
        // Pushed after the swept blocks, so the daemon has written them by the time it flushes the
        // file.
        pushRecordingBuffer(RecordingBuffer::control(RecordingBufferKind::Flush));
    }
    // Comes after the flush part on purpose: endSession raises both flags, and the last records
    // have to reach the file before it is closed.
    if (closeRequested_.exchange(false))
        pushRecordingBuffer(RecordingBuffer::control(RecordingBufferKind::Close));
}

void ProfilingEngine::setOutputPath(std::string path) {
    std::lock_guard guard(outputLock_);
    outputPath_ = std::move(path);
}

void ProfilingEngine::setOutputFileName(std::string name) {
    std::lock_guard guard(outputLock_);
    outputFileName_ = std::move(name);
}

std::string ProfilingEngine::getOutputPath() const {
    std::lock_guard guard(outputLock_);
    // Returned as a copy, since a reference would be read after the lock is gone and could change
    // under the reader.
    return outputPath_;
}

std::string ProfilingEngine::getOutputFileName() const {
    std::lock_guard guard(outputLock_);
    return outputFileName_;
}

// ---- Stats readers and runtime reports

namespace {
std::future<bool> answered(bool value) {
    // The future shares the result's state, so the answer outlives this local promise.
    std::promise<bool> promise;
    promise.set_value(value);
    return promise.get_future();
}
}  // namespace

// Only queues the request; the daemon attaches the reader and answers the future, which therefore
// stays pending until a filter has started the daemon. The engine keeps the bare pointer and does
// not delete it, so the reader must live until it is told of its removal. A null or unnamed reader
// is answered false at once.
std::future<bool> ProfilingEngine::registerStatsReader(IProfilingStatsReader* reader) {
    if (!reader || !reader->getName())
        return answered(false);
    auto* promise = new std::promise<bool>();
    // Taken before the push, because the daemon may answer and delete the promise right
    // afterwards.
    std::future<bool> result = promise->get_future();
    RecordingBuffer request = getBufferFromFreeList();
    ProfilingControlPayload::encodeAddReader(request, promise, reader);
    pushRecordingBuffer(request);
    return result;
}

std::future<bool> ProfilingEngine::removeStatsReader(const char* name) {
    if (!name)
        return answered(false);
    const std::string_view text(name);
    // A name that cannot travel in one block names no registered reader.
    if (!ProfilingControlPayload::fitsRemoveReader(text.size()))
        return answered(false);
    // Ownership passes to the request: the daemon deletes the promise after answering, or the
    // engine's destructor does if the request is never taken.
    auto* promise = new std::promise<bool>();
    std::future<bool> result = promise->get_future();
    RecordingBuffer request = getBufferFromFreeList();
    ProfilingControlPayload::encodeRemoveReader(request, promise, text);
    pushRecordingBuffer(request);
    return result;
}

IProfilingStatsReader* ProfilingEngine::findStatsReaderByName(const char* name) const {
    if (!name)
        return nullptr;
    std::lock_guard guard(statsReadersLock_);
    for (IProfilingStatsReader* reader : statsReaders_) {
        const char* readerName = reader->getName();
        // Names are compared by content, so the caller's pointer need not be the reader's own. The
        // result is used after the lock is released and stays valid only as long as its owner
        // keeps the reader.
        if (readerName && std::strcmp(readerName, name) == 0)
            return reader;
    }
    return nullptr;
}

void ProfilingEngine::beginRuntimeReport() {
    std::lock_guard guard(fileLock_);
    // Readers get the blocks the daemon pops after this request; data queued earlier passes them
    // by.
    pushRecordingBuffer(RecordingBuffer::control(RecordingBufferKind::BeginStats));
}

void ProfilingEngine::endRuntimeReport() {
    std::lock_guard guard(fileLock_);
    {
        // The sweep goes ahead of EndStats in the queue, so readers still receive the records left
        // in partly filled blocks before their endSession.
        std::lock_guard contextsGuard(contextsLock_);
        sweepContextsLocked();
    }
    pushRecordingBuffer(RecordingBuffer::control(RecordingBufferKind::EndStats));
}

bool ProfilingEngine::attachStatsReader(IProfilingStatsReader* reader, bool sessionActive) {
    const char* name = reader ? reader->getName() : nullptr;
    if (!name)
        return false;
    {
        std::lock_guard guard(statsReadersLock_);
        for (IProfilingStatsReader* known : statsReaders_) {
            const char* knownName = known->getName();
            // The name is the key for finding and removing, so a second reader with the same name
            // is refused and the first stays.
            if (knownName && std::strcmp(knownName, name) == 0)
                return false;
        }
        statsReaders_.push_back(reader);
    }
    // Called after the list lock is released, so a reader may look up other readers from within
    // its beginSession.
    if (sessionActive)
        reader->beginSession();
    return true;
}

bool ProfilingEngine::detachStatsReader(const char* name, bool sessionActive) {
    IProfilingStatsReader* reader = findStatsReaderByName(name);
    if (!reader)
        return false;
    // Balances the beginSession the reader has had, whether from the session's start or from
    // joining in the middle of it.
    if (sessionActive)
        reader->endSession();
    {
        std::lock_guard guard(statsReadersLock_);
        // The reader found above is still listed, because only the daemon thread changes the list,
        // so the find cannot miss.
        statsReaders_.erase(std::find(statsReaders_.begin(), statsReaders_.end(), reader));
    }
    // The engine's last call to the reader; it has left the list, so no later visit reaches it.
    reader->removedFromEngine();
    return true;
}

void ProfilingEngine::forEachStatsReader(const StatsReaderVisitor& visit) const {
    // The list changes only on the daemon thread, which is also the only visitor.
    std::vector<IProfilingStatsReader*> readers;
    {
        std::lock_guard guard(statsReadersLock_);
        // Visited from a copy and without the lock, so a slow reader does not hold up lookups by
        // name on other threads.
        readers = statsReaders_;
    }
    for (IProfilingStatsReader* reader : readers)
        visit(*reader);
}

// ---- GPU markers

GPUContextRecorder* ProfilingEngine::recorderOfLocked(void* context) {
    // The lookup inserts an empty entry for a new context, which is then filled. Callers hold
    // gpuRecordersLock_, so two threads cannot make two recorders for one context. The map keeps
    // ownership of the returned recorder.
    auto& recorder = gpuRecorders_[context];
    if (!recorder)
        recorder = std::make_unique<GPUContextRecorder>(context, *this);
    return recorder.get();
}

void ProfilingEngine::stopGPURecorders() {
    std::map<void*, std::unique_ptr<GPUContextRecorder>> recorders;
    {
        std::lock_guard guard(gpuRecordersLock_);
        // Only the swap needs the lock. The recorders are destroyed when the local map goes out of
        // scope, and each destructor joins its thread, which may still be waiting on fences.
        recorders.swap(gpuRecorders_);
    }
}

GPUContextRecorder* ProfilingEngine::getGPURecorderFromCurrent() {
    const auto hooks = GPUProfiling::hooks();
    if (!hooks || !hooks->fencesSupported())
        return nullptr;
    // The current context is a per-thread fact, so this must be called on the thread that does the
    // rendering.
    void* context = hooks->currentContext();
    if (!context)
        return nullptr;
    std::lock_guard guard(gpuRecordersLock_);
    return recorderOfLocked(context);
}

void ProfilingEngine::addGPUContextToRecord(void* context) {
    if (!context)
        return;
    // Makes the recorder, with its thread and shared context, ahead of the first marker; for a
    // context already known this changes nothing.
    std::lock_guard guard(gpuRecordersLock_);
    recorderOfLocked(context);
}

// True means the marker was queued, not yet recorded. GPUMarkerScope relies on this to send an end
// only for a begin that was accepted.
bool ProfilingEngine::addGPUMarker(bool enabled, const char* name, MarkerCommand command, std::int64_t value) {
    if (!enabled)
        return false;
    GPUContextRecorder* recorder = getGPURecorderFromCurrent();
    const auto hooks = GPUProfiling::hooks();
    if (!recorder || !hooks)
        return false;
    // Made on the calling thread, right behind the work to be timed. If none can be made, the
    // marker is dropped rather than stamped with a time unrelated to the GPU.
    std::shared_ptr<FenceSyncObject> fence = hooks->createFence();
    if (!fence)
        return false;
    // The time stamp keeps its default 0, which makes the recorder wait for the fence and stamp
    // the record then.
    GLSyncMarker marker;
    marker.fence = std::move(fence);
    // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
    marker.name = name ? name : "";
    marker.command = static_cast<std::uint32_t>(command);
    marker.value = value;
    recorder->enqueue(std::move(marker));
    return true;
}

}  // namespace BV

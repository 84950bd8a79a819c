/*
 * Runs the single consumer of the engine's queue. Data buffers and control requests arrive in one
 * order, so a flush, close or end of statistics takes effect after the data queued before it. The
 * stats session flag is touched only by this thread and therefore needs no lock.
 */
#include "Src/Common/Profiling/ProfilingDaemon.h"

#include "Src/Common/Profiling/internal/ProfilingControlPayload.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Utils.h"

namespace BV {

void ProfilingDaemon::run(ProfilingEngine& engine) {
    Utils::setThisThreadName(ProfilingDaemonSettings::THREAD_NAME);
    for (;;) {
        RecordingBuffer buffer = engine.popRecordingBuffer();
        switch (buffer.kindOrData()) {
            case RecordingBufferKind::Data:
                if (!buffer.hasData())
                    break;
                // The file step comes first and can veto the buffer; readers see it only when that
                // step returns true and a session is active.
                if (writeData(engine, buffer) && statsSessionActive_)
                    engine.forEachStatsReader(
                        [&](IProfilingStatsReader& reader) { reader.process(buffer.data, buffer.used); });
                // Recycled only after the readers return, because they read the records in place
                // and the block may be refilled at once by another thread.
                engine.addBufferToFreeList(buffer);
                break;
            // Returns without draining, so whatever is queued behind Stop is left for the engine's
            // destructor.
            case RecordingBufferKind::Stop: return;
            case RecordingBufferKind::Flush: flushFile(engine); break;
            case RecordingBufferKind::Close: closeFile(engine); break;
            case RecordingBufferKind::BeginStats:
                // A repeated BeginStats is ignored, so readers get one beginSession for each
                // session; EndStats is guarded the same way.
                if (!statsSessionActive_) {
                    statsSessionActive_ = true;
                    engine.forEachStatsReader([](IProfilingStatsReader& reader) { reader.beginSession(); });
                }
                break;
            case RecordingBufferKind::EndStats:
                if (statsSessionActive_) {
                    statsSessionActive_ = false;
                    engine.forEachStatsReader([](IProfilingStatsReader& reader) { reader.endSession(); });
                }
                break;
            case RecordingBufferKind::AddReader: addReader(engine, buffer); break;
            case RecordingBufferKind::RemoveReader: removeReader(engine, buffer); break;
            // Any Flush or Close that sync pushes goes to the back of this same queue and is
            // performed on a later turn of the loop.
            case RecordingBufferKind::Sync: engine.sync(); break;
        }
    }
}

bool ProfilingDaemon::writeData(ProfilingEngine& engine, const RecordingBuffer& buffer) {
    return engine.writeSessionChunk(buffer);
}

void ProfilingDaemon::flushFile(ProfilingEngine& engine) { engine.flushSessionFile(); }

void ProfilingDaemon::closeFile(ProfilingEngine& engine) { engine.closeSessionFile(); }

void ProfilingDaemon::addReader(ProfilingEngine& engine, const RecordingBuffer& request) {
    std::promise<bool>* promise = ProfilingControlPayload::promiseOf(request);
    IProfilingStatsReader* reader = ProfilingControlPayload::readerOf(request);
    // Passing the session flag lets a reader that joins in mid-session get its beginSession at
    // once.
    const bool added = reader && engine.attachStatsReader(reader, statsSessionActive_);
    if (promise) {
        promise->set_value(added);
        // The request owns the heap promise. It is deleted once answered; the caller's future
        // keeps the shared result alive.
        delete promise;
    }
    if (request.hasData())
        engine.addBufferToFreeList(request);
}

void ProfilingDaemon::removeReader(ProfilingEngine& engine, const RecordingBuffer& request) {
    std::promise<bool>* promise = ProfilingControlPayload::promiseOf(request);
    const char* name = ProfilingControlPayload::nameOf(request);
    const bool removed = name && engine.detachStatsReader(name, statsSessionActive_);
    if (promise) {
        promise->set_value(removed);
        delete promise;
    }
    // The name is read from the request's own block, so the block goes back only after the detach
    // has finished with it.
    if (request.hasData())
        engine.addBufferToFreeList(request);
}

}  // namespace BV

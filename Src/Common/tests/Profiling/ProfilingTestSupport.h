/*
 * Decodes profiling buffers into records and collects a daemon's traffic so tests can wait for it
 * and inspect it. CapturingDaemon turns data, flush and close callbacks into CapturedEvents, which
 * Capture stores under its mutex before waking waiters. Tests call fence() to know that earlier
 * buffers have been handled, then read realEvents() or records(), the latter passing captured
 * bytes through parseRecords. globalCapture() wires the same pair into the process-wide engine.
 */
#pragma once
// Test helpers: a record parser and a daemon that captures what it receives.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingDaemon.h"

namespace BV::Testing {

// The type decides which member holds the payload: value stays 0 for a String, and text stays
// empty for an Int64 or a Command.
struct ParsedField {
    MarkerField type = MarkerField::Int64;
    std::int64_t value = 0;  // Int64 value or Command value
    std::string text;        // String field
};

struct ParsedRecord {
    std::uint32_t fieldCount = 0;
    std::int64_t timeStamp = 0;
    std::uint32_t threadId = 0;
    std::uint32_t cpuCore = 0;
    std::size_t size = 0;
    std::vector<ParsedField> fields;

    // The index is checked first, so asking about a field the record does not have gives false
    // instead of reading past the vector.
    bool isCommand(std::size_t index, MarkerCommand command) const {
        return index < fields.size() && fields[index].type == MarkerField::Command &&
               fields[index].value == static_cast<std::int64_t>(command);
    }
};

// Parses every record of a buffer; false when the bytes are not a clean
// sequence of complete records.
inline bool parseRecords(const std::vector<std::byte>& bytes, std::vector<ParsedRecord>& out) {
    // Records parsed before a failure stay in out, so a false result can still come with some
    // records.
    std::size_t pos = 0;
    auto read = [&](void* target, std::size_t count) {
        if (pos + count > bytes.size())
            return false;
        // Values sit back to back with no alignment padding, so they are copied out with memcpy
        // rather than read through a cast pointer.
        std::memcpy(target, bytes.data() + pos, count);
        pos += count;
        return true;
    };
    while (pos < bytes.size()) {
        ParsedRecord record;
        const std::size_t start = pos;
        // The header takes 4 + 8 + 4 + 4 = 20 bytes. It is read member by member because
        // ParsedRecord has its own in-memory layout.
        if (!read(&record.fieldCount, 4) || !read(&record.timeStamp, 8) || !read(&record.threadId, 4) ||
            !read(&record.cpuCore, 4))
            return false;
        // Rejecting 0 or more than 64 fields stops a misread header from driving the loop below
        // with a garbage count.
        if (record.fieldCount == 0 || record.fieldCount > 64)
            return false;
        for (std::uint32_t i = 0; i < record.fieldCount; ++i) {
            std::uint32_t type = 0;
            if (!read(&type, 4))
                return false;
            ParsedField field;
            field.type = static_cast<MarkerField>(type);
            if (type == static_cast<std::uint32_t>(MarkerField::Int64)) {
                if (!read(&field.value, 8))
                    return false;
            } else if (type == static_cast<std::uint32_t>(MarkerField::Command)) {
                // A command is 4 bytes in the buffer but value is 8 bytes wide, so it goes through
                // a 32-bit local and is widened by the assignment.
                std::uint32_t command = 0;
                if (!read(&command, 4))
                    return false;
                field.value = command;
            } else if (type == static_cast<std::uint32_t>(MarkerField::String)) {
                // The search is limited to the remaining bytes, so a string without its terminator
                // fails the parse instead of running past the buffer.
                const void* end = std::memchr(bytes.data() + pos, 0, bytes.size() - pos);
                if (!end)
                    return false;
                const std::size_t length = static_cast<const std::byte*>(end) - (bytes.data() + pos);
                field.text.assign(reinterpret_cast<const char*>(bytes.data() + pos), length);
                // The terminator is skipped too: "hi" advances pos by 3.
                pos += length + 1;
            } else {
                return false;
            }
            record.fields.push_back(std::move(field));
        }
        // The size covers header and fields: a record with a single Int64 field is 20 + 4 + 8 = 32
        // bytes.
        record.size = pos - start;
        out.push_back(std::move(record));
    }
    return true;
}

// What a capturing daemon saw, in order.
struct CapturedEvent {
    RecordingBufferKind kind;
    std::vector<std::byte> bytes;  // Data only
    std::uint32_t rawKind = 0;     // above 8 for a fence
};

namespace Fence {
// Fence kinds count up from here, and realEvents() drops events at or above this value.
constexpr std::uint32_t FIRST_KIND = 1000;
}

class Capture {
public:
    void add(CapturedEvent event) {
        {
            std::lock_guard guard(mutex_);
            // The lock ends with this block, before the notification, so a woken waiter does not
            // immediately block on the mutex.
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    // Waits until pred holds over the events seen so far (up to 10 s).
    bool waitFor(const std::function<bool(const std::vector<CapturedEvent>&)>& pred) {
        std::unique_lock lock(mutex_);
        // The predicate runs with mutex_ held, so it must not call back into this Capture. On
        // timeout the result is whatever the predicate says then.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return pred(events_); });
    }
    // A fence is stored with kind Data as well, so waiting for Data can be satisfied by a fence.
    bool waitForKind(RecordingBufferKind kind) {
        return waitFor([kind](const std::vector<CapturedEvent>& events) {
            for (const auto& event : events)
                if (event.kind == kind)
                    return true;
            return false;
        });
    }
    std::vector<CapturedEvent> events() {
        std::lock_guard guard(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        events_.clear();
    }
    // Queues a marker buffer behind everything queued so far and waits until
    // the daemon reaches it: then every earlier buffer has been handled.
    bool fence(ProfilingEngine& engine) {
        // The counter is shared by all Capture objects, so a fence seen earlier cannot satisfy a
        // later wait.
        static std::atomic<std::uint32_t> sequence{Fence::FIRST_KIND};
        RecordingBuffer marker = engine.getBufferFromFreeList();
        const std::uint32_t kind = sequence++;
        marker.kind = kind;
        engine.pushRecordingBuffer(marker);
        return waitFor([kind](const std::vector<CapturedEvent>& events) {
            for (const auto& event : events)
                if (event.rawKind == kind)
                    return true;
            return false;
        });
    }
    // Events other than fences.
    std::vector<CapturedEvent> realEvents() {
        std::vector<CapturedEvent> result;
        // events() returns a copy, so moving elements out of it leaves events_ intact.
        for (auto& event : events())
            if (event.rawKind < Fence::FIRST_KIND)
                result.push_back(std::move(event));
        return result;
    }
    // Every record of every captured data buffer.
    std::vector<ParsedRecord> records(bool* clean = nullptr) {
        std::vector<ParsedRecord> out;
        bool ok = true;
        // parseRecords stands before && ok so that later buffers are still parsed after one has
        // failed.
        for (const auto& event : realEvents())
            if (event.kind == RecordingBufferKind::Data)
                ok = parseRecords(event.bytes, out) && ok;
        if (clean)
            *clean = ok;
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CapturedEvent> events_;
};

class CapturingDaemon : public ProfilingDaemon {
public:
    explicit CapturingDaemon(Capture& capture) : capture_(capture) {}

protected:
    bool writeData(ProfilingEngine&, const RecordingBuffer& buffer) override {
        // The bytes are copied because the event outlives this call, while the block may be reused
        // for later records.
        capture_.add(
            {RecordingBufferKind::Data, std::vector<std::byte>(buffer.data, buffer.data + buffer.used), buffer.kind});
        return true;
    }
    void flushFile(ProfilingEngine&) override { capture_.add({RecordingBufferKind::Flush, {}}); }
    void closeFile(ProfilingEngine&) override { capture_.add({RecordingBufferKind::Close, {}}); }

private:
    // Held by reference, so the Capture must outlive the daemon.
    Capture& capture_;
};

// Captures what the global engine's daemon receives; installed once per process.
inline Capture& globalCapture() {
    static Capture* capture = [] {
        // This object is never deleted, so the daemon's reference to it stays valid until the
        // process ends.
        auto* created = new Capture();
        ProfilingEngine::getGlobal().registerDaemonFactory(
            [created] { return std::make_unique<CapturingDaemon>(*created); });
        return created;
    }();
    return *capture;
}

}  // namespace BV::Testing

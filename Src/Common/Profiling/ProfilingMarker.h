#pragma once
// Reserves one profiling record in the calling thread's buffer and writes its
// header; the writer then stores exactly the fields it reserved. The thread's
// buffer stays locked until the marker goes away, so a concurrent sweep never
// submits a record that is still being written. Reserve nothing else on the
// same thread while a marker is alive (the lock is not recursive).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Src/Common/Profiling/ProfilingRecord.h"

namespace BV {

class ProfilingContext;

class ProfilingMarker {
public:
    // timeStampNano <= 0 stamps the record with the monotonic clock now.
    ProfilingMarker(std::uint32_t fieldCount, std::size_t dataSize, std::int64_t timeStampNano = 0);
    ~ProfilingMarker();
    ProfilingMarker(const ProfilingMarker&) = delete;
    ProfilingMarker& operator=(const ProfilingMarker&) = delete;

    // Null when nothing may be recorded (no filter enabled, record too large).
    std::byte* position() const { return position_; }
    explicit operator bool() const { return position_ != nullptr; }

    void writeFieldType(MarkerField type) { writeU32(static_cast<std::uint32_t>(type)); }
    void writeFieldData(const void* data, std::size_t count) {
        std::memcpy(position_, data, count);
        position_ += count;
    }

    void writeCommand(MarkerCommand command) {
        writeFieldType(MarkerField::Command);
        writeU32(static_cast<std::uint32_t>(command));
    }
    void writeInt64(std::int64_t value) {
        writeFieldType(MarkerField::Int64);
        writeFieldData(&value, sizeof(value));
    }
    // Copies length bytes and the zero that follows them in text.
    void writeString(const char* text, std::size_t length) {
        writeFieldType(MarkerField::String);
        writeFieldData(text, length);
        *position_++ = std::byte{0};
    }

private:
    void writeU32(std::uint32_t value) { writeFieldData(&value, sizeof(value)); }

    std::byte* position_ = nullptr;
    ProfilingContext* lockedContext_ = nullptr;
};

}  // namespace BV

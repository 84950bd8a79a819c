#pragma once
// The binary profiling record (content of ".plog" session files and input of
// every stats reader) and the recording buffers that carry records.
//
// Record layout, little-endian, no padding:
//   u32 field count N | i64 time stamp ns | u32 thread id | u32 CPU core
//   then N fields: u32 field type, followed by that type's data.

#include <cstddef>
#include <cstdint>

namespace BV {

enum class MarkerField : std::uint32_t {
    Int64 = 3,    // 8 bytes, signed
    Command = 4,  // 4 bytes, a MarkerCommand
    String = 5,   // the bytes and one terminating zero
};

enum class MarkerCommand : std::uint32_t {
    Begin = 1,
    End = 2,
    ThreadName = 3,
    AsyncId = 4,
    SessionId = 5,
    StatsId = 6,
    StatsFinalizeRequest = 7,
    StatsFinalize = 8,
};

namespace ProfilingRecordLayout {
constexpr std::uint32_t HEADER_SIZE = 20;
constexpr std::uint32_t FIELD_TYPE_SIZE = 4;
constexpr std::uint32_t INT64_SIZE = 8;
constexpr std::uint32_t COMMAND_SIZE = 4;
}  // namespace ProfilingRecordLayout

enum class RecordingBufferKind : std::uint32_t {
    Data = 0,
    Stop = 1,
    Flush = 2,
    Close = 3,
    BeginStats = 4,
    EndStats = 5,
    AddReader = 6,
    RemoveReader = 7,
    Sync = 8,
};

namespace RecordingBufferLimits {
constexpr std::uint32_t CAPACITY = 262144;  // 256 KiB per block
}  // namespace RecordingBufferLimits

// A plain value: ownership of the block travels with the value.
struct RecordingBuffer {
    std::byte* data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t used = 0;
    std::uint32_t kind = static_cast<std::uint32_t>(RecordingBufferKind::Data);

    bool hasData() const { return data != nullptr; }
    // Kinds above the last control request are treated as data.
    RecordingBufferKind kindOrData() const {
        return kind > static_cast<std::uint32_t>(RecordingBufferKind::Sync) ? RecordingBufferKind::Data
                                                                            : static_cast<RecordingBufferKind>(kind);
    }
    static RecordingBuffer control(RecordingBufferKind kind) {
        RecordingBuffer buffer;
        buffer.kind = static_cast<std::uint32_t>(kind);
        return buffer;
    }
};

}  // namespace BV

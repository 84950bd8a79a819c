#pragma once
// Payloads of the AddReader and RemoveReader control buffers: the request
// travels in a free-list block to the daemon thread, which answers the promise.

#include <cstring>
#include <future>
#include <string_view>

#include "Src/Common/Profiling/IProfilingStatsReader.h"
#include "Src/Common/Profiling/ProfilingRecord.h"

namespace BV::ProfilingControlPayload {

constexpr std::uint32_t POINTER_SIZE = sizeof(void*);

// AddReader: promise pointer, reader pointer.
inline void encodeAddReader(RecordingBuffer& block, std::promise<bool>* promise, IProfilingStatsReader* reader) {
    std::memcpy(block.data, &promise, POINTER_SIZE);
    std::memcpy(block.data + POINTER_SIZE, &reader, POINTER_SIZE);
    block.used = 2 * POINTER_SIZE;
    block.kind = static_cast<std::uint32_t>(RecordingBufferKind::AddReader);
}

// RemoveReader: promise pointer, the name and its zero. The caller checks that it fits.
inline void encodeRemoveReader(RecordingBuffer& block, std::promise<bool>* promise, std::string_view name) {
    std::memcpy(block.data, &promise, POINTER_SIZE);
    std::memcpy(block.data + POINTER_SIZE, name.data(), name.size());
    block.data[POINTER_SIZE + name.size()] = std::byte{0};
    block.used = static_cast<std::uint32_t>(POINTER_SIZE + name.size() + 1);
    block.kind = static_cast<std::uint32_t>(RecordingBufferKind::RemoveReader);
}

inline bool fitsRemoveReader(std::size_t nameLength) {
    return nameLength < RecordingBufferLimits::CAPACITY - POINTER_SIZE;
}

inline std::promise<bool>* promiseOf(const RecordingBuffer& block) {
    std::promise<bool>* promise = nullptr;
    if (block.data && block.used >= POINTER_SIZE)
        std::memcpy(&promise, block.data, POINTER_SIZE);
    return promise;
}

inline IProfilingStatsReader* readerOf(const RecordingBuffer& block) {
    IProfilingStatsReader* reader = nullptr;
    if (block.data && block.used >= 2 * POINTER_SIZE)
        std::memcpy(&reader, block.data + POINTER_SIZE, POINTER_SIZE);
    return reader;
}

inline const char* nameOf(const RecordingBuffer& block) {
    return block.data && block.used > POINTER_SIZE ? reinterpret_cast<const char*>(block.data + POINTER_SIZE) : nullptr;
}

}  // namespace BV::ProfilingControlPayload

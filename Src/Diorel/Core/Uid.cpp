#include "Src/Diorel/Core/Uid.h"

#include <atomic>
#include <charconv>
#include <chrono>

#include "Src/Common/ExceptionBase.h"

namespace BV {

namespace {
std::atomic<int32_t> uidCounter{0};

// Parses "-?[0-9]+" from text[pos...]; the magnitude wraps modulo 2^64 like the stored format's writer.
bool parseNumber(std::string_view text, std::size_t& pos, int64_t& out) {
    bool negative = false;
    if (pos < text.size() && text[pos] == '-') {
        negative = true;
        ++pos;
    }
    uint64_t value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10u + static_cast<uint64_t>(text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0)
        return false;
    out = static_cast<int64_t>(negative ? (0u - value) : value);
    return true;
}
}  // namespace

uid::uid() {
    // The Linux system clock counts nanoseconds: convert explicitly to the stored microseconds.
    creationTime_ =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The 32-bit counter wraps like the atomic itself; adding 1 in unsigned keeps that defined.
    const auto previous = static_cast<uint32_t>(uidCounter.fetch_add(1, std::memory_order_relaxed));
    serial_ = static_cast<int64_t>(static_cast<int32_t>(previous + 1u));
}

std::string uid::toString() const {
    char buffer[48];
    auto first = std::to_chars(buffer, buffer + 20, creationTime_).ptr;
    *first++ = ':';
    auto end = std::to_chars(first, buffer + sizeof(buffer), serial_).ptr;
    return std::string(buffer, end);
}

uid uid::fromString(std::string_view text) {
    static const char* const MESSAGE = "invalid argument: str";
    if (text.size() < 3)
        throw Exception(MESSAGE);
    std::size_t pos = 0;
    int64_t first = 0;
    int64_t second = 0;
    if (!parseNumber(text, pos, first))
        throw Exception(MESSAGE);
    if (pos >= text.size() || text[pos] != ':' || pos + 1 >= text.size())
        throw Exception(MESSAGE);
    ++pos;
    if (!parseNumber(text, pos, second) || pos != text.size())
        throw Exception(MESSAGE);
    return uid(first, second);
}

}  // namespace BV

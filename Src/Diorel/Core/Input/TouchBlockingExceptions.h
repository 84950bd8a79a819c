#pragma once
// The touch component's names of the touch kinds a blocking rectangle lets through. The
// scene's touch input takes its names from the same table, so both always agree.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Src/Common/ExceptionBase.h"

namespace BV::Diorel::Input {

struct TouchBlockingExceptionName {
    std::string_view name;
    uint32_t bit;
};

inline constexpr std::array<TouchBlockingExceptionName, 9> TOUCH_BLOCKING_EXCEPTIONS{{{"TouchTypeNone", 0},
                                                                                      {"TouchTypeTouch", 1},
                                                                                      {"TouchTypeTap", 2},
                                                                                      {"TouchTypeDoubleTap", 4},
                                                                                      {"TouchTypeScale", 8},
                                                                                      {"TouchTypePan", 16},
                                                                                      {"TouchTypeSwipe", 32},
                                                                                      {"TouchTypeRotate", 64},
                                                                                      {"TouchTypeLongPress", 128}}};

// The named kind's bit, or none for a name outside the table.
constexpr std::optional<uint32_t> findTouchBlockingException(std::string_view name) {
    for (const auto& entry : TOUCH_BLOCKING_EXCEPTIONS)
        if (entry.name == name)
            return entry.bit;
    return std::nullopt;
}

// The named kind's bit; "Unknown touch blocking exception: <name>" for a name outside the table.
inline uint32_t touchBlockingExceptionBit(const std::string& name) {
    if (const auto bit = findTouchBlockingException(name))
        return *bit;
    throw Exception("Unknown touch blocking exception: " + name);
}

}  // namespace BV::Diorel::Input

#pragma once
// The tracker's log lines name their source as the path from "src/OE/" on,
// without extension ("src/OE/ObjectTracker2D/TrackLogic/TrackLogic3d"),
// whatever folder the build compiled it from.

#include <string>
#include <string_view>

#include "src/OE/Debug/LogDebugProfile.h"

namespace OE::ObjectTracker2D {

// "…/src/OE/A/B.cpp" gives "src/OE/A/B"; a path without "src/OE/" keeps its
// folders and loses only the extension.
std::string SourceName(std::string_view file);

}  // namespace OE::ObjectTracker2D

// OE_LOG with the source name above, worked out once per call site.
#define OT2D_LOG(level, ...) OT2D_LOG_AT(__LINE__, level, __VA_ARGS__)

// The same with a fixed line number, for lines whose readers know them by
// source and line: moving the code must not change what they look for.
#define OT2D_LOG_AT(line, level, ...)                                                                            \
    do {                                                                                                         \
        if (::OE::Logger::isLevelEnabled(level)) {                                                               \
            static const std::string ot2dSource = ::OE::ObjectTracker2D::SourceName(__FILE__);                   \
            ::OE::Logger::log((level), ot2dSource.c_str(), __func__, (line), ::OE::formatToString(__VA_ARGS__)); \
        }                                                                                                        \
    } while (0)

#pragma once
// Visibility levels of script members and scene types. A lower level is more
// privileged: a member of level V exists for a lens whose level is at most V.
#include <cstdint>

namespace BV::Diorel::Infrastructure {

using Visibility = std::int32_t;

namespace VisibilityLevel {
constexpr Visibility DEVELOPMENT = 0;
constexpr Visibility INTERNAL = 25;
constexpr Visibility RESTRICTED = 50;
constexpr Visibility PUBLIC = 100;
// Where nothing has set a lens's level, it gets the least privileged one.
constexpr Visibility DEFAULT = PUBLIC;
}  // namespace VisibilityLevel

// Tag carried next to a registration's visibility; admission ignores it.
enum class ApiModifier : std::int32_t { None = 0, Deprecated = 1, Experimental = 2 };

}  // namespace BV::Diorel::Infrastructure

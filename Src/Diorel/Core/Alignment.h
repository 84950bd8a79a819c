#pragma once
// Horizontal and vertical placement inside a rectangle, with their scene-file names and
// script enumerations.

#include <cstdint>
#include <map>
#include <string_view>

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Alignment {

enum class Horizontal : uint8_t { Left = 0, Center = 1, Right = 2 };
enum class Vertical : uint8_t { Bottom = 0, Center = 1, Top = 2 };

// The names scene files and scripts use; the tables below are built from them.
inline constexpr std::string_view VerticalAlignmentBottom = "Bottom";
inline constexpr std::string_view VerticalAlignmentCenter = "Center";
inline constexpr std::string_view VerticalAlignmentTop = "Top";
inline constexpr std::string_view HorizontalAlignmentLeft = "Left";
inline constexpr std::string_view HorizontalAlignmentCenter = "Center";
inline constexpr std::string_view HorizontalAlignmentRight = "Right";

const std::map<std::string_view, int32_t>& stringToHorizontalAlignment();
const std::map<std::string_view, int32_t>& stringToVerticalAlignment();

// "VerticalAlignment" and "HorizontalAlignment".
void bindScript(Scripting::Binder& binder);

}  // namespace BV::Diorel::Alignment

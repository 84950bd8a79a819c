#pragma once
// Horizontal and vertical placement inside a rectangle, with their scene-file names and
// script enumerations.

#include <cstdint>
#include <map>
#include <string>

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel {

class Alignment {
public:
    enum class Horizontal : uint8_t { Left = 0, Center = 1, Right = 2 };
    enum class Vertical : uint8_t { Bottom = 0, Center = 1, Top = 2 };

    // The names scene files and scripts use; the tables below are built from them.
    static const std::string VerticalAlignmentBottom;
    static const std::string VerticalAlignmentCenter;
    static const std::string VerticalAlignmentTop;
    static const std::string HorizontalAlignmentLeft;
    static const std::string HorizontalAlignmentCenter;
    static const std::string HorizontalAlignmentRight;

    static const std::map<std::string, Horizontal> stringToHorizontalAlignment;
    static const std::map<std::string, Vertical> stringToVerticalAlignment;

    // "VerticalAlignment" and "HorizontalAlignment".
    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel

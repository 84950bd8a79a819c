#include "Src/Diorel/Core/Alignment.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Alignment {

const std::map<std::string_view, int32_t>& stringToHorizontalAlignment() {
    static const std::map<std::string_view, int32_t> NAMES{{"Left", 0}, {"Center", 1}, {"Right", 2}};
    return NAMES;
}

const std::map<std::string_view, int32_t>& stringToVerticalAlignment() {
    static const std::map<std::string_view, int32_t> NAMES{{"Bottom", 0}, {"Center", 1}, {"Top", 2}};
    return NAMES;
}

void bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginScope("VerticalAlignment", PUBLIC);
    binder.addEnumValue("Bottom", 0, PUBLIC);
    binder.addEnumValue("Center", 1, PUBLIC);
    binder.addEnumValue("Top", 2, PUBLIC);
    binder.endScope();
    binder.beginScope("HorizontalAlignment", PUBLIC);
    binder.addEnumValue("Left", 0, PUBLIC);
    binder.addEnumValue("Center", 1, PUBLIC);
    binder.addEnumValue("Right", 2, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Alignment

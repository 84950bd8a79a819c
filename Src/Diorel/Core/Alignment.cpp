#include "Src/Diorel/Core/Alignment.h"

#include <string>

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Alignment {

const std::map<std::string_view, int32_t>& stringToHorizontalAlignment() {
    static const std::map<std::string_view, int32_t> NAMES{
        {HorizontalAlignmentLeft, 0}, {HorizontalAlignmentCenter, 1}, {HorizontalAlignmentRight, 2}};
    return NAMES;
}

const std::map<std::string_view, int32_t>& stringToVerticalAlignment() {
    static const std::map<std::string_view, int32_t> NAMES{
        {VerticalAlignmentBottom, 0}, {VerticalAlignmentCenter, 1}, {VerticalAlignmentTop, 2}};
    return NAMES;
}

void bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginScope("VerticalAlignment", PUBLIC);
    binder.addEnumValue(std::string(VerticalAlignmentBottom), 0, PUBLIC);
    binder.addEnumValue(std::string(VerticalAlignmentCenter), 1, PUBLIC);
    binder.addEnumValue(std::string(VerticalAlignmentTop), 2, PUBLIC);
    binder.endScope();
    binder.beginScope("HorizontalAlignment", PUBLIC);
    binder.addEnumValue(std::string(HorizontalAlignmentLeft), 0, PUBLIC);
    binder.addEnumValue(std::string(HorizontalAlignmentCenter), 1, PUBLIC);
    binder.addEnumValue(std::string(HorizontalAlignmentRight), 2, PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Alignment

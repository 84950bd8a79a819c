/*
 * Defines the text names for horizontal and vertical placement, the maps that turn a name back
 * into its enum value, and the matching script enumerations. The same string constants feed the
 * maps and bindScript(), so a name changed here changes in both places.
 */
#include "Src/Diorel/Core/Alignment.h"

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel {

// The names come first: the tables are initialised from them, in this order.
const std::string Alignment::VerticalAlignmentBottom = "Bottom";
const std::string Alignment::VerticalAlignmentCenter = "Center";
const std::string Alignment::VerticalAlignmentTop = "Top";
const std::string Alignment::HorizontalAlignmentLeft = "Left";
const std::string Alignment::HorizontalAlignmentCenter = "Center";
const std::string Alignment::HorizontalAlignmentRight = "Right";

// Matching is on the exact text: "Left" finds Horizontal::Left, while "left" has no entry. A name
// that is to be found here must also have its line in this table.
const std::map<std::string, Alignment::Horizontal> Alignment::stringToHorizontalAlignment{
    {HorizontalAlignmentLeft, Horizontal::Left},
    {HorizontalAlignmentCenter, Horizontal::Center},
    {HorizontalAlignmentRight, Horizontal::Right}};

const std::map<std::string, Alignment::Vertical> Alignment::stringToVerticalAlignment{
    {VerticalAlignmentBottom, Vertical::Bottom},
    {VerticalAlignmentCenter, Vertical::Center},
    {VerticalAlignmentTop, Vertical::Top}};

void Alignment::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    // "Center" is added to both enumerations with the value 1, so the first scope is closed before
    // the second opens to keep the two apart.
    binder.beginScope("VerticalAlignment", PUBLIC);
    binder.addEnumValue(VerticalAlignmentBottom, static_cast<int>(Vertical::Bottom), PUBLIC);
    binder.addEnumValue(VerticalAlignmentCenter, static_cast<int>(Vertical::Center), PUBLIC);
    binder.addEnumValue(VerticalAlignmentTop, static_cast<int>(Vertical::Top), PUBLIC);
    binder.endScope();
    binder.beginScope("HorizontalAlignment", PUBLIC);
    binder.addEnumValue(HorizontalAlignmentLeft, static_cast<int>(Horizontal::Left), PUBLIC);
    binder.addEnumValue(HorizontalAlignmentCenter, static_cast<int>(Horizontal::Center), PUBLIC);
    binder.addEnumValue(HorizontalAlignmentRight, static_cast<int>(Horizontal::Right), PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel

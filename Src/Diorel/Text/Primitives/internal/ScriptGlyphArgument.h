#pragma once
// Glyph arguments of script functions: a glyph of the class is taken, any other value
// arrives as no glyph, so the callee's own null handling answers instead of the binder's
// type errors (the shared ScriptObjectOrNull reader).

#include "Src/Diorel/Scripting/ScriptObjectOrNull.h"

namespace BV::Diorel::Primitives {
class Glyph;
class OutlineGlyph;

template <typename T>
using ScriptGlyphArgument = Scripting::ScriptObjectOrNull<T>;
}  // namespace BV::Diorel::Primitives

namespace dukglue::detail {
template <>
struct ArgReader<BV::Diorel::Scripting::ScriptObjectOrNull<BV::Diorel::Primitives::Glyph>, void>
    : ScriptObjectOrNullReader<BV::Diorel::Primitives::Glyph> {};
template <>
struct ArgReader<BV::Diorel::Scripting::ScriptObjectOrNull<BV::Diorel::Primitives::OutlineGlyph>, void>
    : ScriptObjectOrNullReader<BV::Diorel::Primitives::OutlineGlyph> {};
}  // namespace dukglue::detail

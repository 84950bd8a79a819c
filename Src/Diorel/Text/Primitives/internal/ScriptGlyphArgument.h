#pragma once
// A glyph argument of a script function: a glyph of class T is taken, any other value
// (undefined, a number, an object of another class) arrives as no glyph, so the callee's
// own null handling answers instead of the binder's type errors. A glyph whose native
// object is gone is still refused by the shared-object reader.

#include <memory>

#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace BV::Diorel::Primitives {
class Glyph;
class OutlineGlyph;

template <typename T>
struct ScriptGlyphArgument {
    std::shared_ptr<T> glyph;
};
}  // namespace BV::Diorel::Primitives

namespace dukglue::detail {
template <typename T>
struct ScriptGlyphArgumentReader {
    static BV::Diorel::Primitives::ScriptGlyphArgument<T> read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!types::is_type_impl(ctx, index, typeid(T)))
            return {};
        return {ArgReader<std::shared_ptr<T>>::read(ctx, index, argIndex)};
    }
};
template <>
struct ArgReader<BV::Diorel::Primitives::ScriptGlyphArgument<BV::Diorel::Primitives::Glyph>, void>
    : ScriptGlyphArgumentReader<BV::Diorel::Primitives::Glyph> {};
template <>
struct ArgReader<BV::Diorel::Primitives::ScriptGlyphArgument<BV::Diorel::Primitives::OutlineGlyph>, void>
    : ScriptGlyphArgumentReader<BV::Diorel::Primitives::OutlineGlyph> {};
}  // namespace dukglue::detail

// Scripts shape text themselves: "glyphLoader.getGlyphsAndPositions(text, fonts)" gives glyph
// objects with their placements, string indices and caret positions.

#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"
#include "Src/Diorel/Text/Primitives/Font.h"
#include "Src/Diorel/Text/Primitives/Glyph.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/ProtoManager.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace BV::Diorel::Infrastructure {
namespace {
// The fonts argument: font objects are taken, anything else stands for no font.
struct ScriptFontList {
    // Holds one entry per array element, in script order, with a null pointer where the element
    // was no font, so the list keeps the length of the script's array.
    std::vector<std::shared_ptr<Primitives::Font>> fonts;
};
}  // namespace
}  // namespace BV::Diorel::Infrastructure

namespace dukglue::detail {
// Lets a bound method take a ScriptFontList parameter: dukglue picks this reader by the
// parameter's type and calls read for that argument.
template <>
struct ArgReader<BV::Diorel::Infrastructure::ScriptFontList, void> {
    static BV::Diorel::Infrastructure::ScriptFontList read(duk_context* ctx, duk_idx_t index, int argIndex) {
        if (!duk_is_array(ctx, index))
            throwArgumentError("Argument %d: Value is not an array", argIndex);
        // The loop pushes values, which would shift what a negative index refers to, so the
        // array's index is made absolute first.
        const duk_idx_t array = duk_normalize_index(ctx, index);
        const auto length = BV::Duk::getLengthProtected(ctx, array);
        BV::Diorel::Infrastructure::ScriptFontList list;
        // Every pass leaves the value stack as it found it: the element is pushed, looked at
        // through index -1 and popped. The length was read once, so elements appended meanwhile
        // are not visited.
        for (duk_size_t i = 0; i < length; ++i) {
            BV::Duk::getIndexProtected(ctx, array, static_cast<duk_uarridx_t>(i));
            bool isFont = false;
            if (duk_is_object(ctx, -1)) {
                // Native objects carry their type record in a hidden property. The property value
                // is now on top of the element and has to be popped before the element is read at
                // -1 again.
                duk_get_prop_literal(ctx, -1, HiddenName::TYPE_INFO);
                const auto* info =
                    duk_is_pointer(ctx, -1) ? static_cast<const TypeInfo*>(duk_get_pointer(ctx, -1)) : nullptr;
                // A plain script object has no such pointer, so info is null and the element
                // counts as no font. Classes derived from Font are accepted.
                isFont = info && info->isOrDerivesFrom(typeid(BV::Diorel::Primitives::Font));
                duk_pop(ctx);
            }
            // The typed reader may throw; the element is popped before the exception goes on, so
            // the stack stays balanced. A script array [font, 5] gives {font, null}.
            try {
                list.fonts.push_back(
                    isFont ? ArgReader<std::shared_ptr<BV::Diorel::Primitives::Font>>::read(ctx, -1, argIndex)
                           : nullptr);
            } catch (...) {
                duk_pop(ctx);
                throw;
            }
            duk_pop(ctx);
        }
        return list;
    }
};
}  // namespace dukglue::detail

namespace BV::Diorel::Infrastructure {

void GlyphLoader::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    binder.beginClass<GlyphPosition>("GlyphPosition", INTERNAL);
    binder.addExternalMethod(
        "getOffset", [](GlyphPosition& p) { return p.offset; }, INTERNAL);
    binder.addExternalMethod(
        "getAdvance", [](GlyphPosition& p) { return p.advance; }, INTERNAL);
    binder.endClass();

    binder.beginClass<GlyphsAndPositions>("GlyphsAndPositions", INTERNAL);
    binder.addExternalMethod(
        "getGlyphs",
        [](GlyphsAndPositions& r) {
            // One entry per placed glyph, not per distinct glyph: glyphData holds each id once, so
            // if both letters of "aa" shape to the same id, the same object appears twice. An id
            // without data gives null, which keeps the list in step with getPositions and
            // getStringIndices.
            std::vector<std::shared_ptr<Primitives::Glyph>> glyphs;
            glyphs.reserve(r.glyphs.size());
            for (const GlyphId& id : r.glyphs) {
                const auto found = r.glyphData.find(id);
                glyphs.push_back(found == r.glyphData.end() ? nullptr : found->second);
            }
            return glyphs;
        },
        INTERNAL);
    binder.addExternalMethod(
        "getPositions", [](GlyphsAndPositions& r) { return r.positions; }, INTERNAL);
    binder.addExternalMethod(
        "getStringIndices", [](GlyphsAndPositions& r) { return r.stringIndices; }, INTERNAL);
    binder.addExternalMethod(
        "getCaretSubpositions", [](GlyphsAndPositions& r) { return r.caretSubpositions; }, INTERNAL);
    binder.endClass();

    binder.beginClass<GlyphLoader, ScriptObject>("GlyphLoader", INTERNAL);
    binder.addExternalMethod(
        "getGlyphsAndPositions",
        [](GlyphLoader& loader, std::string text, ScriptFontList fonts) {
            return loader.loadGlyphsAndPositions(text, fonts.fonts);
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure

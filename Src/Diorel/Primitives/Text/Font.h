#pragma once
// A lens's font asset. The glyph loader owns its FreeType face; glyphs keep the font that
// produced them alive. Loading, metrics and shaping come with the glyph loader.

#include <string>

#include "Src/Diorel/Primitives/Asset.h"

namespace BV::Diorel::Primitives {

class Font : public Asset {
public:
    static constexpr const char* TYPE_NAME = "Asset.Font";
    using Asset::Asset;

    std::string getTypeName() const override { return TYPE_NAME; }
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || Asset::isOfType(name); }
};

}  // namespace BV::Diorel::Primitives

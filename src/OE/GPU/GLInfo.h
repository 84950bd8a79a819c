#pragma once
// Capability questions of the vision code's GPU helpers. The version and the
// three extensions the texture table relies on are fixed answers; other
// extensions are looked up in the current context's extension string.

#include <string>

namespace OE::GPU {

class GLInfo {
public:
    static int GetVersion() { return 2; }
    // Plain substring search (a prefix of a longer name is found too).
    static bool HasExtension(const std::string& name);
    static bool HasExtension_GL_OES_texture_float() { return true; }
    static bool HasExtension_GL_EXT_color_buffer_half_float() { return true; }
    static bool HasExtension_GL_EXT_texture_rg() { return true; }
};

}  // namespace OE::GPU

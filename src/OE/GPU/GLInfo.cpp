/*
 * Searches OpenGL's extension string for a name; an empty name counts as present even when that
 * string is null.
 */
#include "src/OE/GPU/GLInfo.h"

#include <epoxy/gl.h>

#include <cstring>

namespace OE::GPU {

bool GLInfo::HasExtension(const std::string& name) {
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (name.empty())
        return true;
    return extensions != nullptr && std::strstr(extensions, name.c_str()) != nullptr;
}

}  // namespace OE::GPU

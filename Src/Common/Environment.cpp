#include "Src/Common/Environment.h"

#include "Src/OpenGL/OpenGLCaps.h"

namespace BV {

std::int32_t Environment::gpuModel() {
    static const std::int32_t model = static_cast<std::int32_t>(OpenGL::caps()->gpuModel);
    return model;
}

std::int32_t Environment::rendererType() {
    static const std::int32_t type = static_cast<std::int32_t>(OpenGL::getRendererType());
    return type;
}

std::string_view Environment::rendererName() {
    const char* renderer = OpenGL::caps()->renderer;
    return renderer ? std::string_view(renderer) : std::string_view();
}

}  // namespace BV

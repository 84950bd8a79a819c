#pragma once
// Reads the info log of a shader or a program object (compile and link
// messages), shared by the program cache and the engine's small shaders.

#include <cstdint>
#include <optional>
#include <string>

namespace BV::OpenGL {

// The log without its terminating zero (empty when there is none); nullopt
// when the name is neither a shader nor a program.
std::optional<std::string> readInfoLog(std::uint32_t object);

}  // namespace BV::OpenGL

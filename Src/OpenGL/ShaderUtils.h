#pragma once
// Shader source text before it reaches a compiler: reading shader files, expanding their
// "#include" lines (angle-bracket includes from the render back end's shader folders,
// quoted ones from the file system), listing what a shader includes, and expanding the
// multi-line "#macro" blocks of shader text.

#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/Base/Callable.h"

namespace BV::IO {
class File;
}

namespace BV::ShaderUtils {

// The whole text; throws for a file that is not open.
std::string readShaderFile(const IO::File& file);
// Calls `callback` once per quoted include, recursively, with its path relative to the top
// file's folder ("~" names resolve against the top folder through `home`). An include
// cycle is refused. Each nested file gets its own copy of the callback.
void parseShaderIncludes(const IO::File& file, Common::Callable<void(const std::string&)> callback,
                         const std::string& home);
// The file's text with its quoted includes (and the special system includes) expanded;
// "VL_SKIP_DUPLICATE_INCLUDES" in the text expands each file once. An include cycle is
// refused.
std::string assembleUserIncludes(const IO::File& file);
// The text with its angle-bracket includes expanded from the shader folders; each system
// include is read once per process. The two assemblies share that process-wide cache
// without a lock: calls must not overlap (the Metal shader library, their one caller, runs on
// the processing thread).
std::string assembleSystemIncludes(const std::string& text);
[[noreturn]] void debugLogShaderSource(std::string_view, const std::string&, const char*);

// Where system includes are looked up, in order: the current render back end's shader
// folders (relative to the core resources), installed by the scene framework.
using ShaderFolderSource = std::vector<std::string> (*)();
// Returns the source it replaces.
ShaderFolderSource setShaderFolderSource(ShaderFolderSource source);
// The folders the installed source gives now; none while no source is installed.
std::vector<std::string> shaderFolders();

// The render back end ends the defines it injects into every shader with one of its shader
// constants, whose name it installs at start-up; the GLSL preprocessor puts the required
// include after that line. The line ("#define ", the name, a line feed) is built once per
// process, from the first name installed; it is empty while none is.
void setLastInjectedDefineName(std::string_view name);
std::string_view lastInjectedDefineLine();

// Expands "#macro NAME(params) ... #endmacro" blocks: later uses NAME(args) become the body
// with the parameters replaced ("##" joins), expanded again. Throws BV::Exception on a
// malformed definition or use, and on a macro that uses itself.
std::string customPreprocessor(const std::string& text);

}  // namespace BV::ShaderUtils

// Shader text from lenses through the GLSL preprocessor and its expression
// evaluator: any input ends in output or a BV::Exception, never a crash or hang.

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/OpenGL/internal/GLSLPreprocessor.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static BV::GLSLPreprocessor* preprocessor = [] {
        BVSetLogLevel(0);
        BV::GLShaderProfile profile;
        auto* made = new BV::GLSLPreprocessor(profile);
        // In-memory shader folders, with a file that includes itself and a pair that include each other.
        static const std::map<std::string, std::string> files = {
            {"/diorel/required.glsl", "#define highp\n"},
            {"/diorel/self.glsl", "#include <self.glsl>\n"},
            {"/diorel/a.glsl", "#if A\n#include <b.glsl>\n#endif\n"},
            {"/diorel/b.glsl", "#pragma once\n#include <a.glsl>\n"},
        };
        made->setIncludeReader([](const std::string& path) -> std::optional<std::string> {
            auto found = files.find(path);
            if (found == files.end())
                return std::nullopt;
            return found->second;
        });
        return made;
    }();
    const std::string source(reinterpret_cast<const char*>(data), size);
    try {
        preprocessor->preprocessShader(source, {{"VERTEX_SHADER", 1}}, false);
    } catch (const BV::Exception&) {
    } catch (const std::invalid_argument&) {  // a #version without a number
    }
    return 0;
}

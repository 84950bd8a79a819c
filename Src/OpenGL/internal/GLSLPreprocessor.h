#pragma once
// Turns the text of a shader program into the text of one stage: decides
// #if/#ifdef/#ifndef/#elif/#else/#endif against a macro table, expands
// "#include <file>" with engine shader files (honouring #pragma once), drops
// blank lines, indentation and whole-line comments, joins backslash lines and
// adds "required.glsl" below GLSL 300. It does not expand macros: #define and
// #undef lines stay for the GL compiler.

#include "Src/OpenGL/internal/ExpressionEvaluator.h"
#include "Src/OpenGL/GLShaderProfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace BV {

class GLSLPreprocessor {
public:
    using Defines = std::unordered_map<std::string_view, std::int64_t>;

    explicit GLSLPreprocessor(const GLShaderProfile& profile);
    virtual ~GLSLPreprocessor();

    // The whole-shader pass. The result stays valid until the next call.
    const std::string& preprocessShader(const std::string& source, const Defines& defines, bool skipRequiredInclude);
    // Appends the preprocessed text of one file; fileName is its include name
    // (empty for the shader source itself).
    void preprocessShader(const std::string& source, const std::string& fileName);
    // The whole text of an include file, read once per preprocessor from the
    // first of the current render back end's shader folders that holds it.
    const std::string& getIncludeSource(const std::string& name);

    // Reads an engine shader file (a path under the core resources folder);
    // nothing when it cannot be opened.
    using IncludeReader = std::function<std::optional<std::string>(const std::string& resourcePath)>;
    void setIncludeReader(IncludeReader reader) { includeReader_ = std::move(reader); }
    static std::optional<std::string> readCoreResource(const std::string& resourcePath);

private:
    struct State;
    std::unique_ptr<State> state_;
    Defines predefined_;
    IncludeReader includeReader_ = &GLSLPreprocessor::readCoreResource;
};

}  // namespace BV

#pragma once
// Turns one GLSL source (both stages in one text) and a permutation key into
// the exact text the program cache compiles: the version line for the
// device's profile, a block of defines describing the key and the device,
// the stereo and ES 3.00 rewrites, and the standard vertex main wrapper.
// The same key and device always give the same text.

#include "Src/Common/IO/FileOptions.h"
#include "Src/Common/PooledString.h"
#include "Src/OpenGL/GLShaderProfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace BV::Diorel::Resources {
struct ShaderAcquireArgs;
}

namespace BV::Diorel::Rendering {

enum class GLShaderVersion : std::uint8_t {
    Version100 = 0,
    Version120 = 1,
    Version300es = 2,
    Version100ConvertTo300es = 3,
    Unspecified = 4,
};

// A source text either shared with the shader library and the program cache
// (never modified) or owned (rewritten in place).
class StrongSourceContainer {
public:
    enum Kind : std::int32_t { Shared = 0, Owned = 1 };

    explicit StrongSourceContainer(std::shared_ptr<const std::string> source) : shared_(std::move(source)) {}
    explicit StrongSourceContainer(std::string source) : kind_(Owned), owned_(std::move(source)) {}

    Kind type() const { return kind_; }
    std::string_view source() const { return kind_ == Shared ? std::string_view(*shared_) : std::string_view(owned_); }
    std::string& ownedText() { return owned_; }

private:
    Kind kind_ = Shared;
    std::shared_ptr<const std::string> shared_;
    std::string owned_;
};

class GLShaderSourceBuilder {
public:
    using DefineSet = PooledStringSet;

    GLShaderSourceBuilder(const GLShaderProfile& profile, std::shared_ptr<const std::string> source)
        : profile_(profile), container_(std::move(source)) {}
    GLShaderSourceBuilder(const GLShaderProfile& profile, std::string source)
        : profile_(profile), container_(std::move(source)) {}

    static GLShaderVersion inferVersionFromSource(std::string_view source);
    static std::string_view removeVersionString(std::string_view source);
    // [opening brace, closing brace] of the first definition of `name` at or after `start`.
    static std::optional<std::pair<std::size_t, std::size_t>> findFunctionRange(std::string_view text,
                                                                                std::string_view name,
                                                                                std::size_t start);

    std::string generateHeader(const Resources::ShaderAcquireArgs& key) const;
    std::string process(const Resources::ShaderAcquireArgs& key, GLShaderVersion version);
    std::string process(const Resources::ShaderAcquireArgs& key);
    std::string process();
    // The shader library's entry: picks the container kind and version by the
    // source's version, the key's stereo flag and the profile.
    static std::string process(const Resources::ShaderAcquireArgs& key,
                               const std::shared_ptr<const std::string>& source);
    static std::string process(const GLShaderProfile& profile, const Resources::ShaderAcquireArgs& key,
                               const std::shared_ptr<const std::string>& source);

    // The engine's fixed sources, read from the core resources.
    static std::string createScreenTexture(const DefineSet& defines);
    static std::string createTextAssemble(const DefineSet& defines);
    static std::string createRectangleTo2D();
    // The copy of an OpenGL texture into a texture shared with Metal.
    static std::string createSharedTextureCopy();
    static std::string createCorvessa(const DefineSet& defines);
    static std::string createPembrin(const DefineSet& defines);
    static std::string createTarnwick(bool undistort, const DefineSet& defines);
    static std::string createSolvane(const DefineSet& defines);
    static std::string createNv212(int format);  // 0 NV12, 1 NV21

    static Resources::ShaderAcquireArgs makeDefaultShaderAcquireArgs(const DefineSet& defines,
                                                                     std::uint32_t skinBonesCount = 0);

    static const std::string_view VERTEX_MAIN_WRAPPER;
    static const std::string_view DEPRECATED_SHADER_GUARD;

private:
    // `path` is under the core resources folder, read as `options` say.
    static std::string buildFixed(const std::string& path, const DefineSet& defines, IO::FileOptions options);
    void rewriteForStereo(std::string& body, bool clipDistances);

    const GLShaderProfile& profile_;
    StrongSourceContainer container_;
};

}  // namespace BV::Diorel::Rendering

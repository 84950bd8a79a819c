#pragma once
// A shader provider whose source is given rather than read from a file, and flat-colour
// and screen-sampling programs for scenes drawn in tests and benchmarks.

#include "Src/Diorel/Rendering/ShaderProvider.h"

#include <memory>
#include <string>
#include <string_view>

namespace BV::Diorel::Testing {

// Positions through the model-view-projection matrix, the "baseColor" parameter as the colour.
inline constexpr const char* FLAT_COLOR_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n";

// FLAT_COLOR_SHADER whose "vl_ScreenSpace" variant (a screen-space visual's) takes the
// positions as device coordinates, as the engine's screen-space shaders do.
inline constexpr const char* SCREEN_SPACE_FLAT_COLOR_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() {\n"
    "#ifdef vl_ScreenSpace\n"
    "    gl_Position = position;\n"
    "#else\n"
    "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
    "#endif\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n";

// The screen texture at this fragment with green set (its red and blue kept): what was
// drawn into the target before shows through, resolved in the middle of the frame.
inline constexpr const char* SCREEN_SAMPLING_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D vl_ScreenTexture;\n"
    "uniform vec2 targetSize;\n"
    "void main() { vec4 s = texture2D(vl_ScreenTexture, gl_FragCoord.xy / targetSize);"
    " gl_FragColor = vec4(s.r, 1.0, s.b, 1.0); }\n"
    "#endif\n";

class InlineShaderProvider final : public Resources::ShaderProvider {
public:
    InlineShaderProvider(Scene* scene, std::string text)
        : ShaderProvider(scene), source(std::make_shared<const std::string>(std::move(text))) {}
    std::shared_ptr<const std::string> getShaderSource() override { return source; }
    std::string_view getTypeName() const override { return "Provider.InlineShaderProvider"; }
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext*) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Loaded; }

private:
    std::shared_ptr<const std::string> source;
};

}  // namespace BV::Diorel::Testing

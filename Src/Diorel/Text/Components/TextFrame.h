#pragma once
// The text component's per-frame records: the settings captured at flattening
// (FrameState), the camera and environment a handler pass gives, and the state each text
// visual keeps across frames (its layout, mesh, atlas textures and glyphs). Included by
// the drawing pipeline and the text visual handler only.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Src/Common/LibraryStartUp.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Core/Replay/Replay.h"
#include "Src/Diorel/Text/Components/Text.h"
#include "Src/Diorel/Text/Layout/LoadedGlyphInfo.h"
#include "Src/Diorel/Text/Layout/TextLayout.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Graphics/FlatIds.h"

namespace BV::Diorel::Infrastructure {
class GlyphLoader;
}
namespace BV::Diorel::Rendering {
struct FlatPass;
}
namespace BV::Diorel::Resources {
class MeshRenderObjectProvider;
class TextureProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Components {

namespace TextConsts {
// Tolerances of the change tests.
constexpr float VALUE_TOLERANCE = 1e-6f;
constexpr float RECT_TOLERANCE = 1.1920929e-07f;
// Pixel-exact glyphs are rasterised at most this high.
constexpr uint32_t MAX_PIXEL_SIZE = 2048;
// Above this many vertices the mesh switches to 32-bit indices.
constexpr std::size_t MAX_16BIT_VERTICES = 65536;
constexpr float ID_GLYPH = 0.0f;
constexpr float ID_COLOR_GLYPH = 0.1f;
constexpr float ID_SHADOW = 0.2f;
constexpr float ID_OUTLINE = 0.3f;
constexpr float ID_BACKGROUND = 0.4f;
// Lenses below this core version measure font sizes in 64ths of a world unit.
constexpr int32_t LEGACY_FONT_SCALE_BELOW = 93;
}  // namespace TextConsts

struct Text::FlatTextFill {
    uint8_t mode = 0;
    glm::vec4 color{1.0f};
    float tileCount = 5.0f;
    uint8_t tileZone = 0;
    uint8_t textureStretch = 4;
    Resources::TextureProvider* provider = nullptr;

    static inline std::uint8_t kReplayPrimitiveType = 0;
    // "Component.Text.FlatTextFill".
    static void registerSchema(ReplayReflect& reflect);

    void capture(const Text::TextFill& fill);
    bool usesScreenZone() const { return mode == 1 && tileZone == 3; }
    bool sameAs(const FlatTextFill& other) const;
};

struct Text::FrameState {
    enum Flag : uint8_t { SizeToFit = 1, Dropshadow = 2, Background = 4, DepthTest = 8 };

    uint8_t flags = 0;
    std::string processedText;
    const Primitives::Font* font = nullptr;
    uint32_t size = 0;
    float outlineSize = 0.0f;
    uint8_t verticalOverflow = 0;
    uint8_t horizontalOverflow = 0;
    uint8_t verticalAlignment = 1;
    uint8_t horizontalAlignment = 1;
    glm::vec2 dropshadowOffset{0.0f};
    FlatTextFill mainFill, outlineFill, dropshadowFill;
    Rect backgroundMargins;
    FlatTextFill backgroundFill;
    float letterSpacing = 0.0f;
    uint8_t colorMask = 7;
    uint32_t pixelSize = 0;
    Rect layoutRect;
    glm::vec4 screenRect{0.0f};
    glm::mat4 modelMatrix{1.0f};
    glm::mat4 viewProjection{1.0f};
    Rect worldSpaceRect;

    bool has(Flag flag) const { return (flags & flag) != 0; }
    bool usesScreenFills() const;
};

struct Text::CameraArgs {
    uint8_t type = 0;  // 0 perspective, 1 orthographic
    float aspect = 1.0f;
    float orthographicSize = 0.0f;
    float fieldOfView = 0.0f;
    uint32_t width = 0;
    uint32_t height = 0;
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::mat4 view{1.0f};
    glm::mat4 viewProjection{1.0f};
};

struct Text::EnvironmentState {
    Infrastructure::GlyphLoader* glyphLoader = nullptr;
    bool useWorldSpaceRect = false;
    bool legacyFontScale = false;
};

struct Text::RuntimeState {
    RuntimeState();
    ~RuntimeState();
    RuntimeState(RuntimeState&&) noexcept;
    RuntimeState& operator=(RuntimeState&&) noexcept;

    FrameState previous;
    std::unique_ptr<Infrastructure::TextLayout<Infrastructure::GlyphTextures>> layout;
    std::shared_ptr<Primitives::Mesh> mesh;
    std::shared_ptr<Resources::MeshRenderObjectProvider> renderObject;
    std::shared_ptr<Primitives::Material> material;
    std::shared_ptr<Primitives::Texture> mainAtlas, colorAtlas;
    Infrastructure::LoadedGlyphTextureInfo glyphInfo;
    std::shared_ptr<Infrastructure::TexturePacker> mainPacker, colorPacker;
    Rendering::FlatPassId flatPassIndex;
    float glyphScale = 1.0f;
    // What the frame's pass copy points at: its own defines and parameters, so that what
    // is drawn never writes into the material's pass.
    Primitives::Pass::DefineSet frameDefines;
    Primitives::Pass::ParameterMap frameParameters;
    // Statistics for tests and benchmarks.
    uint32_t reloads = 0, relayouts = 0, rebuilds = 0;
};

// The fill coordinates of four corners (layout units, or world units with glyphScale 1).
void computeFillTexCoords(uint8_t tileZone, const Resources::TextureProvider* provider, const glm::vec4& zone,
                          const std::array<glm::vec2, 4>& corners, std::array<glm::vec2, 4>& out,
                          uint8_t textureStretch, float tileCount, float glyphScale, const glm::mat4& viewProjection,
                          const glm::mat4& model);

template <typename T>
struct AttributeCursor {
    std::byte* at = nullptr;
    std::size_t stride = 0;
    void put(const T& value) {
        std::memcpy(at, &value, sizeof value);
        at += stride;
    }
};

// The frame's copy of the visual's flat pass, with defines and parameters of its own;
// null without a renderer or when the visual has no pass.
Rendering::FlatPass* frameCopyOf(Rendering::IRenderer* renderer, Text::RuntimeState& runtime);

// The text's fixed names are built once by the library's start-up (Text::buildVocabulary);
// one asked for before it fails naming the library.
template <typename T>
const T& builtAtStartUp(const std::optional<T>& value, std::string_view user) {
    if (!value)
        BV::StartUp::requireInitialised("vistrel_diorel_text", user);
    return *value;
}
void buildMeshAttributes();  // TextMesh.cpp
void buildShaderNames();     // TextMaterial.cpp

namespace TextShaderNames {
const PooledString& mainTexture();
const PooledString& colorTexture();
const PooledString& multisampleBlend();
}  // namespace TextShaderNames

}  // namespace BV::Diorel::Components

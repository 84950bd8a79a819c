// The text's mesh: one quad each for the background, the drop shadows, the outlines and
// the glyphs, in that order, with atlas and fill coordinates, a pass identifier the shader
// tells the kinds apart by, and the outline's distance offset.

#include <cmath>
#include <cstring>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/Components/TextFrame.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Graphics/INativeBuffer.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Components {

using namespace TextConsts;

namespace {

constexpr std::size_t FLOATS_PER_VERTEX = 3 + 2 + 2 + 1 + 1;

const Primitives::Attribute& passIdentifierAttribute() {
    static const Primitives::Attribute ATTRIBUTE(PooledString("passIdentifierAttr"), Primitives::AttributeType::Float,
                                                 1, false);
    return ATTRIBUTE;
}

const Primitives::Attribute& sdfOffsetAttribute() {
    static const Primitives::Attribute ATTRIBUTE(PooledString("sdfOffsetAttr"), Primitives::AttributeType::Float, 1,
                                                 false);
    return ATTRIBUTE;
}

// x, y, width, height.
struct Quad {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    std::array<glm::vec2, 4> corners() const {
        return {glm::vec2(x, y + h), glm::vec2(x, y), glm::vec2(x + w, y), glm::vec2(x + w, y + h)};
    }
    glm::vec4 asZone() const { return {x, y, w, h}; }
};

struct Writer {
    float* cursor = nullptr;
    void vertex(const glm::vec2& position, const glm::vec2& atlas, const glm::vec2& fill, float identifier,
                float distance) {
        const float values[FLOATS_PER_VERTEX] = {position.x, position.y, 0.0f,       atlas.x, atlas.y,
                                                 fill.x,     fill.y,     identifier, distance};
        std::memcpy(cursor, values, sizeof values);
        cursor += FLOATS_PER_VERTEX;
    }
};

struct AtlasSizes {
    float mainWidth = 0.0f, mainHeight = 0.0f, colorWidth = 0.0f, colorHeight = 0.0f;
};

AtlasSizes atlasSizes(const Text::RuntimeState& runtime) {
    AtlasSizes sizes;
    if (runtime.mainPacker && runtime.mainPacker->getAtlasTexture()) {
        sizes.mainWidth = static_cast<float>(runtime.mainPacker->getAtlasTexture()->getWidth());
        sizes.mainHeight = static_cast<float>(runtime.mainPacker->getAtlasTexture()->getHeight());
    }
    if (runtime.colorPacker && runtime.colorPacker->getAtlasTexture()) {
        sizes.colorWidth = static_cast<float>(runtime.colorPacker->getAtlasTexture()->getWidth());
        sizes.colorHeight = static_cast<float>(runtime.colorPacker->getAtlasTexture()->getHeight());
    }
    return sizes;
}

// The four atlas coordinates of an entry, top-left first.
std::array<glm::vec2, 4> atlasCorners(const Infrastructure::GlyphTexture* entry, bool color, const AtlasSizes& sizes) {
    std::array<glm::vec2, 4> uv{};
    if (!entry || !entry->texture)
        return uv;
    const float w = color ? sizes.colorWidth : sizes.mainWidth;
    const float h = color ? sizes.colorHeight : sizes.mainHeight;
    if (w <= 0.0f || h <= 0.0f)
        return uv;
    const auto& r = entry->texture->region;
    const float u = static_cast<float>(r.x) / w, v = static_cast<float>(r.y) / h;
    const float du = static_cast<float>(r.w) / w, dv = static_cast<float>(r.h) / h;
    if (entry->texture->rotated)
        uv = {glm::vec2(u + du, v), glm::vec2(u, v), glm::vec2(u, v + dv), glm::vec2(u + du, v + dv)};
    else
        uv = {glm::vec2(u, v), glm::vec2(u, v + dv), glm::vec2(u + du, v + dv), glm::vec2(u + du, v)};
    return uv;
}

// The glyph's outline quad, grown from its plain quad to the outline bitmap.
Quad outlineQuad(const Quad& plain, const Infrastructure::GlyphTextures& textures, float g) {
    const auto& main = textures.main;
    const auto& outline = textures.outline;
    const float dbx = outline.offset.x - main.offset.x;
    const float dby = outline.offset.y - main.offset.y;
    const auto mw = main.texture ? main.texture->region.w : 0;
    const auto mh = main.texture ? main.texture->region.h : 0;
    const float dw = static_cast<float>(outline.texture->region.w - mw);
    const float dh = static_cast<float>(outline.texture->region.h - mh);
    return {plain.x + dbx * g, plain.y + dby * g - dh * g, plain.w + dw * g, plain.h + dh * g};
}

struct QuadContext {
    const Text::RuntimeState& runtime;
    const Text::FrameState& frame;
    const Text::CameraArgs& camera;
    bool pixelExact = false;
    AtlasSizes sizes;
};

void setupQuad(const QuadContext& context, Writer& writer, const Infrastructure::GlyphTexture* entry, bool color,
               const FlatTextFill& fill, const glm::vec4& zone, std::array<glm::vec2, 4> corners, float identifier,
               float distance, float glyphScale, bool worldUnits) {
    const auto uv = atlasCorners(entry, color, context.sizes);
    std::array<glm::vec2, 4> fillUv{};
    computeFillTexCoords(fill.tileZone, fill.provider, zone, corners, fillUv, fill.textureStretch, fill.tileCount,
                         worldUnits ? 1.0f : glyphScale, context.frame.viewProjection, context.frame.modelMatrix);
    const glm::mat4 vm = context.camera.view * context.frame.modelMatrix;
    const float heightO = context.camera.orthographicSize;
    const float widthO = context.camera.aspect * heightO;
    for (std::size_t i = 0; i < 4; ++i) {
        glm::vec2 p = worldUnits || glyphScale == 0.0f ? corners[i] : corners[i] / glyphScale;
        if (context.pixelExact && context.camera.width != 0 && context.camera.height != 0) {
            const float x = vm[0][0] * p.x + vm[1][0] * p.y + vm[3][0] + vm[2][0] + widthO * 0.5f;
            const float y = vm[0][1] * p.x + vm[1][1] * p.y + vm[3][1] + vm[2][1] + heightO * 0.5f;
            p.x -= std::fmod(x, widthO / static_cast<float>(context.camera.width));
            p.y -= std::fmod(y, heightO / static_cast<float>(context.camera.height));
        }
        writer.vertex(p, uv[i], fillUv[i], identifier, distance);
    }
}

}  // namespace

void computeFillTexCoords(uint8_t tileZone, const Resources::TextureProvider* provider, const glm::vec4& zone,
                          const std::array<glm::vec2, 4>& corners, std::array<glm::vec2, 4>& out,
                          uint8_t textureStretch, float tileCount, float glyphScale, const glm::mat4& viewProjection,
                          const glm::mat4& model) {
    out.fill(glm::vec2(0.0f));
    if (!provider)
        return;
    glm::vec2 s(tileCount);
    auto* mutableProvider = const_cast<Resources::TextureProvider*>(provider);
    const float tw = static_cast<float>(mutableProvider->getWidth());
    const float th = static_cast<float>(mutableProvider->getHeight());
    if (tw > 0.0f && th > 0.0f && textureStretch <= 5 && zone.w != 0.0f) {
        const float ra = zone.z / zone.w;
        const float ta = tw / th;
        const auto fitHeight = [&] { s = glm::vec2(tileCount * ra / ta, tileCount); };
        const auto fitWidth = [&] { s = glm::vec2(tileCount, tileCount * ta / ra); };
        switch (static_cast<StretchMode>(textureStretch)) {
            case StretchMode::FitHeight: fitHeight(); break;
            case StretchMode::FitWidth: fitWidth(); break;
            case StretchMode::Fit: ra > ta ? fitHeight() : fitWidth(); break;
            case StretchMode::Fill:
            case StretchMode::FillAndCut: ra > ta ? fitWidth() : fitHeight(); break;
            case StretchMode::Stretch: break;
        }
    }
    if (tileZone == static_cast<uint8_t>(Text::FillTileZone::Screen)) {
        const glm::mat4 mvp = viewProjection * model;
        for (std::size_t i = 0; i < 4; ++i) {
            const glm::vec2 p = glyphScale != 0.0f ? corners[i] / glyphScale : corners[i];
            glm::vec4 clip = mvp * glm::vec4(p, 0.0f, 1.0f);
            const glm::vec2 ndc = clip.w != 0.0f ? glm::vec2(clip) / clip.w : glm::vec2(clip);
            out[i] = ndc * s * 0.5f + 0.5f;
        }
        return;
    }
    if (zone.z == 0.0f || zone.w == 0.0f)
        return;
    for (std::size_t i = 0; i < 4; ++i) {
        out[i].x = (corners[i].x - zone.x - zone.z * 0.5f) / zone.z * s.x + 0.5f;
        out[i].y = (corners[i].y - zone.y - zone.w * 0.5f) / zone.w * s.y - 0.5f;
    }
}

namespace TextMesh {

void initMesh(Text::RuntimeState& runtime) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.addAttribute(Primitives::defaultTexture0Attribute());
    mesh->layout.addAttribute(Primitives::defaultTexture1Attribute());
    mesh->layout.addAttribute(passIdentifierAttribute());
    mesh->layout.addAttribute(sdfOffsetAttribute());
    mesh->layout.calculateVertexSize();
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->topology = Primitives::Topology::Triangles;
    auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, mesh);
    provider->setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    provider->setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    runtime.mesh = std::move(mesh);
    runtime.renderObject = std::move(provider);
}

std::size_t quadCount(const Text::RuntimeState& runtime, const Text::FrameState& frame) {
    if (!runtime.layout)
        return 0;
    std::size_t n = frame.has(Text::FrameState::Background) ? 1 : 0;
    for (const auto& glyph : runtime.layout->glyphs) {
        n += 1;
        if (!glyph.textures)
            continue;
        if (frame.has(Text::FrameState::Dropshadow) && !glyph.textures->main.isColor)
            n += 1;
        if (frame.outlineSize > 0.0f && glyph.textures->outline.texture)
            n += 1;
    }
    return n;
}

void updateMesh(Text::RuntimeState& runtime, const Text::FrameState& frame, const Text::CameraArgs& camera,
                bool pixelExact, bool legacy) {
    Primitives::Mesh& mesh = *runtime.mesh;
    const auto& layout = *runtime.layout;
    const std::size_t n = quadCount(runtime, frame);
    // 16-bit indices reach 16,384 quads; longer texts take 32-bit ones.
    mesh.indexType = n * 4 > MAX_16BIT_VERTICES ? Primitives::IndexType::UInt32 : Primitives::IndexType::UInt16;
    mesh.resizeVertices(n * 4);
    mesh.resizeIndices(n * 6);

    QuadContext context{runtime, frame, camera, pixelExact, atlasSizes(runtime)};
    Writer writer{reinterpret_cast<float*>(mesh.vertices.data())};
    const float glyphScale = runtime.glyphScale;
    const float g = layout.glyphsReloaded ? 1.0f : layout.scale;
    const glm::vec4 rectZone(layout.rect.x, layout.rect.y, layout.rect.width, layout.rect.height);
    const glm::vec4 extentsZone(layout.bounds.x, layout.bounds.y, layout.bounds.width, layout.bounds.height);
    const auto zoneFor = [&](const FlatTextFill& fill, const Quad& quad) {
        switch (fill.tileZone) {
            case 0: return rectZone;
            case 1: return extentsZone;
            case 2: return quad.asZone();
            default: return frame.screenRect;
        }
    };

    if (frame.has(Text::FrameState::Background)) {
        const float inverse = glyphScale != 0.0f ? 1.0f / glyphScale : 1.0f;
        const auto& m = frame.backgroundMargins;
        const Quad box{layout.bounds.x * inverse - m.left, layout.bounds.y * inverse - m.bottom,
                       layout.bounds.width * inverse + m.left + m.right,
                       layout.bounds.height * inverse + m.bottom + m.top};
        glm::vec4 zone = zoneFor(frame.backgroundFill, box);
        if (frame.backgroundFill.tileZone <= 1)
            zone *= inverse;
        // Corners already in world units and not on the pixel grid; screen-zone fills project
        // them as they are.
        QuadContext unsnapped{runtime, frame, camera, false, context.sizes};
        setupQuad(unsnapped, writer, nullptr, false, frame.backgroundFill, zone, box.corners(), ID_BACKGROUND, 0.0f,
                  glyphScale, true);
    }

    const auto plainQuad = [](const Infrastructure::LayoutGlyph& glyph) {
        return Quad{glyph.x, glyph.y, glyph.width, glyph.height};
    };
    if (frame.has(Text::FrameState::Dropshadow)) {
        const float unit = Text::getFontSizeToWorldUnit(legacy);
        const glm::vec2 o =
            frame.dropshadowOffset * (static_cast<float>(frame.size) / unit * 0.25f) * glyphScale * layout.scale;
        for (const auto& glyph : layout.glyphs) {
            if (!glyph.textures || glyph.textures->main.isColor)
                continue;
            const bool outlined = glyph.textures->outline.texture != nullptr;
            Quad quad = outlined ? outlineQuad(plainQuad(glyph), *glyph.textures, g) : plainQuad(glyph);
            quad.x += o.x;
            quad.y -= o.y;
            setupQuad(context, writer, outlined ? &glyph.textures->outline : &glyph.textures->main, false,
                      frame.dropshadowFill, zoneFor(frame.dropshadowFill, quad), quad.corners(), ID_SHADOW, 0.0f,
                      glyphScale, false);
        }
    }
    if (frame.outlineSize > 0.0f) {
        for (const auto& glyph : layout.glyphs) {
            if (!glyph.textures || !glyph.textures->outline.texture)
                continue;
            const Quad quad = outlineQuad(plainQuad(glyph), *glyph.textures, g);
            setupQuad(context, writer, &glyph.textures->outline, glyph.textures->main.isColor, frame.outlineFill,
                      zoneFor(frame.outlineFill, quad), quad.corners(), ID_OUTLINE, glyph.textures->outlineDistance,
                      glyphScale, false);
        }
    }
    for (const auto& glyph : layout.glyphs) {
        const Quad quad = plainQuad(glyph);
        const bool color = glyph.textures && glyph.textures->main.isColor;
        setupQuad(context, writer, glyph.textures ? &glyph.textures->main : nullptr, color, frame.mainFill,
                  zoneFor(frame.mainFill, quad), quad.corners(), color ? ID_COLOR_GLYPH : ID_GLYPH, 0.0f, glyphScale,
                  false);
    }

    const auto writeIndices = [n](auto* indices) {
        using Index = std::remove_pointer_t<decltype(indices)>;
        for (std::size_t k = 0; k < n; ++k) {
            const auto base = static_cast<Index>(k * 4);
            const Index quad[6] = {base, static_cast<Index>(base + 1), static_cast<Index>(base + 2),
                                   base, static_cast<Index>(base + 2), static_cast<Index>(base + 3)};
            std::memcpy(indices + k * 6, quad, sizeof quad);
        }
    };
    if (mesh.indexType == Primitives::IndexType::UInt32)
        writeIndices(reinterpret_cast<uint32_t*>(mesh.indices.data()));
    else
        writeIndices(reinterpret_cast<uint16_t*>(mesh.indices.data()));
    mesh.updateAABBox();
    runtime.renderObject->update(runtime.mesh);
}

}  // namespace TextMesh

}  // namespace BV::Diorel::Components

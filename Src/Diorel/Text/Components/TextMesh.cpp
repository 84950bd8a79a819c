// The text's mesh: one quad each for the background, the drop shadows, the outlines and
// the glyphs, in that order, with atlas and fill coordinates, a pass identifier the shader
// tells the kinds apart by, and the outline's distance offset.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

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

struct MeshAttributes {
    Primitives::Attribute passIdentifier{PooledString("passIdentifierAttr"), Primitives::AttributeType::Float, 1,
                                         false};
    Primitives::Attribute sdfOffset{PooledString("sdfOffsetAttr"), Primitives::AttributeType::Float, 1, false};
};

// Filled by buildMeshAttributes at start-up; initMesh reads it through attributes(), which fails
// if that has not happened.
std::optional<MeshAttributes> ATTRIBUTES;

const MeshAttributes& attributes() { return builtAtStartUp(ATTRIBUTES, "the text mesh's attributes"); }

// x, y, width, height.
struct Quad {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    // The order is top left, bottom left, bottom right, top right, with y pointing up: {0, 0, 2,
    // 1} gives (0,1), (0,0), (2,0), (2,1). The atlas coordinates in setupQuad and the index
    // pattern in updateMesh both rely on it.
    std::array<glm::vec2, 4> corners() const {
        return {glm::vec2(x, y + h), glm::vec2(x, y), glm::vec2(x + w, y), glm::vec2(x + w, y + h)};
    }
    glm::vec4 asZone() const { return {x, y, w, h}; }
};

// The five attribute cursors over the mesh's vertex buffer, at its first vertex.
struct Cursors {
    AttributeCursor<glm::vec3> positions;
    AttributeCursor<glm::vec2> texture0, texture1;
    AttributeCursor<float> identifiers, distances;

    // The cursors are raw pointers into mesh.vertices, so they must be made after the final
    // resize; a later resize would leave them dangling. The numbers 0 to 4 are the positions at
    // which initMesh adds the attributes. All five move by one whole vertex per put, so every
    // vertex has to put to each of them exactly once.
    explicit Cursors(Primitives::Mesh& mesh) {
        const std::size_t stride = mesh.layout.getVertexSize();
        const auto at = [&](std::size_t attribute) {
            return reinterpret_cast<std::byte*>(mesh.vertices.data()) + mesh.layout.getAttribute(attribute).offset;
        };
        positions = {at(0), stride};
        texture0 = {at(1), stride};
        texture1 = {at(2), stride};
        identifiers = {at(3), stride};
        distances = {at(4), stride};
    }
};

// A zero size stands for "no atlas" and makes atlasRectOf return an empty rectangle instead of
// dividing by it.
glm::vec2 atlasSize(const std::shared_ptr<Infrastructure::TexturePacker>& packer) {
    if (!packer || !packer->getAtlasTexture())
        return glm::vec2(0.0f);
    return {static_cast<float>(packer->getAtlasTexture()->getWidth()),
            static_cast<float>(packer->getAtlasTexture()->getHeight())};
}

// The entry's region over its atlas's size; zero when there is no image or no atlas.
glm::vec4 atlasRectOf(const Infrastructure::GlyphTexture* entry, const glm::vec2& atlas) {
    if (!entry || !entry->texture || atlas.x <= 0.0f || atlas.y <= 0.0f)
        return glm::vec4(0.0f);
    // A 16 by 16 region at (64, 32) in a 256 by 128 atlas becomes (0.25, 0.25, 0.0625, 0.125).
    const auto& r = entry->texture->region;
    return {static_cast<float>(r.x) / atlas.x, static_cast<float>(r.y) / atlas.y, static_cast<float>(r.width) / atlas.x,
            static_cast<float>(r.height) / atlas.y};
}

// The glyph's outline quad, grown from its plain quad to the outline bitmap.
Quad outlineQuad(const Quad& plain, const Infrastructure::GlyphTextures& textures, float g) {
    // The y offsets refer to the bitmaps' top edges, so the height difference is taken off again
    // to find the bottom. With g 1, a plain quad {5, 0, 10, 12}, offsets (1, 9) and (-1, 11), and
    // bitmaps of 10 by 12 and 14 by 16, the result is {3, -2, 14, 16}: two units more on every
    // side. The outline image must exist; a missing main image counts as size zero.
    const auto& main = textures.main;
    const auto& outline = textures.outline;
    const float dbx = outline.offset.x - main.offset.x;
    const float dby = outline.offset.y - main.offset.y;
    const auto mw = main.texture ? main.texture->region.width : 0;
    const auto mh = main.texture ? main.texture->region.height : 0;
    const float dw = static_cast<float>(outline.texture->region.width - mw);
    const float dh = static_cast<float>(outline.texture->region.height - mh);
    return {plain.x + dbx * g, plain.y + dby * g - dh * g, plain.w + dw * g, plain.h + dh * g};
}

// Sizes the buffers that updateMesh fills through unchecked cursors, so its conditions must match
// the loops there exactly. With a background, shadow and outline, three ordinary glyphs that have
// outline images give 1 + 3 * 3 = 10 quads, that is 40 vertices and 60 indices.
std::size_t quadCount(const Infrastructure::TextLayout<Infrastructure::GlyphTextures>& layout,
                      const Text::FrameState& frame) {
    std::size_t n = frame.has(Text::FrameState::Background) ? 1 : 0;
    for (const auto& glyph : layout.glyphs) {
        n += 1;
        if (!glyph.textures)
            continue;
        // A glyph has at most one shadow quad, with or without an outline. Colour glyphs cast
        // none, though they may still have an outline.
        if (frame.has(Text::FrameState::Dropshadow) && !glyph.textures->main.isColor)
            n += 1;
        if (frame.outlineSize > 0.0f && glyph.textures->outline.texture)
            n += 1;
    }
    return n;
}

}  // namespace

void buildMeshAttributes() { ATTRIBUTES.emplace(); }

void computeFillTexCoords(uint8_t tileZone, const Resources::TextureProvider* provider, const glm::vec4& zone,
                          const std::array<glm::vec2, 4>& corners, std::array<glm::vec2, 4>& out,
                          uint8_t textureStretch, float tileCount, float glyphScale, const glm::mat4& viewProjection,
                          const glm::mat4& model) {
    // Zeros are the answer for a fill without a texture and, outside the screen zone, for a zone
    // without area.
    out.fill(glm::vec2(0.0f));
    if (!provider)
        return;
    glm::vec2 s(tileCount);
    auto* mutableProvider = const_cast<Resources::TextureProvider*>(provider);
    const float tw = static_cast<float>(mutableProvider->getWidth());
    const float th = static_cast<float>(mutableProvider->getHeight());
    // A stretch value outside the enum, or a texture without a size, keeps plain tileCount repeats
    // on both axes.
    if (tw > 0.0f && th > 0.0f && textureStretch <= 5) {
        const float ra = zone.z / zone.w;
        const float ta = tw / th;
        // s is the number of repeats across the zone. For a 200 by 100 zone, a square texture and
        // tileCount 1, ra is 2 and ta is 1: fitHeight gives (2, 1), a whole tile in height
        // repeated twice across, and fitWidth gives (1, 0.5), a full width with half the tile's
        // height cut off. Fit therefore picks the one that shows the whole image, Fill the one
        // that covers the zone.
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
        // Here the zone matters only through its aspect ratio above. The corners are projected to
        // normalised device coordinates, and with s at 1 the range -1 to 1 maps to 0 to 1, so the
        // texture stays fixed to the screen while the text moves over it.
        const glm::mat4 mvp = viewProjection * model;
        for (std::size_t i = 0; i < 4; ++i) {
            // Corners come in layout units and the model matrix expects world units. A scale of
            // zero skips the division.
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
        // Repeats spread out from the zone's centre. For a zone {0, 0, 100, 50} and s of 1, x from
        // 0 to 100 gives 0 to 1, and y from 0 to 50 gives -1 to 0. The -0.5 in y differs from +0.5
        // by one whole tile, which the fill sampler's repeat wrapping makes equivalent.
        out[i].x = (corners[i].x - zone.x - zone.z * 0.5f) / zone.z * s.x + 0.5f;
        out[i].y = (corners[i].y - zone.y - zone.w * 0.5f) / zone.w * s.y - 0.5f;
    }
}

void Text::initMesh(RuntimeState& runtime) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    // The order fixes the attribute indices that Cursors uses, so adding or moving one here means
    // changing it there too.
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.addAttribute(Primitives::defaultTexture0Attribute());
    mesh->layout.addAttribute(Primitives::defaultTexture1Attribute());
    mesh->layout.addAttribute(attributes().passIdentifier);
    mesh->layout.addAttribute(attributes().sdfOffset);
    // Runs once the attribute list is complete, because Cursors takes its stride from the vertex
    // size.
    mesh->layout.calculateVertexSize();
    mesh->indexType = Primitives::IndexType::UInt16;
    mesh->topology = Primitives::Topology::Triangles;
    auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, mesh);
    // updateMesh rewrites both buffers whenever the text's mesh is rebuilt, hence the dynamic
    // usage.
    provider->setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    provider->setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    runtime.mesh = std::move(mesh);
    runtime.renderObject = std::move(provider);
}

void Text::setupQuad(const RuntimeState& runtime, const glm::mat4& model, const Infrastructure::GlyphTexture* entry,
                     const glm::vec4& atlasRect, const Resources::TextureProvider* fillProvider, const glm::vec4& zone,
                     float tileCount, uint8_t textureStretch, uint8_t tileZone, std::span<const glm::vec2> corners,
                     const CameraArgs& camera, bool pixelExact, float identifier, float distance,
                     AttributeCursor<glm::vec3>& positions, AttributeCursor<glm::vec2>& texture0,
                     AttributeCursor<glm::vec2>& texture1, AttributeCursor<float>& identifiers,
                     AttributeCursor<float>& distances) {
    // 1. Atlas coordinates; a quarter-turned image runs its rows down the atlas's columns.
    const float u = atlasRect.x, v = atlasRect.y, du = atlasRect.z, dv = atlasRect.w;
    // Unrotated, u runs from left to right and v from top to bottom of the quad. Rotated, u runs
    // from bottom to top and v from left to right. A null entry, or one without an image, counts
    // as unrotated.
    const bool rotated = entry && entry->texture && entry->texture->rotated;
    const std::array<glm::vec2, 4> uv = rotated
                                            ? std::array<glm::vec2, 4>{glm::vec2(u + du, v), glm::vec2(u, v),
                                                                       glm::vec2(u, v + dv), glm::vec2(u + du, v + dv)}
                                            : std::array<glm::vec2, 4>{glm::vec2(u, v), glm::vec2(u, v + dv),
                                                                       glm::vec2(u + du, v + dv), glm::vec2(u + du, v)};
    // The buffer holds four vertices per quad whatever the caller gives: missing corners
    // stay at the origin, extra ones are dropped.
    mAssert(corners.size() == 4, "");
    std::array<glm::vec2, 4> quad{};
    std::copy_n(corners.begin(), std::min<std::size_t>(corners.size(), 4), quad.begin());

    // 2. Fill coordinates, in layout units like the corners.
    std::array<glm::vec2, 4> fill{};
    // The fill is computed from the corners before they are snapped, so moving a corner onto the
    // pixel grid does not shift the fill's coordinates.
    const float glyphScale = runtime.glyphScale;
    computeFillTexCoords(tileZone, fillProvider, zone, quad, fill, textureStretch, tileCount, glyphScale,
                         camera.viewProjection, model);

    const glm::mat4 vm = camera.view * model;
    const float heightO = camera.orthographicSize;
    const float widthO = camera.aspect * heightO;
    // A target without a size has no pixel grid, and dividing by its width or height below would
    // fail.
    const bool snap = pixelExact && camera.width != 0 && camera.height != 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // 3. World units.
        glm::vec2 p = glyphScale != 0.0f ? quad[i] / glyphScale : quad[i];
        // 4. Onto the render target's pixel grid.
        if (snap) {
            // x and y are measured from the left and bottom edges of the orthographic view, and
            // fmod yields the part beyond the last pixel boundary. With a view 20 units wide on
            // 200 pixels, a pixel is 0.1; x = 3.47 leaves 0.07, which is taken off. The remainder
            // is in view space but is subtracted from a model-space corner, which agrees as long
            // as vm neither scales nor turns the text.
            const float x = vm[0][0] * p.x + vm[1][0] * p.y + vm[3][0] + vm[2][0] + widthO * 0.5f;
            const float y = vm[0][1] * p.x + vm[1][1] * p.y + vm[3][1] + vm[2][1] + heightO * 0.5f;
            p.x -= std::fmod(x, widthO / static_cast<float>(camera.width));
            p.y -= std::fmod(y, heightO / static_cast<float>(camera.height));
        }
        // 5.
        positions.put(glm::vec3(p, 0.0f));
        texture0.put(uv[i]);
        texture1.put(fill[i]);
        identifiers.put(identifier);
        distances.put(distance);
    }
}

// Rebuilds the whole mesh from the finished layout; mesh, layout and render object must all exist.
// The quads are written in drawing order: they share one plane, so a later one blends over an
// earlier one, and moving a section would change what covers what.
void Text::updateMesh(const EnvironmentState& environment, RuntimeState& runtime, const FrameState& frame,
                      const Infrastructure::TextRect& layoutRect, const CameraArgs& camera, bool pixelExact) {
    Primitives::Mesh& mesh = *runtime.mesh;
    const auto& layout = *runtime.layout;
    const std::size_t n = quadCount(layout, frame);
    // 16-bit indices reach 16,384 quads; longer texts take 32-bit ones.
    mesh.indexType = n * 4 > MAX_16BIT_VERTICES ? Primitives::IndexType::UInt32 : Primitives::IndexType::UInt16;
    mesh.resizeVertices(n * 4);
    mesh.resizeIndices(n * 6);

    // Made after both resizes, since it keeps pointers into the vertex storage. The sections below
    // share it and each continues where the previous one stopped.
    Cursors c(mesh);
    const glm::mat4& model = frame.modelMatrix;
    const glm::vec2 mainAtlas = atlasSize(runtime.mainPacker);
    const glm::vec2 colorAtlas = atlasSize(runtime.colorPacker);
    const float glyphScale = runtime.glyphScale;
    // Converts bitmap pixels to layout units when outlineQuad grows a quad: freshly loaded glyphs
    // count one to one, otherwise the layout's scale applies.
    const float g = layout.glyphsReloaded ? 1.0f : layout.scale;
    const glm::vec4 rectZone(layoutRect.x, layoutRect.y, layoutRect.width, layoutRect.height);
    const glm::vec4 extentsZone(layout.bounds.x, layout.bounds.y, layout.bounds.width, layout.bounds.height);
    // Zone 0 spans a fill over the layout rectangle, 1 over the text's actual bounds and 2 over
    // each quad separately. Any other value takes the screen rectangle.
    const auto zoneFor = [&](const FlatTextFill& fill, const Quad& quad) {
        switch (fill.tileZone) {
            case 0: return rectZone;
            case 1: return extentsZone;
            case 2: return quad.asZone();
            default: return frame.screenRect;
        }
    };
    // color selects which atlas's size divides the region, so it must name the atlas the entry is
    // really packed in; the wrong one would give coordinates of some other image.
    const auto quadOf = [&](const FlatTextFill& fill, const Infrastructure::GlyphTexture& entry, bool color,
                            const Quad& quad, float identifier, float distance) {
        const auto corners = quad.corners();
        setupQuad(runtime, model, &entry, atlasRectOf(&entry, color ? colorAtlas : mainAtlas), fill.provider,
                  zoneFor(fill, quad), fill.tileCount, fill.textureStretch, fill.tileZone, corners, camera, pixelExact,
                  identifier, distance, c.positions, c.texture0, c.texture1, c.identifiers, c.distances);
    };

    // 1. The background box, already in world units and off the pixel grid. Screen-zone fills
    // project its corners as they are.
    if (frame.has(FrameState::Background)) {
        // Bounds are divided by glyphScale, while the margins are already world units: a width of
        // 400 at scale 4 with side margins of 5 gives 100 + 10 = 110.
        const float inverse = glyphScale != 0.0f ? 1.0f / glyphScale : 1.0f;
        const auto& m = frame.backgroundMargins;
        const Quad box{layout.bounds.x * inverse - m.left, layout.bounds.y * inverse - m.bottom,
                       layout.bounds.width * inverse + m.left + m.right,
                       layout.bounds.height * inverse + m.bottom + m.top};
        const FlatTextFill& fill = frame.backgroundFill;
        glm::vec4 zone = zoneFor(fill, box);
        // Zones 0 and 1 are still in layout units and must follow the box into world units. Zone 2
        // is the box itself, and the screen rectangle is needed only for its proportions.
        if (fill.tileZone <= 1)
            zone *= inverse;
        const auto corners = box.corners();
        std::array<glm::vec2, 4> fillUv{};
        // The scale is 1 because the corners are world units already; passing glyphScale would
        // divide them a second time.
        computeFillTexCoords(fill.tileZone, fill.provider, zone, corners, fillUv, fill.textureStretch, fill.tileCount,
                             1.0f, camera.viewProjection, model);
        for (std::size_t i = 0; i < 4; ++i) {
            c.positions.put(glm::vec3(corners[i], 0.0f));
            c.texture0.put(glm::vec2(0.0f));
            c.texture1.put(fillUv[i]);
            c.identifiers.put(ID_BACKGROUND);
            c.distances.put(0.0f);
        }
    }

    const auto plainQuad = [](const Infrastructure::LayoutGlyph<Infrastructure::GlyphTextures>& glyph) {
        return Quad{glyph.x, glyph.y, glyph.width, glyph.height};
    };
    // 2. Drop shadows: a quarter em per unit of offset, at the layout's own scale.
    if (frame.has(FrameState::Dropshadow)) {
        // The offset is worked out in world units and then brought into layout units by
        // glyphScale. With size / unit at 2, an offset of 0.5, glyphScale 10 and layout scale 1,
        // the shift is 0.5 * 2 * 0.25 * 10 = 2.5.
        const float unit = getFontSizeToWorldUnit(environment.legacyFontScale);
        const glm::vec2 o =
            frame.dropshadowOffset * (static_cast<float>(frame.size) / unit * 0.25f) * glyphScale * layout.scale;
        for (const auto& glyph : layout.glyphs) {
            if (!glyph.textures || glyph.textures->main.isColor)
                continue;
            // This asks whether the glyph has an outline image, so an outlined glyph casts the
            // shadow of its wider shape and not just of its inner form.
            const bool outlined = glyph.textures->outline.texture != nullptr;
            Quad quad = outlined ? outlineQuad(plainQuad(glyph), *glyph.textures, g) : plainQuad(glyph);
            quad.x += o.x;
            // Layout y points up, so a positive offset moves the shadow down.
            quad.y -= o.y;
            quadOf(frame.dropshadowFill, outlined ? glyph.textures->outline : glyph.textures->main, false, quad,
                   ID_SHADOW, 0.0f);
        }
    }
    // 3. Outlines.
    if (frame.outlineSize > 0.0f) {
        for (const auto& glyph : layout.glyphs) {
            if (!glyph.textures || !glyph.textures->outline.texture)
                continue;
            // The outline's image is looked up in the colour atlas when the main glyph is a colour
            // one. The glyph's own outlineDistance goes into each of the four vertices.
            quadOf(frame.outlineFill, glyph.textures->outline, glyph.textures->main.isColor,
                   outlineQuad(plainQuad(glyph), *glyph.textures, g), ID_OUTLINE, glyph.textures->outlineDistance);
        }
    }
    // 4. Glyphs; one without textures still takes its quad, with no atlas image.
    static const Infrastructure::GlyphTexture NO_TEXTURE;
    // No glyph is skipped, matching the unconditional count in quadCount. A glyph without textures
    // gets a zero atlas rectangle through NO_TEXTURE and still keeps its place in the buffers.
    for (const auto& glyph : layout.glyphs) {
        const bool color = glyph.textures && glyph.textures->main.isColor;
        quadOf(frame.mainFill, glyph.textures ? glyph.textures->main : NO_TEXTURE, color, plainQuad(glyph),
               color ? ID_COLOR_GLYPH : ID_GLYPH, 0.0f);
    }

    // 5.
    const auto writeIndices = [n](auto* indices) {
        using Index = std::remove_pointer_t<decltype(indices)>;
        // Quad k owns vertices 4k to 4k + 3 and is split along the diagonal from corner 0 to
        // corner 2: k = 2 gives 8, 9, 10 and 8, 10, 11. The last quad that 16 bits can reach is k
        // = 16383, whose highest index is 65535.
        for (std::size_t k = 0; k < n; ++k) {
            const auto base = static_cast<Index>(k * 4);
            const Index quad[6] = {base, static_cast<Index>(base + 1), static_cast<Index>(base + 2),
                                   base, static_cast<Index>(base + 2), static_cast<Index>(base + 3)};
            std::memcpy(indices + k * 6, quad, sizeof quad);
        }
    };
    // The element width must follow the type chosen from the quad count above, as the pointer
    // arithmetic in writeIndices steps by it.
    if (mesh.indexType == Primitives::IndexType::UInt32)
        writeIndices(reinterpret_cast<uint32_t*>(mesh.indices.data()));
    else
        writeIndices(reinterpret_cast<uint16_t*>(mesh.indices.data()));
    // Both calls come last, when all positions and indices are in place; the box would otherwise
    // be taken from leftover or unfilled vertices.
    mesh.updateAABBox();
    runtime.renderObject->update(runtime.mesh);
}

}  // namespace BV::Diorel::Components

/*
 * Builds a flat grid of textured vertices whose size and texture coordinates follow a stretch
 * mode. Setters and read change the fields and mark the mesh dirty; the vertices stay as they are
 * until update runs, which calls rebuild. That works out the corners and the texture ranges, fills
 * positions and two sets of coordinates row by row, and passes them to buildFace, which packs them
 * into the vertex bytes. Throughout, b is the width to height ratio of the scale and t that of a
 * texture.
 */
#include "Src/Diorel/Primitives/Quad.h"

#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr Serialization::Key TEXTURE_STRETCH_MODE("textureStretchMode");
constexpr Serialization::Key PIVOT("pivot");
constexpr Serialization::Key FLIP_X("flipX");
constexpr Serialization::Key FLIP_Y("flipY");
constexpr Serialization::Key COLUMNS("columns");
constexpr Serialization::Key ROWS("rows");
constexpr Serialization::Key BASE_SIZE("baseSize");

constexpr float FLOAT_EPSILON = 1.1920929e-7f;

template <typename T>
void assign(T& field, const T& value, TriangleProcedural& mesh) {
    if (field == value)
        return;
    field = value;
    mesh.markDirty();
}

// A changed vector, NaN components counting as changed.
bool differs(const glm::vec2& a, const glm::vec2& b) { return !(a.x == b.x) || !(a.y == b.y); }

// The target byte is vertex times stride plus the attribute's offset: with 56 bytes a vertex and
// offset 12, vertex 2 is written from byte 124. Nothing is checked here, so the layout size and
// the vertex storage must be settled first.
void putFloats(Mesh& mesh, std::size_t vertex, const Attribute* attribute, const float* values, std::size_t count) {
    std::memcpy(mesh.vertices.data() + vertex * mesh.layout.getVertexSize() + attribute->offset, values,
                count * sizeof(float));
}

// The product is taken in 64 bits because a count at the top of int32_t would overflow on the + 1.
// Negative counts must be refused before the call: -1 columns make the product 0, which passes.
void checkGrid(int64_t columns, int64_t rows) {
    if ((columns + 1) * (rows + 1) > Quad::MAX_VERTICES)
        throw Exception("Quad: the grid has more vertices than 16-bit indices reach");
}
}  // namespace

void TriangleProcedural::init() {
    if (layout.getAttributeCount() == 0) {
        layout.addAttribute(defaultPositionAttribute());
        layout.addAttribute(defaultNormalAttribute());
        layout.addAttribute(defaultTangentAttribute());
        layout.addAttribute(defaultTexture0Attribute());
        layout.addAttribute(defaultTexture1Attribute());
    }
    indexType = IndexType::UInt16;
    topology = Topology::Triangles;
    dirty_ = true;
}

bool TriangleProcedural::update(bool force) {
    if (!force && !dirty_)
        return false;
    rebuild();
    // The flag is cleared after the rebuild, so one that throws leaves the mesh dirty and the next
    // update tries again.
    dirty_ = false;
    return true;
}

// Numbers must stay unique: writeConfig turns the table round and would keep only one of two names
// for the same number.
const std::map<std::string_view, int32_t>& Quad::stretchModeNames() {
    static const std::map<std::string_view, int32_t> NAMES{
        {"fit", 0}, {"fill", 1}, {"stretch", 2}, {"fitText", 3}, {"fitWidth", 4}};
    return NAMES;
}

Quad::Quad() {
    init();
    update(false);
}

// Only reads; the ranges are tested in read. A missing field gets the default given here: mode 2,
// a centred pivot, no flips, a 1 by 1 grid and a base size of 1 by 1.
void Quad::readConfig(Config& config, Serialization::IDeserializationContext* context) {
    const int32_t mode = context->readEnum(TEXTURE_STRETCH_MODE, 2, stretchModeNames());
    config.textureStretchMode = static_cast<TextureStretchMode>(static_cast<uint8_t>(mode));
    config.pivot = context->readVec2f(PIVOT, glm::vec2(0.0f));
    config.flipX = context->readBool(FLIP_X, false);
    config.flipY = context->readBool(FLIP_Y, false);
    config.columns = context->readInt32(COLUMNS, 1);
    config.rows = context->readInt32(ROWS, 1);
    config.baseSize = context->readVec2f(BASE_SIZE, glm::vec2(1.0f));
}

void Quad::writeConfig(const Config& config, Serialization::ISerializationContext* context) {
    static const std::map<int32_t, std::string_view> NAMES = [] {
        std::map<int32_t, std::string_view> out;
        for (const auto& [name, value] : stretchModeNames())
            out.emplace(value, name);
        return out;
    }();
    context->writeEnum(TEXTURE_STRETCH_MODE, static_cast<int32_t>(config.textureStretchMode), NAMES);
    context->writeVec2f(PIVOT, config.pivot);
    context->writeBool(FLIP_X, config.flipX);
    context->writeBool(FLIP_Y, config.flipY);
    context->writeInt32(COLUMNS, config.columns);
    context->writeInt32(ROWS, config.rows);
    context->writeVec2f(BASE_SIZE, config.baseSize);
}

void Quad::read(Serialization::IDeserializationContext* context) {
    // Filled aside, so a record that fails a check leaves the current settings untouched.
    Config config;
    readConfig(config, context);
    // Counts of 0 are kept (the grid then has no extent); a negative count wraps to a grid
    // of billions of vertices, which the build never finishes.
    if (config.columns < 0)
        throw Exception("Quad: Can't set columns count < 1");
    if (config.rows < 0)
        throw Exception("Quad: Can't set rows count < 1");
    checkGrid(config.columns, config.rows);
    config_ = config;
    markDirty();
}

void Quad::write(Serialization::ISerializationContext* context) { writeConfig(config_, context); }

void Quad::setFlipX(bool value) { assign(config_.flipX, value, *this); }
void Quad::setFlipY(bool value) { assign(config_.flipY, value, *this); }
void Quad::setTextureStretchMode(TextureStretchMode mode) { assign(config_.textureStretchMode, mode, *this); }

void Quad::setPivot(const glm::vec2& pivot) {
    if (differs(config_.pivot, pivot)) {
        config_.pivot = pivot;
        markDirty();
    }
}

void Quad::setBaseSize(const glm::vec2& size) {
    if (differs(config_.baseSize, size)) {
        config_.baseSize = size;
        markDirty();
    }
}

void Quad::setScale(const glm::vec2& scale) {
    if (differs(scale_, scale)) {
        scale_ = scale;
        markDirty();
    }
}

void Quad::setTextureAspect(float aspect) {
    if (aspect == textureAspect_)
        return;
    // Written as a negated > so that NaN is refused too. An aspect of 0 cannot be let in because
    // the size and the texture ranges divide by it.
    if (!(aspect > 0.0f))
        throw Exception("Quad: Texture aspect must be > 0");
    textureAspect_ = aspect;
    markDirty();
}

void Quad::setSecondaryTextureAspect(float aspect) {
    if (aspect == secondaryTextureAspect_)
        return;
    if (!(aspect > 0.0f))
        throw Exception("Quad: Texture aspect must be > 0");
    secondaryTextureAspect_ = aspect;
    markDirty();
}

void Quad::setColumns(int32_t columns) {
    if (columns == config_.columns)
        return;
    if (columns < 1)
        throw Exception("Quad: Can't set columns count < 1");
    // Tested against the rows as they are now, so the order of two calls matters: going from 1000
    // by 10 to 10 by 1000, setting the rows first asks for 1001 * 1001 vertices and throws, while
    // setting the columns first works.
    checkGrid(columns, config_.rows);
    config_.columns = columns;
    markDirty();
}

void Quad::setRows(int32_t rows) {
    if (rows == config_.rows)
        return;
    if (rows < 1)
        throw Exception("Quad: Can't set rows count < 1");
    checkGrid(config_.columns, rows);
    config_.rows = rows;
    markDirty();
}

// Signs drop out: a scale of (-4, 2) gives 2. A height of about zero gives 1 instead of a division
// by zero.
float Quad::getBoundingAspectFromScale(const glm::vec2& scale) {
    return std::fabs(scale.y) <= FLOAT_EPSILON ? 1.0f : std::fabs(scale.x / scale.y);
}

// Fit shrinks one side so that the texture keeps its shape inside the base size. With size (1, 1)
// and b = 2, t = 1 gives (0.5, 1) and t = 4 gives (1, 0.5); scaled by (2, 1) these become 1 by 1
// and 2 by 0.5. FitHeight and FitWidth hold one side and let the other grow past the base size.
glm::vec2 Quad::calculateSize(const glm::vec2& size, float b, float t, TextureStretchMode mode) {
    switch (mode) {
        case TextureStretchMode::Fit:
            if (t > b)
                return {size.x, b * (size.y / t)};
            if (t < b)
                return {(t * size.x) / b, size.y};
            return size;
        case TextureStretchMode::FitHeight: return {(t * size.x) / b, size.y};
        case TextureStretchMode::FitWidth: return {size.x, (b * size.y) / t};
        default: return size;
    }
}

glm::vec2 Quad::calculateSize() const {
    return calculateSize(config_.baseSize, getBoundingAspectFromScale(scale_), textureAspect_,
                         config_.textureStretchMode);
}

// The min and max arguments come in holding the quad's corners, and only the axis to be cropped is
// replaced. Fill with t = 2, b = 1 and pivot 0 gives -1 to 1 in x; a quad from -0.5 to 0.5 then
// reads the texture from 0.25 to 0.75.
void Quad::calculateTextureExtents(float b, float t, TextureStretchMode mode, const glm::vec2& p, glm::vec2& min,
                                   glm::vec2& max) {
    if (t == b)
        return;
    if (mode == TextureStretchMode::Fill) {
        if (t > b) {
            min.x = -(t / b) * 0.5f - p.x * 0.5f;
            max.x = (t / b) * 0.5f - p.x * 0.5f;
        } else if (t < b) {
            min.y = -(b / t) * 0.5f - p.y * 0.5f;
            max.y = (b / t) * 0.5f - p.y * 0.5f;
        }
    } else if (mode == TextureStretchMode::FillAndCut) {
        if (t > b) {
            min.x = -t / b;
            max.x = t / b;
        } else if (t < b) {
            min.y = -b / t;
            max.y = b / t;
        }
    }
}

void Quad::rebuild() {
    const TextureStretchMode mode = config_.textureStretchMode;
    const float b = getBoundingAspectFromScale(scale_);
    const glm::vec2 size = calculateSize(config_.baseSize, b, textureAspect_, mode);
    // Pivot 0 centres the quad on the origin, 1 puts its high edge there and -1 its low edge: size
    // 2 with pivot 1 runs from -2 to 0.
    const glm::vec2 low = -(config_.pivot * size + size) * 0.5f;
    const glm::vec2 high = low + size;

    glm::vec2 min1 = low, max1 = high;
    calculateTextureExtents(b, textureAspect_, mode, config_.pivot, min1, max1);
    glm::vec2 min2 = low, max2 = high;
    calculateTextureExtents(b, secondaryTextureAspect_, mode, config_.pivot, min2, max2);
    glm::vec2 divisor(1.0f);
    const float t2 = secondaryTextureAspect_;
    // The quad is sized for the first texture, so the second is fitted to the shape that results;
    // a2 is the quad's ratio after scaling. In Fit with a2 = 1 and t2 = 2 the divisor is (1, 0.5),
    // so the second y coordinate runs from 0 to 2 and one copy of the texture takes half the
    // height.
    const float a2 = (size.x / size.y) * b;
    if (mode == TextureStretchMode::Fit) {
        if (t2 > a2)
            divisor = {1.0f, a2 / t2};
        else if (t2 < a2)
            divisor = {t2 / a2, 1.0f};
    } else if (mode == TextureStretchMode::FitHeight) {
        divisor = {t2 / a2, 1.0f};
    } else if (mode == TextureStretchMode::FitWidth) {
        divisor = {1.0f, a2 / t2};
    }

    const auto columns = static_cast<uint32_t>(config_.columns);
    const auto rows = static_cast<uint32_t>(config_.rows);
    const uint32_t count = (columns + 1) * (rows + 1);
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> primary, secondary;
    positions.reserve(count);
    primary.reserve(count);
    secondary.reserve(count);
    constexpr float BIG = std::numeric_limits<float>::max();
    // The bounds start inside out so that the first vertex sets both ends.
    aabbMin = glm::vec3(BIG);
    aabbMax = glm::vec3(-BIG);
    textureMin = glm::vec2(BIG);
    textureMax = glm::vec2(-BIG);
    // Vertex (i, j) lands at i * (columns + 1) + j, which the index loop below relies on.
    for (uint32_t i = 0; i <= rows; ++i) {
        for (uint32_t j = 0; j <= columns; ++j) {
            const float x = static_cast<float>(j) * ((high.x - low.x) / static_cast<float>(columns)) + low.x;
            const float y = static_cast<float>(i) * ((high.y - low.y) / static_cast<float>(rows)) + low.y;
            glm::vec2 first((x - min1.x) / (max1.x - min1.x), (y - min1.y) / (max1.y - min1.y));
            glm::vec2 second((x - min2.x) / (max2.x - min2.x) / divisor.x,
                             (y - min2.y) / (max2.y - min2.y) / divisor.y);
            // A flip changes the coordinates alone, not the positions. It follows the divisor, so
            // a second range of 0 to 2 turns into 1 to -1.
            if (config_.flipX) {
                first.x = 1.0f - first.x;
                second.x = 1.0f - second.x;
            }
            if (config_.flipY) {
                first.y = 1.0f - first.y;
                second.y = 1.0f - second.y;
            }
            const glm::vec3 p(x, y, 0.0f);
            positions.push_back(p);
            primary.push_back(first);
            secondary.push_back(second);
            aabbMin = glm::min(aabbMin, p);
            aabbMax = glm::max(aabbMax, p);
            textureMin = glm::min(textureMin, first);
            textureMax = glm::max(textureMax, first);
        }
    }

    // Four vertices are drawn as a strip without indices.
    std::vector<uint16_t> list;
    if (count != 4) {
        list.reserve(std::size_t(columns) * rows * 6);
        for (uint32_t i = 0; i < rows; ++i) {
            for (uint32_t j = 0; j < columns; ++j) {
                // Here a is the cell's first corner and c the one a row further. In a 2 by 1 grid,
                // cell 0 gives 0, 1, 3 and 1, 4, 3, both turning the same way. The casts lose
                // nothing because checkGrid has limited the vertex count.
                const auto a = static_cast<uint16_t>(i * (columns + 1) + j);
                const auto c = static_cast<uint16_t>(a + columns + 1);
                list.insert(list.end(), {a, static_cast<uint16_t>(a + 1), c, static_cast<uint16_t>(a + 1),
                                         static_cast<uint16_t>(c + 1), c});
            }
        }
    }
    buildFace(positions, primary, secondary, glm::cross(axisX, axisY), glm::vec4(axisX, 1.0f), list);
}

void Quad::buildFace(const std::vector<glm::vec3>& positions, const std::vector<glm::vec2>& primary,
                     const std::vector<glm::vec2>& secondary, const glm::vec3& normal, const glm::vec4& tangent,
                     const std::vector<uint16_t>& indexList) {
    // The tests come before the first change to the vertex and index bytes, so a throw leaves
    // those as they were.
    if (primary.size() != positions.size() || secondary.size() != positions.size())
        throw Exception("Quad: every vertex needs its position and both texture coordinates");
    const Attribute* position = layout.getAttribute(PredefinedAttribute::Position);
    const Attribute* normalAttribute = layout.getAttribute(PredefinedAttribute::Normal);
    const Attribute* tangentAttribute = layout.getAttribute(PredefinedAttribute::Tangent);
    const Attribute* uv0 = layout.getAttribute(PredefinedAttribute::Texture0);
    const Attribute* uv1 = layout.getAttribute(PredefinedAttribute::Texture1);
    // Raw floats are copied later, so an attribute of another type or length would get wrong bytes
    // or spill into its neighbour.
    if (!isAttributeFloatVector(position, 3) || !isAttributeFloatVector(normalAttribute, 3) ||
        !isAttributeFloatVector(tangentAttribute, 4) || !isAttributeFloatVector(uv0, 2) ||
        !isAttributeFloatVector(uv1, 2))
        throw Exception("Quad: the vertex layout lacks a float attribute the quad writes");
    for (uint16_t index : indexList)
        if (index >= positions.size())
            throw Exception("Quad: an index names a vertex past the last one");

    if (indexList.empty()) {
        indices.clear();
        indexType = IndexType::None;
        topology = Topology::TriangleStrip;
    } else {
        indexType = IndexType::UInt16;
        topology = Topology::Triangles;
        indices.resize(indexList.size() * sizeof(uint16_t));
        std::memcpy(indices.data(), indexList.data(), indices.size());
    }
    // The stride has to be known before the storage is sized and before putFloats computes its
    // places in it.
    layout.calculateVertexSize();
    resizeVertices(static_cast<uint32_t>(positions.size()));
    // Attributes are interleaved vertex by vertex; the face is flat, so the same normal and
    // tangent are copied into each one.
    for (std::size_t vertex = 0; vertex < positions.size(); ++vertex) {
        putFloats(*this, vertex, position, &positions[vertex].x, 3);
        putFloats(*this, vertex, normalAttribute, &normal.x, 3);
        putFloats(*this, vertex, tangentAttribute, &tangent.x, 4);
        putFloats(*this, vertex, uv0, &primary[vertex].x, 2);
        putFloats(*this, vertex, uv1, &secondary[vertex].x, 2);
    }
}

}  // namespace BV::Diorel::Primitives

/*
 * Breaks lines, wire shapes and solid shapes into coloured vertices and appends them to two
 * builders, one for line segments and one for triangles. The draw methods end in appendSegment or
 * appendTriangle, which pass raw 28-byte vertices on through appendRaw. Vertices pile up across
 * calls until clear() erases them, and updateRenderMesh() carries them into the meshes that the
 * getters hand out, so a frame runs draw, update, render, clear. bindScript offers drawing,
 * reserving and clearing to scripts and turns script numbers into vertex counts first.
 */
#include "Src/Diorel/Primitives/DebugRender.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/MeshBuilder.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

namespace {
// One vertex as the builders take it: position, then colour, 28 bytes.
struct Vertex {
    glm::vec3 position;
    glm::vec4 color;
};
// Vertices are copied to the builder as raw bytes, so padding inside the struct would shift what
// follows it. Seven floats of 4 bytes give exactly 28.
static_assert(sizeof(Vertex) == 28);

// 2π/35 in single precision: 36 entries close the circle in 35 segments.
constexpr float CIRCLE_STEP = 0.17951958f;
// Latitude of the top pole, where drawSolidSphere starts. Rounded to float it lies just past π/2,
// so its cosine is about -4.4e-8 and not exactly zero.
constexpr float HALF_PI = 1.5707964f;
constexpr double PI = 3.14159265358979323846;

// Describes Vertex to both builders: position at byte 0, colour at byte 12. Order and component
// counts must follow the struct, because appendRaw copies whole vertices without looking at their
// fields.
VertexLayout debugLayout() {
    VertexLayout layout;
    layout.addAttribute("position", AttributeType::Float, 3, false);
    // Floats are read as they are: a normalised float colour is not a vertex format Metal has.
    layout.addAttribute("color", AttributeType::Float, 4, false);
    layout.calculateVertexSize();
    return layout;
}

// N is deduced from the array, so the byte count cannot disagree with the vertex count: a segment
// gives 56 bytes, a triangle 84.
template <std::size_t N>
void appendRaw(MeshBuilder& builder, const Vertex (&vertices)[N]) {
    uint8_t bytes[sizeof(Vertex) * N];
    std::memcpy(bytes, vertices, sizeof(bytes));
    builder.appendVerticesInterleavedRaw(std::span<const uint8_t>(bytes, sizeof(bytes)));
}
}  // namespace

// Runs once, from the constructor, so drawing a circle needs no sine or cosine. The last entry,
// 35, lies at about 2π and repeats entry 0 up to rounding, which closes the circle without
// wrapping the index.
void DebugRender::initCircleVertices() {
    for (std::size_t i = 0; i < circleVertices_.size(); ++i) {
        const float angle = static_cast<float>(i) * CIRCLE_STEP;
        circleVertices_[i] = glm::vec2(std::cos(angle), std::sin(angle));
    }
}

// Both builders share one layout, and neither uses indices, so a corner shared by two segments or
// triangles is stored once for each. The mesh pointers are fetched once and kept, so the getters
// return the same objects for the life of the instance.
DebugRender::DebugRender() {
    initCircleVertices();
    const VertexLayout layout = debugLayout();
    linesBuilder_ = std::make_shared<MeshBuilder>(layout);
    trianglesBuilder_ = std::make_unique<MeshBuilder>(layout);
    trianglesBuilder_->setTopology(Topology::Triangles);
    trianglesBuilder_->setIndexType(IndexType::None);
    linesBuilder_->setTopology(Topology::Lines);
    linesBuilder_->setIndexType(IndexType::None);
    linesMesh_ = linesBuilder_->getMesh();
    trianglesMesh_ = trianglesBuilder_->getMesh();
}

// Defined here because the header only forward-declares MeshBuilder, and the unique_ptr needs the
// full type to delete it.
DebugRender::~DebugRender() = default;

void DebugRender::appendSegment(const glm::vec3& a, const glm::vec3& b, const glm::vec4& color) {
    const Vertex vertices[2] = {{a, color}, {b, color}};
    appendRaw(*linesBuilder_, vertices);
}

void DebugRender::appendTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec4& color) {
    const Vertex vertices[3] = {{a, color}, {b, color}, {c, color}};
    appendRaw(*trianglesBuilder_, vertices);
}

void DebugRender::drawLine(const glm::vec3& start, const glm::vec3& end, const glm::vec4& color) {
    appendSegment(start, end, color);
}

void DebugRender::drawBrokenLine(const std::vector<glm::vec3>& points, const glm::vec4& color) {
    // Starting at 1 makes an empty or one-point list draw nothing, with no size() - 1 to wrap
    // round at zero. Four points give three segments, so six vertices, and the end is not joined
    // to the start.
    for (std::size_t k = 1; k < points.size(); ++k)
        appendSegment(points[k - 1], points[k], color);
}

void DebugRender::drawCircle(const glm::vec3& center, float radius, const glm::vec4& color) {
    drawCircleOnPlane(center, radius, color, CirclePlane::XY);
}

// The index may be 34 at most, since the entry after it is read too. The loop in drawCircleOnPlane
// stops in time through its i + 1 < size() test.
void DebugRender::setCircleVerticesToPoints(float& x0, float& y0, float& x1, float& y1, std::size_t index) const {
    x0 = circleVertices_[index].x;
    y0 = circleVertices_[index].y;
    x1 = circleVertices_[index + 1].x;
    y1 = circleVertices_[index + 1].y;
}

// The sine comes first in the argument list, and drawSolidSphere relies on that order to send each
// result to the right axis.
void DebugRender::calcCoordsWithAngle(float angle, float& sine, float& cosine, float radius) {
    sine = radius * std::sin(angle);
    cosine = radius * std::cos(angle);
}

// The cosine goes to the first axis named by the plane and the sine to the second, while the third
// keeps the centre's value. A circle takes 35 segments, so 70 vertices, whatever its radius.
void DebugRender::drawCircleOnPlane(const glm::vec3& center, float radius, const glm::vec4& color, CirclePlane plane) {
    const auto point = [&](float c, float s) {
        switch (plane) {
            case CirclePlane::XY: return center + glm::vec3(radius * c, radius * s, 0.0f);
            case CirclePlane::YZ: return center + glm::vec3(0.0f, radius * c, radius * s);
            case CirclePlane::XZ: return center + glm::vec3(radius * c, 0.0f, radius * s);
        }
        // Reached only by a value cast from outside the three planes; the circle then shrinks to
        // its centre.
        return center;
    };
    for (std::size_t i = 0; i + 1 < circleVertices_.size(); ++i) {
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
        setCircleVerticesToPoints(x0, y0, x1, y1, i);
        appendSegment(point(x0, y0), point(x1, y1), color);
    }
}

// Three great circles, one per plane, stand in for the surface: 105 segments, 210 vertices.
void DebugRender::drawSphere(const glm::vec3& center, float radius, const glm::vec4& color) {
    drawCircleOnPlane(center, radius, color, CirclePlane::XY);
    drawCircleOnPlane(center, radius, color, CirclePlane::YZ);
    drawCircleOnPlane(center, radius, color, CirclePlane::XZ);
}

void DebugRender::drawBox(const glm::vec3& center, float width, float height, float depth, const glm::vec4& color) {
    const glm::vec3 half(width / 2.0f, height / 2.0f, depth / 2.0f);
    // Signs of -1 or 1 pick a corner. A box of 2 by 4 by 6 at the origin has its (-1, 1, 1) corner
    // at (-1, 2, 3).
    const auto corner = [&](float sx, float sy, float sz) { return center + glm::vec3(sx, sy, sz) * half; };
    // Front face (z+), the x+ edges back, the back face, then the remaining side edges.
    static constexpr float EDGES[12][6] = {
        {-1, 1, 1, 1, 1, 1},     {1, 1, 1, 1, -1, 1},     {1, -1, 1, -1, -1, 1}, {-1, -1, 1, -1, 1, 1},
        {1, 1, 1, 1, 1, -1},     {1, 1, -1, 1, -1, -1},   {1, -1, -1, 1, -1, 1}, {1, 1, -1, -1, 1, -1},
        {-1, -1, -1, 1, -1, -1}, {-1, -1, -1, -1, 1, -1}, {-1, 1, -1, -1, 1, 1}, {-1, -1, 1, -1, -1, -1},
    };
    // The two ends of an entry differ in one sign, so it runs along one axis; four entries per
    // axis make up the 12 edges and 24 vertices.
    for (const auto& e : EDGES)
        appendSegment(corner(e[0], e[1], e[2]), corner(e[3], e[4], e[5]), color);
}

void DebugRender::drawSolidTriangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                                    const glm::vec4& color) {
    appendTriangle(a, b, c, color);
}

void DebugRender::drawSolidBox(const glm::vec3& center, float width, float height, float depth,
                               const glm::vec4& color) {
    const float l = center.x - width / 2.0f, r = center.x + width / 2.0f;
    const float b = center.y - height / 2.0f, t = center.y + height / 2.0f;
    // Here n is the lower z and f the higher one, so the face marked front below is the one at f,
    // as in drawBox.
    const float n = center.z - depth / 2.0f, f = center.z + depth / 2.0f;
    const glm::vec3 ltn(l, t, n), ltf(l, t, f), rtf(r, t, f), rtn(r, t, n);
    const glm::vec3 lbn(l, b, n), lbf(l, b, f), rbf(r, b, f), rbn(r, b, n);
    // With positive sizes, corners run counter-clockwise seen from outside. For the first top
    // triangle, (ltf - ltn) x (rtf - ltn) points to +y. Keep this order when editing, or culling
    // and facing will differ between faces.
    const glm::vec3 triangles[12][3] = {
        {ltn, ltf, rtf}, {rtf, rtn, ltn},  // top
        {lbn, rbn, rbf}, {rbf, lbf, lbn},  // bottom
        {rtf, rbf, rbn}, {rbn, rtn, rtf},  // right
        {ltn, lbn, lbf}, {lbf, ltf, ltn},  // left
        {ltf, lbf, rbf}, {rbf, rtf, ltf},  // front
        {rtn, rbn, lbn}, {lbn, ltn, rtn},  // back
    };
    for (const auto& tri : triangles)
        appendTriangle(tri[0], tri[1], tri[2], color);
}

// Walks rings from the top pole (+z) down to the bottom one and splits each cell between two rings
// into two triangles. This gives 2 * sectors * (stacks - 1) triangles: the defaults of 72 and 24
// make 3312, or 9936 vertices. A single stack has only pole rows and draws nothing.
void DebugRender::drawSolidSphere(const glm::vec3& center, float radius, const glm::vec4& color, uint32_t sectors,
                                  uint32_t stacks) {
    if (sectors == 0)
        sectors = DebugRenderConsts::DEFAULT_SPHERE_SECTORS;
    if (stacks == 0)
        stacks = DebugRenderConsts::DEFAULT_SPHERE_STACKS;
    // Divided in double and rounded to float once, so that less error builds up when the step is
    // multiplied by a large index.
    const auto sectorStep = static_cast<float>(2.0 * PI / sectors);
    const auto stackStep = static_cast<float>(PI / stacks);
    // Latitude phi first gives the height z and the radius of the ring at that height; longitude
    // theta then places x and y on that ring. For radius 2, phi = 0 and theta = 0 give (2, 0, 0)
    // from the centre.
    const auto point = [&](float phi, float theta) {
        float z = 0.0f, ring = 0.0f, x = 0.0f, y = 0.0f;
        calcCoordsWithAngle(phi, z, ring, radius);
        calcCoordsWithAngle(theta, y, x, ring);
        return center + glm::vec3(x, y, z);
    };
    for (uint32_t i = 0; i < stacks; ++i) {
        const float phi1 = HALF_PI - static_cast<float>(i) * stackStep;
        const float phi2 = HALF_PI - static_cast<float>(i + 1) * stackStep;
        for (uint32_t j = 0; j < sectors; ++j) {
            const float theta1 = static_cast<float>(j) * sectorStep;
            // The next sector computes its theta1 from the same product, so neighbouring cells
            // meet. The last one ends at about 2π and does not wrap back to 0.
            const float theta2 = static_cast<float>(j + 1) * sectorStep;
            // In the top row both phi1 corners fall on the pole, so this triangle would have no
            // area.
            if (i != 0)
                appendTriangle(point(phi1, theta1), point(phi2, theta1), point(phi1, theta2), color);
            // In the bottom row the two phi2 corners meet at the other pole, so this half is left
            // out there.
            if (i + 1 != stacks)
                appendTriangle(point(phi1, theta2), point(phi2, theta1), point(phi2, theta2), color);
        }
    }
}

// The limit itself is refused: 16777215 passes, 16777216 throws. Only reservations come through
// here; the draw methods do not count against it.
void DebugRender::checkLimit(uint64_t count) {
    if (count >= DebugRenderConsts::MAX_VERTICES)
        throw Exception("Maximum of " + std::to_string(DebugRenderConsts::MAX_VERTICES) + " vertices allowed.");
}

void DebugRender::reserveVerticesForMeshBuider(MeshBuilder& builder, uint64_t count) {
    // Asking for 40 after 100 leaves 100 in place.
    if (builder.getReservedVerticesCount() < count)
        builder.setReservedVerticesSize(count);
}

// Reserves for lines only; triangles need reserveVerticesForTopology.
void DebugRender::reserveVertices(uint64_t count) {
    checkLimit(count);
    reserveVerticesForMeshBuider(*linesBuilder_, count);
}

void DebugRender::reserveVerticesForTopology(uint64_t count, Topology topology) {
    checkLimit(count);
    if (topology == Topology::Triangles)
        reserveVerticesForMeshBuider(*trianglesBuilder_, count);
    else if (topology == Topology::Lines)
        reserveVerticesForMeshBuider(*linesBuilder_, count);
}

uint64_t DebugRender::getReservedVertexCount() const { return linesBuilder_->getReservedVerticesCount(); }

bool DebugRender::isLinesTopologyMeshEmpty() const { return linesBuilder_->getVerticesCount() == 0; }
bool DebugRender::isTrianglesTopologyMeshEmpty() const { return trianglesBuilder_->getVerticesCount() == 0; }

// An empty builder is skipped, so this leaves its mesh untouched after clear(). Readers should use
// the empty tests, not the mesh pointer, to tell whether there is something to draw.
void DebugRender::updateRenderMesh() {
    if (!isLinesTopologyMeshEmpty())
        linesBuilder_->updateMesh();
    if (!isTrianglesTopologyMeshEmpty())
        trianglesBuilder_->updateMesh();
}

void DebugRender::clear() {
    if (!isLinesTopologyMeshEmpty())
        linesBuilder_->eraseVertices(0, linesBuilder_->getVerticesCount());
    if (!isTrianglesTopologyMeshEmpty())
        trianglesBuilder_->eraseVertices(0, trianglesBuilder_->getVerticesCount());
}

void DebugRender::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = DebugRender;
    // Script counts are numbers: a negative or non-number count reserves nothing.
    const auto toCount = [](double count) -> uint64_t {
        // Written as a negated test so that NaN, for which every comparison is false, also ends up
        // as 0.
        if (!(count > 0.0))
            return 0;
        // Converting a double too large for uint64_t is undefined, so big counts and infinity stop
        // at the maximum, which checkLimit then refuses with an exception. Smaller counts lose
        // their fraction: 2.7 becomes 2.
        if (count >= static_cast<double>(DebugRenderConsts::MAX_VERTICES))
            return DebugRenderConsts::MAX_VERTICES;
        return static_cast<uint64_t>(count);
    };
    binder.beginClass<DebugRender, ScriptObject>("DebugRender", INTERNAL);
    // These four flags are only stored by this class: setting isAutoClear erases nothing by
    // itself, and the draw methods read none of them.
    binder.addProperty("isAutoClear", &Self::getAutoClear, &Self::setAutoClear, INTERNAL);
    binder.addProperty("depthTest", &Self::getDepthTest, &Self::setDepthTest, INTERNAL);
    binder.addProperty("depthWrite", &Self::getDepthWrite, &Self::setDepthWrite, INTERNAL);
    binder.addProperty("isBlendModeNormalAvailable", &Self::getBlendAvailable, &Self::setBlendAvailable, INTERNAL);
    // The topology arrives as a plain integer and is cast unchecked. A value that is neither Lines
    // nor Triangles reserves nothing, though its count must still pass the limit.
    binder.addExternalMethod(
        "reserveVerticesForTopology",
        [toCount](Self& self, double count, int32_t topology) {
            self.reserveVerticesForTopology(toCount(count), static_cast<Topology>(topology));
        },
        INTERNAL);
    binder.addExternalMethod(
        "drawLine", [](Self& self, glm::vec3 a, glm::vec3 b, glm::vec4 color) { self.drawLine(a, b, color); },
        INTERNAL);
    binder.addExternalMethod(
        "drawCircle", [](Self& self, glm::vec3 c, float r, glm::vec4 color) { self.drawCircle(c, r, color); },
        INTERNAL);
    binder.addExternalMethod(
        "drawSphere", [](Self& self, glm::vec3 c, float r, glm::vec4 color) { self.drawSphere(c, r, color); },
        INTERNAL);
    binder.addExternalMethod(
        "drawBrokenLine",
        [](Self& self, std::vector<glm::vec3> points, glm::vec4 color) { self.drawBrokenLine(points, color); },
        INTERNAL);
    binder.addExternalMethod(
        "drawBox",
        [](Self& self, glm::vec3 c, float w, float h, float d, glm::vec4 color) { self.drawBox(c, w, h, d, color); },
        INTERNAL);
    binder.addExternalMethod(
        "drawSolidTriangle",
        [](Self& self, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec4 color) {
            self.drawSolidTriangle(a, b, c, color);
        },
        INTERNAL);
    binder.addExternalMethod(
        "drawSolidBox",
        [](Self& self, glm::vec3 c, float w, float h, float d, glm::vec4 color) {
            self.drawSolidBox(c, w, h, d, color);
        },
        INTERNAL);
    // Scripts give no sector or stack count and get the default sphere of 9936 vertices.
    binder.addExternalMethod(
        "drawSolidSphere",
        [](Self& self, glm::vec3 c, float r, glm::vec4 color) { self.drawSolidSphereDefault(c, r, color); }, INTERNAL);
    binder.addMethod("clear", &Self::clear, INTERNAL);
    binder.addExternalMethod(
        "reserveVertices", [toCount](Self& self, double count) { self.reserveVertices(toCount(count)); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives

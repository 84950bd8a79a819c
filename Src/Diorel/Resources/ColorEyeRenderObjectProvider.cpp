/*
 * Turns one face's flat landmarks into a triangle mesh that is rebuilt on every call to update.
 * Each chosen eye passes through contour, triangles with weights, and texture coordinates in
 * per-eye scratch vectors, whose contents are then appended to three parallel lists and packed
 * into the vertex bytes. The scratch vectors are members so that their capacity is reused, which
 * means the helpers overwrite each other's results and must run in the order update uses. The
 * settings come from the scene file or a replay table; update does not look at faceIndex, so the
 * caller has to pass the landmarks of the right face.
 */
#include "Src/Diorel/Resources/ColorEyeRenderObjectProvider.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {

namespace Keys {
// read and write share these keys, so renaming one makes scenes saved earlier fall back to the
// default for that setting.
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key EYE_INDEX("eyeIndex");
constexpr Serialization::Key WEIGHT("weight");
constexpr Serialization::Key INTERNAL_RATIO("internalContourRatio");
constexpr Serialization::Key EXTERNAL_RATIO("externalContourRatio");
constexpr Serialization::Key ENABLE_ROTATION("enableRotation");
}  // namespace Keys

namespace Flags {
// These bits are combined in Settings::flags and recorded in replay entries. They differ from the
// scene file's eyeIndex, where 0, 1 and 2 mean first, second and both.
constexpr uint8_t FIRST_EYE = 1;
constexpr uint8_t SECOND_EYE = 2;
constexpr uint8_t ROTATION = 4;
}  // namespace Flags

// Sixteen floats of four bytes. The vertex layout and the values array in update must both keep to
// this size.
constexpr uint32_t VERTEX_SIZE = 64;
// Positions in expressionWeights of the closing amount for eye 0 and eye 1.
constexpr std::size_t LEFT_CLOSING = 5;
constexpr std::size_t RIGHT_CLOSING = 6;

}  // namespace

void ColorEyeRenderObjectProvider::setRotationEnabled(bool value) {
    settings_.flags =
        static_cast<uint8_t>(value ? settings_.flags | Flags::ROTATION : settings_.flags & ~Flags::ROTATION);
}

// Sweeps from b to c around a, blending the radius linearly between the two distances. Both b and
// c must differ from a, because the lengths are divisors. The result refers to arc_, which the
// next call overwrites, so copy it before calling again.
const std::vector<glm::vec2>& ColorEyeRenderObjectProvider::generateIrisLandmarks(glm::vec2 a, glm::vec2 b,
                                                                                  glm::vec2 c) {
    const glm::vec2 u = b - a, v = c - a;
    const float r0 = glm::length(u), r1 = glm::length(v);
    // Rounding can push the cosine just past 1, where acos gives NaN; the clamp prevents that.
    const float angle = std::acos(std::clamp(glm::dot(u, v) / (r0 * r1), -1.0f, 1.0f));
    // acos yields an angle from 0 to pi without a direction. The sign of the cross product
    // supplies it, so the sweep takes the shorter way round from b to c.
    const float sign = u.x * v.y - v.x * u.y > 0.0f ? 1.0f : -1.0f;
    const glm::vec2 d = u / r0;
    arc_.clear();
    for (std::size_t k = 0; k < ColorEyeConstants::ARC_POINTS; ++k) {
        // The step is one over ARC_POINTS - 1, so that k = 8 gives t = 1 and lands in the
        // direction of c. Changing ARC_POINTS means changing this step too.
        const float t = static_cast<float>(k) * 0.125f;
        // The arc is pushed out by five percent: with r0 = 10, r1 = 12 and t = 0.5 the radius is
        // 11 * 1.05 = 11.55.
        const float r = (r0 + (r1 - r0) * t) * 1.05f;
        const float theta = t * angle * sign;
        arc_.emplace_back(a.x + std::cos(theta) * d.x * r - std::sin(theta) * d.y * r,
                          a.y + std::sin(theta) * d.x * r + std::cos(theta) * d.y * r);
    }
    return arc_;
}

// Appends to both vectors without clearing them. Element 0 of q is the centre and the rest is a
// closed ring; a contour with no ring point adds nothing.
void ColorEyeRenderObjectProvider::generateIrisVertexesAndWeights(std::span<const glm::vec2> q, float t,
                                                                  std::vector<glm::vec2>& vertices,
                                                                  std::vector<float>& weights) const {
    if (q.size() < 2)
        return;
    const glm::vec2 centre = q[0];
    const std::size_t n = q.size() - 1;
    const auto inner = [&](std::size_t i) { return centre + (q[i + 1] - centre) * settings_.internalContourRatio; };
    const auto outer = [&](std::size_t i) { return centre + (q[i + 1] - centre) * settings_.externalContourRatio; };
    for (std::size_t i = 0; i < n; ++i) {
        // The modulo joins the last ring point to the first and so closes the ring.
        const std::size_t j = (i + 1) % n;
        // Three triangles per ring step, all wound the same way: one from the centre to the inner
        // ring, then two filling the band between the rings. The mesh has no indices, so shared
        // corners are repeated. The weights below follow this exact order, with zero at the outer
        // corners.
        vertices.insert(vertices.end(),
                        {centre, inner(i), inner(j), inner(i), outer(i), outer(j), inner(j), inner(i), outer(j)});
        weights.insert(weights.end(), {t, t, t, t, 0.0f, 0.0f, t, t, 0.0f});
    }
}

// Maps the eye's horizontal extent to 0..1 and centres it vertically on 0.5, without any turn.
void ColorEyeRenderObjectProvider::buildIrisTexCoordsLegacy(std::span<const glm::vec2> vertices, float aspect) {
    // These starting bounds rely on vertices already divided by the image size, within 0..1.
    glm::vec2 low(1.0f), high(0.0f);
    for (const glm::vec2& v : vertices) {
        low = glm::min(low, v);
        high = glm::max(high, v);
    }
    const float width = high.x - low.x;
    const float sx = 1.0f / width;
    const float cy = (high.y + low.y) / 2.0f;
    // The vertical scale is derived from the width, not the height, so the eye's height does not
    // stretch the texture. With width 0.1 and aspect 0.5625 both scales are 10; with aspect 1.125
    // the vertical one is 5.
    const float sy = 1.0f / (width * aspect / 0.5625f);
    eyeTexCoords_.clear();
    for (const glm::vec2& v : vertices)
        eyeTexCoords_.emplace_back((v.x - low.x) * sx, (v.y - cy) * sy + 0.5f);
}

// Turns the vertices about the centre of their bounding box, then applies one scale to both axes
// so that the turned width spans one texture unit.
void ColorEyeRenderObjectProvider::buildIrisTexCoords(std::span<const glm::vec2> vertices, float theta, float aspect) {
    const float s = std::sin(theta), c = std::cos(theta);
    glm::vec2 low(1000.0f), high(-1000.0f);
    for (const glm::vec2& v : vertices) {
        low = glm::min(low, v);
        high = glm::max(high, v);
    }
    // Multiplying x by the aspect puts both axes in units of image height. Without it the turn
    // would shear the iris on a picture that is not square.
    const glm::vec2 centre((high.x + low.x) / 2.0f * aspect, (high.y + low.y) / 2.0f);
    rotated_.clear();
    float minX = 1000.0f, maxX = -1000.0f;
    for (const glm::vec2& v : vertices) {
        const glm::vec2 q(v.x * aspect - centre.x, v.y - centre.y);
        // In these coordinates this is a turn by minus theta: for theta = pi/2 the offset (1, 0)
        // becomes (0, -1).
        const glm::vec2 p(c * q.x + s * q.y + centre.x, c * q.y - s * q.x + centre.y);
        rotated_.push_back(p);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
    }
    const float scale = 1.0f / (maxX - minX);
    eyeTexCoords_.clear();
    for (const glm::vec2& p : rotated_)
        eyeTexCoords_.push_back((p - centre) * scale + glm::vec2(0.5f));
}

void ColorEyeRenderObjectProvider::update(const Rendering::FlatLandmarks& landmarks, float xs) {
    const float w = landmarks.width, h = landmarks.height;
    const float aspect = w / h;
    // The totals start empty on each call, so an eye that is skipped now leaves nothing behind
    // from the previous frame.
    vertices_.clear();
    texCoords_.clear();
    weights_.clear();
    const bool first = (settings_.flags & Flags::FIRST_EYE) != 0;
    const bool second = (settings_.flags & Flags::SECOND_EYE) != 0;
    // One eye when exactly one is chosen, else both: a fixed list, so the frame allocates nothing.
    const int eyes[2] = {first != second ? (first ? 0 : 1) : 0, 1};
    const std::span<const int> chosen(eyes, first != second ? 1 : 2);
    for (int e : chosen) {
        const std::size_t start = landmarks.irisStart[static_cast<std::size_t>(e)];
        // Fewer than nine iris points, or points past the landmarks: nothing to draw.
        if (landmarks.irisCount[static_cast<std::size_t>(e)] < ColorEyeConstants::IRIS_POINTS ||
            start + ColorEyeConstants::IRIS_POINTS > landmarks.points.size())
            continue;
        const std::size_t closingIndex = e == 0 ? LEFT_CLOSING : RIGHT_CLOSING;
        const float closing =
            closingIndex < landmarks.expressionWeights.size() ? landmarks.expressionWeights[closingIndex] : 0.0f;
        // For example, closing 0.25 with weight 0.8 gives 0.6. A missing expression weight counts
        // as a fully open eye.
        const float eyeWeight = (1.0f - closing) * settings_.weight;
        const auto p = [&](std::size_t k) { return landmarks.points[start + k]; };
        contour_.clear();
        // The contour is the centre followed by 20 ring points: nine on the arc from 2 to 8,
        // landmark 7, nine on the arc from 6 to 4, and landmark 3. That makes 180 vertices per
        // eye.
        contour_.push_back(p(0));
        const auto& upper = generateIrisLandmarks(p(0), p(2), p(8));
        contour_.insert(contour_.end(), upper.begin(), upper.end());
        contour_.push_back(p(7));
        const auto& lower = generateIrisLandmarks(p(0), p(6), p(4));
        contour_.insert(contour_.end(), lower.begin(), lower.end());
        contour_.push_back(p(3));
        // Normalising waits until the arcs are built, because their lengths and angles are only
        // true in units that are equal on both axes.
        for (glm::vec2& point : contour_)
            point = glm::vec2(point.x / w, point.y / h);
        eyeVertices_.clear();
        eyeWeights_.clear();
        generateIrisVertexesAndWeights(contour_, eyeWeight, eyeVertices_, eyeWeights_);
        if ((settings_.flags & Flags::ROTATION) != 0)
            buildIrisTexCoords(eyeVertices_, -landmarks.eulerAngles[2], aspect);
        else
            buildIrisTexCoordsLegacy(eyeVertices_, aspect);
        // The three totals must grow together, since the packing loop reads all of them with one
        // index.
        texCoords_.insert(texCoords_.end(), eyeTexCoords_.begin(), eyeTexCoords_.end());
        vertices_.insert(vertices_.end(), eyeVertices_.begin(), eyeVertices_.end());
        weights_.insert(weights_.end(), eyeWeights_.begin(), eyeWeights_.end());
    }
    // The mesh object and its layout are made once; later calls replace only the vertex bytes.
    if (!mesh_) {
        mesh_ = std::make_shared<Primitives::Mesh>();
        mesh_->layout =
            Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultNormalAttribute(),
                                     Primitives::defaultTangentAttribute(), Primitives::defaultTexture0Attribute(),
                                     Primitives::defaultColorAttribute()};
        mesh_->layout.calculateVertexSize();
        mesh_->indexType = Primitives::IndexType::None;
        mesh_->topology = Primitives::Topology::Triangles;
        // The bounds are fixed to the -1..1 square and do not follow the vertices.
        mesh_->aabbMin = glm::vec3(-1.0f, -1.0f, 0.0f);
        mesh_->aabbMax = glm::vec3(1.0f, 1.0f, 0.0f);
        setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
        setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    }
    const glm::vec3 angles = landmarks.eulerAngles;
    // glm::rotate multiplies on the right, so the turn about x acts on a vector first, then y,
    // then z. The resulting normal and tangent are shared by all vertices.
    glm::mat4 r = glm::rotate(glm::mat4(1.0f), angles[0], glm::vec3(0, 0, 1));
    r = glm::rotate(r, -angles[1], glm::vec3(0, 1, 0));
    r = glm::rotate(r, -angles[2], glm::vec3(1, 0, 0));
    const glm::vec3 normal = glm::vec3(r * glm::vec4(0, 0, 1, 0));
    const glm::vec3 tangent = glm::vec3(r * glm::vec4(1, 0, 0, 0));
    const std::size_t n = texCoords_.size();
    mesh_->vertices.resize(n * VERTEX_SIZE);
    for (std::size_t i = 0; i < n; ++i) {
        // Converts 0..1 with y down to -1..1 with y up: with xs = 1, the point (0.75, 0.25)
        // becomes (0.5, 0.5).
        const auto x = static_cast<float>((2.0 * vertices_[i].x - 1.0) * xs);
        const auto y = static_cast<float>(1.0 - 2.0 * vertices_[i].y);
        // The order must match the layout: position, normal, tangent with its fourth component,
        // texture coordinate with v flipped, and colour. The weight travels as the colour's alpha.
        const float values[16] = {x,         y,         0.0f,      normal.x,   normal.y,        normal.z,
                                  tangent.x, tangent.y, tangent.z, 1.0f,       texCoords_[i].x, 1.0f - texCoords_[i].y,
                                  1.0f,      1.0f,      1.0f,      weights_[i]};
        std::memcpy(mesh_->vertices.data() + i * VERTEX_SIZE, values, sizeof(values));
    }
    MeshRenderObjectProvider::update(mesh_);
}

void ColorEyeRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    // Clearing first drops the eye bits of an earlier read, since the cases below only add bits.
    settings_.flags = 0;
    settings_.faceIndex = static_cast<int16_t>(context->readInt32(Keys::FACE_INDEX, 0));
    switch (context->readInt32(Keys::EYE_INDEX, 0)) {
        case 0: settings_.flags |= Flags::FIRST_EYE; break;
        case 1: settings_.flags |= Flags::SECOND_EYE; break;
        case 2: settings_.flags |= Flags::FIRST_EYE | Flags::SECOND_EYE; break;
        // An unknown index leaves both eye bits clear. update then draws both eyes, and write
        // saves the value as 2.
        default: break;
    }
    settings_.weight = context->readFloat(Keys::WEIGHT, 1.0f);
    settings_.internalContourRatio = context->readFloat(Keys::INTERNAL_RATIO, 0.75f);
    settings_.externalContourRatio = context->readFloat(Keys::EXTERNAL_RATIO, 0.98f);
    setRotationEnabled(context->readBool(Keys::ENABLE_ROTATION, false));
}

void ColorEyeRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    const uint8_t eyes = settings_.flags & (Flags::FIRST_EYE | Flags::SECOND_EYE);
    context->writeInt32(Keys::FACE_INDEX, settings_.faceIndex);
    context->writeInt32(Keys::EYE_INDEX, eyes == Flags::FIRST_EYE ? 0 : eyes == Flags::SECOND_EYE ? 1 : 2);
    context->writeFloat(Keys::WEIGHT, settings_.weight);
    context->writeFloat(Keys::INTERNAL_RATIO, settings_.internalContourRatio);
    context->writeFloat(Keys::EXTERNAL_RATIO, settings_.externalContourRatio);
    context->writeBool(Keys::ENABLE_ROTATION, (settings_.flags & Flags::ROTATION) != 0);
}

void ColorEyeRenderObjectProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(ColorEyeRenderObjectProvider::typeNameString) + ".ReplayEntry", false);
}

void ColorEyeRenderObjectProvider::recordResourcesToReplay(ReplayTable* table,
                                                           std::span<const IReplayResource* const> resources,
                                                           ReplayResourceRegistry&) {
    if (!table)
        return;
    // Entries line up with the resources by index. A resource of another type keeps its slot, but
    // its settings are not written.
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i)
        if (const auto* provider = dynamic_cast<const ColorEyeRenderObjectProvider*>(resources[i]))
            table->entries[i].settings = provider->settings_;
}

void ColorEyeRenderObjectProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<ColorEyeRenderObjectProvider>>& providers,
    ReplayResourceLoader&) {
    // A null table empties the list. Existing providers are reused and new ones are made without a
    // scene; only settings are restored, so the mesh has to come from a later update.
    providers.resize(table ? table->entries.size() : 0);
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (!providers[i])
            providers[i] = std::make_shared<ColorEyeRenderObjectProvider>(nullptr);
        providers[i]->settings_ = table->entries[i].settings;
    }
}

}  // namespace BV::Diorel::Resources

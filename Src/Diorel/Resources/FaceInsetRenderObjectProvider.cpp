/*
 * Turns the pose of a tracked face into a triangle mesh that shows one region of it upright, with
 * a soft rim. A landmark set is reduced to UpdateArgs, which pose the Candide model; its projected
 * vertices give the region, the hull, the spline contour and at last the vertex and index bytes of
 * one reused mesh. The steps share regionCenter_, aspect_ and the model's screen size, so
 * updateInternal must run them in its order. Settings come from a scene section or from replay,
 * and take effect at the next update that gets as far as building a mesh.
 */
#include "Src/Diorel/Resources/FaceInsetRenderObjectProvider.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Tweens/SplineTween.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"

namespace BV::Diorel::Resources {

// The projection is written into the two fixed arrays.
static_assert(CandideConstants::MAX_VERTICES <= FaceInsetConstants::MODEL_VERTICES);

namespace {
namespace Keys {
constexpr Serialization::Key INDICES_FILE("indicesFileName");
constexpr Serialization::Key BARYCENTRIC("candideBarycentricVertices");
// The same name as INDICES below, without a clash: this one is read inside an element of the
// barycentric list, the other at the level of the section.
constexpr Serialization::Key BARYCENTRIC_INDICES("indices");
constexpr Serialization::Key BARYCENTRIC_WEIGHTS("weights");
constexpr Serialization::Key INDICES("indices");
constexpr Serialization::Key SCALE_FACTOR("scaleFactor");
constexpr Serialization::Key SUBDIVIDED("numSubdivided");
constexpr Serialization::Key PIVOT("pivot");
constexpr Serialization::Key CONTRACTION("contraction");
constexpr Serialization::Key EXPANSION("expansion");
constexpr Serialization::Key FLIP_X("flipX");
constexpr Serialization::Key FLIP_Y("flipY");
constexpr Serialization::Key UV_SCALE("uvScale");
constexpr Serialization::Key UV_OFFSET("uvOffset");
}  // namespace Keys

// Position (3), texture 0 (2), texture 1 (2).
constexpr std::size_t VERTEX_FLOATS = 7;

// Rounds halves up, 4.5 to 5, and adds in double so the sum is not rounded to float first.
// checkIndex has to round in the same way, or an index could pass the check and then pick another
// vertex.
std::size_t roundedIndex(float index) { return static_cast<std::size_t>(std::trunc(double(index) + 0.5)); }

// Space and the codes 9 to 13, regardless of locale. An indices file uses them as separators, so
// those six codes cannot stand for a vertex there.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

FaceInsetRenderObjectProvider::FaceInsetRenderObjectProvider(Scene* scene)
    : MeshRenderObjectProvider(scene),
      candide_(std::make_unique<Candide>(true)),
      mesh_(std::make_shared<Primitives::Mesh>()) {
    // The attribute order has to match the seven floats that updateInternal writes per vertex; a
    // change to one needs the same change in the other and in VERTEX_FLOATS.
    mesh_->layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultTexture0Attribute(),
                                 Primitives::defaultTexture1Attribute()};
    mesh_->layout.calculateVertexSize();
    // Sixteen bits are enough: numSubdivided is at most 255, which gives 1 + 3 * 255 = 766
    // vertices.
    mesh_->indexType = Primitives::IndexType::UInt16;
    mesh_->topology = Primitives::Topology::Triangles;
    // A flat box over the whole device square stands in until the first update computes the real
    // bounds.
    mesh_->aabbMin = glm::vec3(-1.0f, -1.0f, 0.0f);
    mesh_->aabbMax = glm::vec3(1.0f, 1.0f, 0.0f);
    // Both buffers are rewritten with each new mesh, hence the dynamic usage.
    setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    MeshRenderObjectProvider::update(mesh_);
}

// Defaulted here because the header only forward-declares Candide, and destroying the unique_ptr
// needs the complete type.
FaceInsetRenderObjectProvider::~FaceInsetRenderObjectProvider() = default;

void FaceInsetRenderObjectProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

void FaceInsetRenderObjectProvider::checkIndex(float index) const {
    const double rounded = std::trunc(double(index) + 0.5);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(rounded >= 0.0 && rounded < static_cast<double>(candide_->getVerticesCount())))
        fail("Candide index is out of bounds");
}

void FaceInsetRenderObjectProvider::setCandideBarycentricVertices(const std::vector<BarycentricVertex>& vertices) {
    for (const auto& [corners, weights] : vertices)
        for (int c = 0; c < 3; ++c)
            checkIndex(corners[c]);
    barycentric_ = vertices;
}

void FaceInsetRenderObjectProvider::setIndices(const std::vector<std::uint8_t>& region) {
    for (const std::uint8_t index : region)
        checkIndex(index);
    indices = region;
}

// The factor that brings a region to a size independent of how large the face is in the image. The
// model's width is taken as a share of the screen width: a share of 0.25 gives 0.5 / 0.25 = 2,
// times the default scaleFactor 13 makes 26, and a face twice as wide gets half of that. It reads
// the size and screen size from the model, so the model must be posed first.
float FaceInsetRenderObjectProvider::insetScale() const {
    const float size = candide_->getSize().x;
    const auto screenWidth = static_cast<float>(candide_->getScreenSize().width);
    return 0.5f / (size / screenWidth) * scaleFactor;
}

void FaceInsetRenderObjectProvider::update(const Infrastructure::ITrackingFrame& frame, std::size_t faceIndex) {
    if (faceIndex >= frame.getFaceLandmarkCount())
        return;
    if (const Landmarks* face = frame.getFaceLandmarks(faceIndex))
        update(*face);
}

// Gathers from the landmarks all that the mesh depends on, so that a replay can rebuild it without
// them. Scale, roll and translation come from the Candide transform, the rotation from the rigid
// body transform.
void FaceInsetRenderObjectProvider::update(const Landmarks& face) {
    const SimilarityTransform3D<float>& m = face.candideData.transform;
    UpdateArgs args;
    args.screenWidth = static_cast<std::uint16_t>(face.size.width);
    args.screenHeight = static_cast<std::uint16_t>(face.size.height);
    // A row of a rotation times a uniform scale has the scale as its length, so the first row is
    // enough.
    args.faceScale = std::sqrt(m.at(0, 0) * m.at(0, 0) + m.at(0, 1) * m.at(0, 1) + m.at(0, 2) * m.at(0, 2));
    // The scale cancels out in the quotient: equal entries, both positive, give 45 degrees at any
    // face size.
    args.roll = std::atan2(m.at(1, 0), m.at(0, 0));
    const std::array<float, 4> q = matrixToQuaternion(face.rigidBodyTransform);
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The array holds x, y, z, w while glm::quat takes w first. Normalising matters because the
    // matrix in updateInternal grows with the square of the quaternion's length: a length of 2
    // would enlarge the model four times. With a zero quaternion the identity default stays.
    if (length > 0.0f)
        args.rotation = glm::quat(q[3] / length, q[0] / length, q[1] / length, q[2] / length);
    args.translation = glm::vec3(m.at(0, 3), m.at(1, 3), m.at(2, 3));
    args.shapeUnits = face.candideData.shapeUnits;
    args.actionUnits = face.candideData.actionUnits;
    // Stored before the mesh is built, so a recording holds the arguments of the last face even if
    // they produced no mesh.
    updateArgs_ = std::move(args);
    updateInternal(updateArgs_);
}

void FaceInsetRenderObjectProvider::updateInternal(const UpdateArgs& a) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(),
                                "FaceInsetRenderObjectProvider::updateInternal");
    marker.begin();
    // Both sizes are divisors further down, for the pixel scale and the aspect.
    if (a.screenWidth == 0 || a.screenHeight == 0)
        return;
    Candide& model = *candide_;
    const float x = a.rotation.x, y = a.rotation.y, z = a.rotation.z, w = a.rotation.w;
    // The rotation matrix of a unit quaternion, in rows, to match the row and column access to the
    // pose below.
    const float r[3][3] = {{w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (w * y + x * z)},
                           {2 * (w * z + x * y), w * w - x * x + y * y - z * z, 2 * (y * z - w * x)},
                           {2 * (x * z - w * y), 2 * (w * x + y * z), w * w - x * x - y * y + z * z}};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            model.pose.at(row, col) = a.faceScale * r[row][col];
        model.pose.at(row, 3) = a.translation[row];
    }
    // Pose, screen size and units all have to be set before the projection is taken; insetScale
    // later reads the same screen size back from the model.
    model.setScreenSize(Size<int>(a.screenWidth, a.screenHeight));
    Landmarks::setCandideData(&model, a.roll, a.shapeUnits, a.actionUnits);
    model.getFastOrthogonalProjection(projectedX_.data(), projectedY_.data(), 1);
    // Maps pixels to the device range -1 to 1 once 1 is subtracted: at a width of 640, pixel 320
    // becomes 320 * 2 / 640 - 1 = 0.
    const glm::vec2 s(2.0f / static_cast<float>(a.screenWidth), 2.0f / static_cast<float>(a.screenHeight));
    // Needed before the contour is made, since the width of the rim and the later rotation both
    // use it.
    aspect_ = static_cast<float>(a.screenWidth) / static_cast<float>(a.screenHeight);

    // Only the model's own vertices: region indices past them are skipped.
    const std::size_t projected = model.getVerticesCount();
    std::vector<float> gradients;
    std::vector<glm::vec2> positions =
        generateVertexesAndGradients(std::span<const float>(projectedX_.data(), projected),
                                     std::span<const float>(projectedY_.data(), projected), s, gradients);
    if (positions.empty())
        return;
    // Has to come before the compensation: the picture is sampled where the points lie in the
    // image, not where the upright mesh puts them.
    const std::vector<glm::vec2> uvs = generateTextureCoords(positions);
    compensateCandideTransform(positions);
    // y up from here on.
    for (glm::vec2& p : positions)
        p.y = -p.y;
    // Measured over all points, rim included. With bounds 2 wide, a pivot x of 0.5 moves the mesh
    // left by 2 * 0.5 * 0.5 = 0.5.
    const glm::vec2 offset = computeBounds(positions) * pivot * 0.5f;

    // The mesh stores raw bytes: 7 floats make 28 bytes per vertex, so the default 64 subdivisions
    // give 193 vertices and 5404 bytes.
    mesh_->vertices.resize(positions.size() * VERTEX_FLOATS * sizeof(float));
    auto* out = mesh_->vertices.data();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // The gradient goes into the first coordinate of texture set 1; the second is constant, so
        // a lookup there runs along a single line.
        const float values[VERTEX_FLOATS] = {
            positions[i].x - offset.x, positions[i].y - offset.y, 0.0f, uvs[i].x, uvs[i].y, gradients[i], 0.5f};
        std::memcpy(out + i * sizeof values, values, sizeof values);
    }
    const std::vector<std::uint16_t> triangles = generateVertexIndices();
    mesh_->indices.resize(triangles.size() * sizeof(std::uint16_t));
    // With numSubdivided at 0 there is a lone centre vertex and no triangle, so there is nothing
    // to copy.
    if (!triangles.empty())
        std::memcpy(mesh_->indices.data(), triangles.data(), mesh_->indices.size());
    // The box follows the new vertices before the mesh is handed to the base class.
    mesh_->updateAABBox();
    MeshRenderObjectProvider::update(mesh_);
}

// Besides its result this sets outline_ and regionCenter_, which generateTextureCoords relies on.
// Both are written only after the hull has proved large enough, so a region that is too small
// leaves them as they were.
std::vector<glm::vec2> FaceInsetRenderObjectProvider::generateVertexesAndGradients(std::span<const float> xs,
                                                                                   std::span<const float> ys,
                                                                                   glm::vec2 s,
                                                                                   std::vector<float>& gradients) {
    // Region points in whole image pixels (rounded toward zero); indices past the projection
    // (lists the visual wrote directly) are skipped.
    const std::size_t count = std::min(xs.size(), ys.size());
    std::vector<cv::Point> region;
    const auto pixel = [](float v) { return static_cast<int>(std::trunc(v)); };
    // Barycentric vertices win over plain indices whenever there are any; the two lists are not
    // merged.
    if (!barycentric_.empty()) {
        for (const auto& [corners, weights] : barycentric_) {
            const std::size_t k[3] = {roundedIndex(corners[0]), roundedIndex(corners[1]), roundedIndex(corners[2])};
            if (k[0] >= count || k[1] >= count || k[2] >= count)
                continue;
            // The weights are used as given, without being normalised. Corners at x 100, 200 and
            // 300 with weights 0.5, 0.25 and 0.25 give 50 + 50 + 75 = 175.
            region.emplace_back(pixel(xs[k[0]] * weights[0] + xs[k[1]] * weights[1] + xs[k[2]] * weights[2]),
                                pixel(ys[k[0]] * weights[0] + ys[k[1]] * weights[1] + ys[k[2]] * weights[2]));
        }
    } else {
        for (const std::uint8_t index : indices)
            if (index < count)
                region.emplace_back(pixel(xs[index]), pixel(ys[index]));
    }
    std::vector<cv::Point> hull;
    // Asks for the hull as points, not as positions in the region, running in a fixed direction.
    // The winding of the triangles follows from that direction.
    if (!region.empty())
        cv::convexHull(region, hull, false, true);
    if (hull.size() < 3)
        return {};
    outline_.clear();
    glm::vec2 sum(0.0f);
    // The centre is the mean of all region points, those inside the hull and repeated ones
    // included, so a crowded side pulls it over: device x values 0, 0 and 0.6 give 0.2.
    for (const cv::Point& p : region) {
        const glm::vec2 point(static_cast<float>(p.x), static_cast<float>(p.y));
        outline_.push_back(point);
        sum += glm::vec2(point.x * s.x - 1.0f, point.y * s.y - 1.0f);
    }
    regionCenter_ = sum / static_cast<float>(region.size());

    // The closed hull as spline keys; the last key (the first point again) is at (n-1)/n,
    // so the samples past it stay on the first point.
    hull.push_back(hull.front());
    std::vector<Tweens::TimeValue<glm::vec2>> keys;
    keys.reserve(hull.size());
    // The divisor counts the repeated first point: a hull of three makes four keys, at 0, 0.25,
    // 0.5 and 0.75.
    for (std::size_t k = 0; k < hull.size(); ++k)
        keys.push_back(
            {static_cast<float>(k) / static_cast<float>(hull.size()),
             glm::vec2(static_cast<float>(hull[k].x) * s.x - 1.0f, static_cast<float>(hull[k].y) * s.y - 1.0f)});
    const Tweens::SplineTween<glm::vec2> spline(std::move(keys));

    const std::size_t n = numSubdivided;
    const float k = insetScale();
    // The rim's reach, divided by the scale and multiplied by the aspect in y because
    // compensateCandideTransform later does the reverse. What remains is 1.25 * expansion in every
    // direction, 1 device unit at the default 0.8, whatever the size of the face or the shape of
    // the image.
    const glm::vec2 e = 2.5f * expansion * glm::vec2(0.5f / k, 0.5f * aspect_ / k);
    const float inner = 1.0f - contraction;
    std::vector<glm::vec2> contour(n);
    // Samples run from 0 to (n-1)/n and do not reach 1; the ring is closed by the wrapping
    // indices. Subtracting the centre makes each point an offset from it, which the contraction
    // and the outward direction below both need.
    for (std::size_t i = 0; i < n; ++i)
        contour[i] = spline.evaluate(static_cast<float>(i) * (1.0f / static_cast<float>(n))) - regionCenter_;
    // The centre, the inner ring, then the rim: each inner point again beside its outer one.
    std::vector<glm::vec2> points;
    points.reserve(1 + 3 * n);
    gradients.clear();
    gradients.reserve(1 + 3 * n);
    points.emplace_back(0.0f);
    gradients.push_back(0.0f);
    // The inner ring is the contour drawn in towards the centre: a contraction of 0.2 leaves 0.8
    // of each offset.
    for (const glm::vec2 c : contour) {
        points.push_back(inner * c);
        gradients.push_back(0.0f);
    }
    // Inner and outer points alternate here, the layout that generateVertexIndices counts on when
    // it steps by two.
    for (const glm::vec2 c : contour) {
        const float length = glm::length(c);
        points.push_back(inner * c);
        gradients.push_back(0.0f);
        // A sample on the centre has no direction: its outer point stays on it.
        points.push_back(length > 0.0f ? c + c / length * e : c);
        gradients.push_back(1.0f);
    }
    return points;
}

std::vector<glm::vec2> FaceInsetRenderObjectProvider::generateTextureCoords(
    std::span<const glm::vec2> positions) const {
    // Sampled where each point lies before it is turned upright, measured from the image's
    // bottom as the renderer's textures are.
    std::vector<glm::vec2> uvs;
    uvs.reserve(positions.size());
    for (const glm::vec2 p : positions) {
        // The region centre is added back to return to image positions, so uvScale zooms about the
        // centre and uvOffset shifts in device units. A point on the centre (0.2, -0.4) with
        // default settings gives (0.6, 0.3), and (0.6, 0.7) once y is turned.
        const glm::vec2 uv = 0.5f * (uvScale * p + regionCenter_ + uvOffset) + glm::vec2(0.5f);
        uvs.emplace_back(uv.x, 1.0f - uv.y);
    }
    return uvs;
}

void FaceInsetRenderObjectProvider::compensateCandideTransform(std::vector<glm::vec2>& positions) const {
    const float k = insetScale();
    const double r = rotationToEulerAngles(candide_->pose)[2];
    // Undoes the roll. Both branches mean the same turn, as they differ by a full circle: 3.5
    // becomes about 2.78, equal to -3.5.
    const double theta = r < std::numbers::pi ? -r : 2.0 * std::numbers::pi - r;
    const auto c = static_cast<float>(std::cos(theta));
    const auto sn = static_cast<float>(std::sin(theta));
    const float fx = (flags & FaceInsetConstants::FLIP_X) ? -1.0f : 1.0f;
    const float fy = (flags & FaceInsetConstants::FLIP_Y) ? -1.0f : 1.0f;
    // Dividing y by the aspect puts both axes in units of the image width; without it the rotation
    // would skew the region in an image that is not square. The flips are applied after the
    // rotation, so they mirror the upright picture and not the tilted one.
    for (glm::vec2& p : positions)
        p = glm::vec2(fx * k * (c * p.x - sn * p.y / aspect_), fy * k * (sn * p.x + c * p.y / aspect_));
}

std::vector<std::uint16_t> FaceInsetRenderObjectProvider::generateVertexIndices() const {
    const std::uint32_t n = numSubdivided;
    // A single mirror reverses the winding: turn it back.
    const bool swap = ((flags & FaceInsetConstants::FLIP_X) != 0) != ((flags & FaceInsetConstants::FLIP_Y) != 0);
    std::vector<std::uint16_t> out;
    // The fan has n triangles and the rim 2n, three indices each.
    out.reserve(9 * std::size_t(n));
    const auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (swap)
            std::swap(a, b);
        out.insert(out.end(),
                   {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c)});
    };
    // The fan's last triangle returns to vertex 1, as vertex n + 1 already belongs to the rim.
    for (std::uint32_t i = 1; i <= n; ++i)
        triangle(0, i, i == n ? 1 : i + 1);
    const std::uint32_t base = n + 1;
    // Even offsets are inner points and odd ones outer, with the modulo closing the ring. For n =
    // 64 the first step makes (65, 66, 67) and (67, 66, 68), and the last one, from 191, joins up
    // with 65 and 66 again.
    for (std::uint32_t j = 0; j < 2 * n; j += 2) {
        const std::uint32_t a = base + j, b = base + (j + 2) % (2 * n);
        triangle(a, a + 1, b);
        triangle(b, a + 1, base + (j + 3) % (2 * n));
    }
    return out;
}

glm::vec2 FaceInsetRenderObjectProvider::computeBounds(std::span<const glm::vec2> points) {
    // The start values are reversed extremes, so the first point replaces both.
    glm::vec2 high(-FLT_MAX), low(FLT_MAX);
    for (const glm::vec2 p : points) {
        high = glm::max(high, p);
        low = glm::min(low, p);
    }
    return high - low;
}

std::vector<std::uint8_t> FaceInsetRenderObjectProvider::readIndicesFile(const std::string& name) const {
    const std::string text = readFile(name, Serialization::FileLocation::LENS_RELATIVE).readAllText();
    // Each character is an index, its code the index (the lens files' rule).
    std::vector<std::uint8_t> region;
    for (const char c : text)
        if (!isBlank(c)) {
            // The cast to unsigned comes first so that a character above 127 stays a large index,
            // which the check refuses, and does not turn negative. The character A stands for
            // vertex 65.
            const auto index = static_cast<std::uint8_t>(c);
            checkIndex(index);
            region.push_back(index);
        }
    return region;
}

void FaceInsetRenderObjectProvider::loadIndices() {
    // A failed check throws before the assignment, so the earlier indices stay.
    if (!indicesFileName.empty())
        indices = readIndicesFile(indicesFileName);
}

// The section's values are gathered in locals and assigned only at the end, so an exception on the
// way leaves these settings as they were. The region has three sources in order of preference: a
// file name, barycentric vertices, raw index bytes.
void FaceInsetRenderObjectProvider::read(Serialization::IDeserializationContext* context) {
    IResourceProvider::read(context);
    std::string fileName;
    std::vector<BarycentricVertex> barycentric;
    // Starts from the present indices, which are therefore kept when barycentric vertices are read
    // or the file name is empty.
    std::vector<std::uint8_t> region = indices;
    if (context->hasValue(Keys::INDICES_FILE)) {
        fileName = context->readFilename(Keys::INDICES_FILE, std::string());
    } else if (context->hasValue(Keys::BARYCENTRIC)) {
        context->begin(Keys::BARYCENTRIC);
        const std::int32_t count = context->getCount();
        for (std::int32_t i = 0; i < count; ++i) {
            context->begin(i);
            const glm::vec3 vertexIndices = context->readVec3f(Keys::BARYCENTRIC_INDICES);
            const glm::vec3 weights = context->readVec3f(Keys::BARYCENTRIC_WEIGHTS);
            context->end();
            for (int c = 0; c < 3; ++c)
                checkIndex(vertexIndices[c]);
            barycentric.emplace_back(vertexIndices, weights);
        }
        context->end();
    } else {
        // Without a file or barycentric vertices the region's indices are required.
        const auto bytes = context->readBytes(Keys::INDICES);
        if (!bytes)
            throw Exception("Header '" + std::string(Keys::INDICES.name()) + "' is not found during deserialization");
        region.assign(bytes->data, bytes->data + bytes->length);
        for (const std::uint8_t index : region)
            checkIndex(index);
    }
    // Defaults are the current values, so a section changes only what it names. The pivot is the
    // exception: when absent it goes back to zero.
    const float scale = context->readFloat(Keys::SCALE_FACTOR, scaleFactor);
    // Only the low byte is kept: 300 becomes 44, and 256 becomes 0.
    const auto subdivided = static_cast<std::uint8_t>(context->readUInt32(Keys::SUBDIVIDED, numSubdivided) & 0xFFu);
    const glm::vec2 newPivot = context->readVec2f(Keys::PIVOT, glm::vec2(0.0f));
    const float newContraction = context->readFloat(Keys::CONTRACTION, contraction);
    const float newExpansion = context->readFloat(Keys::EXPANSION, expansion);
    const bool flipX = context->readBool(Keys::FLIP_X, (flags & FaceInsetConstants::FLIP_X) != 0);
    const bool flipY = context->readBool(Keys::FLIP_Y, (flags & FaceInsetConstants::FLIP_Y) != 0);
    const glm::vec2 newUvScale = context->readVec2f(Keys::UV_SCALE, uvScale);
    const glm::vec2 newUvOffset = context->readVec2f(Keys::UV_OFFSET, uvOffset);
    // The file is read after the other values and before the first assignment, so a bad index in
    // it still changes nothing here.
    if (!fileName.empty())
        region = readIndicesFile(fileName);

    indicesFileName = std::move(fileName);
    // Empty unless this section held barycentric vertices, which clears an older list that would
    // otherwise win over the new indices.
    barycentric_ = std::move(barycentric);
    indices = std::move(region);
    scaleFactor = scale;
    numSubdivided = subdivided;
    pivot = newPivot;
    contraction = newContraction;
    expansion = newExpansion;
    // Built anew from the two flips, so any other bit in flags is dropped.
    flags =
        static_cast<std::uint8_t>((flipX ? FaceInsetConstants::FLIP_X : 0) | (flipY ? FaceInsetConstants::FLIP_Y : 0));
    uvScale = newUvScale;
    uvOffset = newUvOffset;
}

// Writes one source of the region, in the order of preference that read uses. With a file name
// set, neither the barycentric vertices nor the indices are written.
void FaceInsetRenderObjectProvider::write(Serialization::ISerializationContext* context) {
    if (!indicesFileName.empty()) {
        context->writeFilename(Keys::INDICES_FILE, indicesFileName);
    } else if (!barycentric_.empty()) {
        context->begin(Keys::BARYCENTRIC);
        for (const auto& [corners, weights] : barycentric_) {
            context->begin();
            context->writeVec3f(Keys::BARYCENTRIC_INDICES, corners);
            context->writeVec3f(Keys::BARYCENTRIC_WEIGHTS, weights);
            context->end();
        }
        context->end();
    } else {
        context->writeBytes(Keys::INDICES, indices.data(), static_cast<uint32_t>(indices.size()));
    }
    context->writeFloat(Keys::SCALE_FACTOR, scaleFactor);
    context->writeUInt32(Keys::SUBDIVIDED, numSubdivided);
    context->writeVec2f(Keys::PIVOT, pivot);
    context->writeFloat(Keys::CONTRACTION, contraction);
    context->writeFloat(Keys::EXPANSION, expansion);
    context->writeBool(Keys::FLIP_X, (flags & FaceInsetConstants::FLIP_X) != 0);
    context->writeBool(Keys::FLIP_Y, (flags & FaceInsetConstants::FLIP_Y) != 0);
    context->writeVec2f(Keys::UV_SCALE, uvScale);
    context->writeVec2f(Keys::UV_OFFSET, uvOffset);
}

void FaceInsetRenderObjectProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayEntry", false);
}

void FaceInsetRenderObjectProvider::recordResourcesToReplay(ReplayTable* table,
                                                            std::span<const IReplayResource* const> resources,
                                                            ReplayResourceRegistry&) {
    if (!table)
        return;
    // Entry i belongs to resource i; a resource of another type keeps its slot, unfilled, so the
    // positions still match.
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* provider = dynamic_cast<const FaceInsetRenderObjectProvider*>(resources[i]);
        if (!provider)
            continue;
        ReplayEntry& entry = table->entries[i];
        entry.flags = provider->flags;
        entry.numSubdivided = provider->numSubdivided;
        entry.scaleFactor = provider->scaleFactor;
        entry.contraction = provider->contraction;
        entry.expansion = provider->expansion;
        entry.pivot = provider->pivot;
        entry.uvScale = provider->uvScale;
        entry.uvOffset = provider->uvOffset;
        // The indices themselves are recorded and not the file name, so a replay does not need the
        // file.
        entry.indices = provider->indices;
        entry.barycentric = provider->barycentric_;
        entry.updateArgs = provider->updateArgs_;
    }
}

void FaceInsetRenderObjectProvider::updateResourcesFromReplay(
    const ReplayTable* table, std::vector<std::shared_ptr<FaceInsetRenderObjectProvider>>& providers,
    ReplayResourceLoader&) {
    // Providers from an earlier call are reused by position, surplus ones are released, and a null
    // table empties the list.
    providers.resize(table ? table->entries.size() : 0);
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (!providers[i])
            providers[i] = std::make_shared<FaceInsetRenderObjectProvider>(nullptr);
        FaceInsetRenderObjectProvider& provider = *providers[i];
        const ReplayEntry& entry = table->entries[i];
        provider.flags = entry.flags;
        provider.numSubdivided = entry.numSubdivided;
        provider.scaleFactor = entry.scaleFactor;
        provider.contraction = entry.contraction;
        provider.expansion = entry.expansion;
        provider.pivot = entry.pivot;
        provider.uvScale = entry.uvScale;
        provider.uvOffset = entry.uvOffset;
        // Assigned without the index check of setIndices; an index past the model is skipped when
        // the region is collected.
        provider.indices = entry.indices;
        provider.barycentric_ = entry.barycentric;
        // A width of 0 is the default of an entry whose provider had no face yet. The rebuild
        // comes last because updateInternal reads the settings assigned above.
        if (entry.updateArgs.screenWidth != 0)
            provider.updateInternal(entry.updateArgs);
    }
}

}  // namespace BV::Diorel::Resources

/*
 * Poses, deforms and projects a face mesh whose geometry comes from the cache of parsed files. A
 * loaded model is a copy of the cached one and reads the same file arrays through spans. Vertices
 * pass through stages: setShapeUnits builds the shaped vertices from the neutral ones, then
 * setActionUnits adds its offsets and publishes the result to the array that workingVertices()
 * picks. Projection and position methods read that array through pose, so shape units must be set
 * before action units, and both before projecting. Serialization carries only the pose.
 */
#include "Src/FaceModel/Candide/Candide.h"

#include "Src/BrevantTracking/Utilities/ObjectPool.h"
#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/Utils.h"
#include "Src/FaceModel/FaceData.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace BV {

namespace {

// Applies the first two rows of the pose and drops the depth row, so moving the model along z does
// not change its projection.
glm::vec2 project(const SimilarityTransform3D<float>& p, const glm::vec3& v) {
    return {p.at(0, 0) * v.x + p.at(0, 1) * v.y + p.at(0, 2) * v.z + p.at(0, 3),
            p.at(1, 0) * v.x + p.at(1, 1) * v.y + p.at(1, 2) * v.z + p.at(1, 3)};
}

// Never destroyed: pooled models may outlive every static.
ObjectPool<Candide>& candidePool() {
    static auto* pool = new ObjectPool<Candide>();
    return *pool;
}

}  // namespace

// Without loadDefault the model has zero vertices and empty spans; the file cache starts from such
// a model and parses into it.
Candide::Candide(bool loadDefault) {
    if (loadDefault)
        loadFromFile(defaultCandidePath());
}

Candide::Candide(const Candide& other) : Record(other) { *this = other; }

Candide::~Candide() = default;

// Copies the spans, not the arrays behind them, so loaded_ has to be copied with them to keep
// those arrays alive. The Record base is left as it is.
Candide& Candide::operator=(const Candide& other) {
    if (this == &other)
        return *this;
    verticesCount = other.verticesCount;
    deformationUnitsCount = other.deformationUnitsCount;
    bottomLeftCorner = other.bottomLeftCorner;
    topRightCorner = other.topRightCorner;
    supportedDeformationUnits = other.supportedDeformationUnits;
    pose = other.pose;
    screenSize = other.screenSize;
    actionUnitsInfo = other.actionUnitsInfo;
    shapeUnitsInfo = other.shapeUnitsInfo;
    boundIndices = other.boundIndices;
    normalVertices = other.normalVertices;
    skinPlanes = other.skinPlanes;
    skinPlaneIndices = other.skinPlaneIndices;
    planeCorners = other.planeCorners;
    planeEdges = other.planeEdges;
    loaded_ = other.loaded_;
    // Only the slots in use are copied: with 100 vertices, the last 15 of the 115 slots keep their
    // old content. The unit counts below come from the spans assigned above, so those assignments
    // must stay first.
    const auto vertices = static_cast<std::ptrdiff_t>(verticesCount);
    std::copy_n(other.shapedVertices.begin(), vertices, shapedVertices.begin());
    std::copy_n(other.shapedAndActionsVertices.begin(), vertices, shapedAndActionsVertices.begin());
    std::copy_n(other.deformatedVertices.begin(), vertices, deformatedVertices.begin());
    std::copy_n(other.shapeUnitValues.begin(), shapeUnitsInfo.size(), shapeUnitValues.begin());
    std::copy_n(other.actionUnitValues.begin(), actionUnitsInfo.size(), actionUnitValues.begin());
    return *this;
}

// Replaces the whole state, including pose, unit values and screen size, with that of the cached
// model. If loading throws, this model is unchanged.
void Candide::loadFromFile(const std::string& path) {
    auto cached = candideForFilePath(path);
    if (cached.get() != this)
        *this = *cached;
}

std::string Candide::getDefaultCandideName() { return "candide3reduce14AU"; }

const std::string& Candide::defaultCandidePath() {
    static const std::string path = Utils::getCoreResourcesPath() + "/Candide/" + getDefaultCandideName();
    return path;
}

std::shared_ptr<Candide> Candide::allocSharedCandide(bool loadDefault) {
    auto& pool = candidePool();
    auto* node = pool.tryTake();
    if (!node)
        node = new ObjectPool<Candide>::Node(loadDefault);
    try {
        // The control block is recycled too: a model is taken every tracked frame.
        return std::shared_ptr<Candide>(
            &node->value, [node](Candide*) { candidePool().giveBack(node); }, RecyclingAllocator<Candide>());
    } catch (...) {
        pool.giveBack(node);
        throw;
    }
}

// Values are absolute, not increments, because each call restarts from the neutral vertices. A
// value of 0.5 with an offset of (0, 0.2, 0) moves that vertex by (0, 0.1, 0). Values beyond the
// model's unit count are ignored.
void Candide::setShapeUnits(const float* values, std::size_t count) {
    count = std::min(count, shapeUnitsInfo.size());
    std::copy_n(values, count, shapeUnitValues.begin());
    std::copy(normalVertices.begin(), normalVertices.end(), shapedVertices.begin());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& unit = shapeUnitsInfo[i];
        for (std::int32_t j = 0; j < unit.entryCount; ++j)
            shapedVertices[static_cast<std::size_t>(unit.vertexIndices[static_cast<std::size_t>(j)])] +=
                values[i] * unit.vertexOffsets[static_cast<std::size_t>(j)];
    }
    // Discards earlier action offsets. deformatedVertices is not touched here, so with
    // supportedDeformationUnits set the projections change only after the next setActionUnits.
    shapedAndActionsVertices = shapedVertices;
}

void Candide::setActionUnits(const float* values, std::size_t count) {
    count = std::min(count, actionUnitsInfo.size());
    std::copy_n(values, count, actionUnitValues.begin());
    // Restarting from the shaped vertices keeps the shape and stops action offsets from adding up
    // over repeated calls.
    shapedAndActionsVertices = shapedVertices;
    for (std::size_t k = 0; k < count; ++k) {
        const auto& unit = actionUnitsInfo[k];
        for (std::int32_t j = 0; j < unit.entryCount; ++j)
            shapedAndActionsVertices[static_cast<std::size_t>(unit.vertexIndices[static_cast<std::size_t>(j)])] +=
                values[k] * unit.vertexOffsets[static_cast<std::size_t>(j)];
    }
    if (supportedDeformationUnits)
        std::copy_n(shapedAndActionsVertices.begin(), verticesCount, deformatedVertices.begin());
}

std::vector<glm::vec2> Candide::getOrthogonalProjection() const {
    std::vector<glm::vec2> out;
    getFastOrthogonalProjection(out);
    return out;
}

void Candide::getFastOrthogonalProjection(std::vector<glm::vec2>& out) const {
    out.resize(verticesCount);
    const auto& vertices = workingVertices();
    for (std::size_t i = 0; i < verticesCount; ++i)
        out[i] = project(pose, vertices[i]);
}

// The stride counts floats, not bytes. With stride 2 and y = x + 1 the output is interleaved
// pairs, and vertex 3 lands in x[6] and y[6]. Both buffers must have room for verticesCount
// points.
void Candide::getFastOrthogonalProjection(float* x, float* y, int stride) const {
    const auto& vertices = workingVertices();
    for (std::size_t i = 0; i < verticesCount; ++i) {
        const glm::vec2 p = project(pose, vertices[i]);
        x[i * static_cast<std::size_t>(stride)] = p.x;
        y[i * static_cast<std::size_t>(stride)] = p.y;
    }
}

// Output slots follow the position in indices, not the vertex number: indices {40, 7} fill slots 0
// and 1.
void Candide::getFastOrthogonalProjection(float* x, float* y, std::span<const std::size_t> indices, int stride) const {
    const auto& vertices = workingVertices();
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const glm::vec2 p = project(pose, vertices.at(indices[k]));
        x[k * static_cast<std::size_t>(stride)] = p.x;
        y[k * static_cast<std::size_t>(stride)] = p.y;
    }
}

// A negative index turns into a huge size_t, so at() throws std::out_of_range. The check is
// against the array's 115 slots, not verticesCount.
std::vector<glm::vec2> Candide::getFastOrthogonalProjectionPoints(const std::vector<int>& indices) const {
    std::vector<glm::vec2> out;
    out.reserve(indices.size());
    const auto& vertices = workingVertices();
    for (int index : indices)
        out.push_back(project(pose, vertices.at(static_cast<std::size_t>(index))));
    return out;
}

glm::vec3 Candide::getVertex3DPosition(int index) const {
    const glm::vec3 v = workingVertices().at(static_cast<std::size_t>(index));
    const auto& p = pose;
    return {p.at(0, 0) * v.x + p.at(0, 1) * v.y + p.at(0, 2) * v.z + p.at(0, 3),
            p.at(1, 0) * v.x + p.at(1, 1) * v.y + p.at(1, 2) * v.z + p.at(1, 3),
            p.at(2, 0) * v.x + p.at(2, 1) * v.y + p.at(2, 2) * v.z + p.at(2, 3)};
}

void Candide::getVertices3DPosition(std::vector<glm::vec3>& out) const {
    out.resize(verticesCount);
    for (std::size_t i = 0; i < verticesCount; ++i)
        out[i] = getVertex3DPosition(static_cast<int>(i));
}

// Weights are used as given, without normalising. When they sum to 1 the result equals the
// projection of the weighted 3D point; an empty list gives (0, 0).
glm::vec2 Candide::getBarycentricScreenPosition(const std::vector<std::pair<int, float>>& weights) const {
    glm::vec2 sum{0.0f};
    const auto& vertices = workingVertices();
    for (const auto& [index, weight] : weights)
        sum += weight * project(pose, vertices.at(static_cast<std::size_t>(index)));
    return sum;
}

void Candide::rotate(const glm::mat3& rotation) {
    // The round trip through a unit quaternion leaves a pure rotation, so slight scale or rounding
    // drift in the input does not build up in the pose.
    const glm::mat3 r = glm::mat3_cast(glm::normalize(glm::quat_cast(rotation)));
    // The product goes to a separate matrix because every sum reads all three rows of the old
    // pose. Column 3 is included, so the model turns about the origin, not in place: 90 degrees
    // about z takes translation (1, 0, 0) to (0, 1, 0).
    SimilarityTransform3D<float> rotated;
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += r[k][i] * pose.at(k, c);  // glm is column-major: r[k][i] is row i, column k
            rotated.at(i, c) = sum;
        }
    pose = rotated;
}

Rect<double> Candide::getBoundingBox() const {
    // points[0] below needs at least one vertex.
    if (verticesCount == 0)
        return {};
    const auto points = getOrthogonalProjection();
    glm::vec2 low = points[0], high = points[0];
    for (const auto& p : points) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    return {low.x, low.y, static_cast<double>(high.x) - low.x, static_cast<double>(high.y) - low.y};
}

glm::vec2 Candide::getSize() const {
    const auto p = getFastOrthogonalProjectionPoints({62, 29, 47, 14, 0, 10});
    return {std::max(glm::distance(p[0], p[1]), glm::distance(p[2], p[3])), glm::distance(p[4], p[5])};
}

// Dividing by a size measured under the same pose cancels the pose's scale: 30 over 120 gives
// 0.25, and so does 60 over 240.
float Candide::getPointsDist(int a, int b) const {
    const auto p = getFastOrthogonalProjectionPoints({a, b});
    return glm::distance(p[0], p[1]) / getSize().y;
}

// Measured on the shaped vertices, so neither the pose nor the action units affect it.
float Candide::getCandideWidthFactor() const { return 0.78f * glm::distance(shapedVertices[62], shapedVertices[29]); }

// Takes the smaller ratio so the neutral model fits both limits. A model 2 wide and 3 high with
// targets of height 240 and width 200 gives min(100, 80) = 80. Note that height comes first.
double Candide::getScale(double targetHeight, double targetWidth) const {
    return std::min(targetWidth / getWidth(), targetHeight / getHeight());
}

void Candide::write(Tracking::Serialization::RecordWriter* context) {
    FaceData::writeTransform(context, "transform", pose);
}

void Candide::read(Tracking::Serialization::RecordReader* context) {
    if (context->hasValue("transform")) {
        FaceData::readTransform(context, "transform", pose);
        return;
    }
    // Stored doubles are narrowed within the float range.
    auto value = [&](const char* key) {
        // Converting a double outside the float range is undefined, so 1e300 becomes FLOAT_MAX
        // first; NaN is passed on as NaN. A missing key reads as 0, the scale included.
        constexpr double FLOAT_MAX = std::numeric_limits<float>::max();
        const double read = context->readDouble(key, 0.0);
        return static_cast<float>(std::isnan(read) ? read : std::clamp(read, -FLOAT_MAX, FLOAT_MAX));
    };
    const float roll = value("roll"), pitch = value("pitch"), yaw = value("yaw");
    const float tx = value("tx"), ty = value("ty"), tz = value("tz"), scale = value("scale");
    // Half angles in radians for the quaternion below, stored as x, y, z, w: all angles zero give
    // {0, 0, 0, 1}, and roll alone fills x. The stored pitch has the opposite sign to the pose's,
    // as does tz further down.
    const float a = roll / 2, b = -pitch / 2, c = yaw / 2;
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                sc = std::sin(c);
    const std::array<float, 4> q{sa * cb * cc - ca * sb * sc, ca * sb * cc + sa * cb * sc, ca * cb * sc - sa * sb * cc,
                                 ca * cb * cc + sa * sb * sc};
    SimilarityTransform3D<float> read = quaternionToMatrix(q);
    // Scaling comes before the translation is written, so tx, ty and tz stay unscaled.
    for (float& m : read.m)
        m *= scale;
    read.at(0, 3) = tx;
    read.at(1, 3) = ty;
    read.at(2, 3) = -tz;
    pose = read;
}

}  // namespace BV

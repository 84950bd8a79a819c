/*
 * Holds one face's points and derives from them the forehead points, a rigid pose, action
 * intensities, sizes, edges and posed Candide models. Points come in through setPoints or read,
 * and both recompute rigidBodyTransform from the points together with the pitch and yaw in
 * candideData, so candideData has to be in place first. The pose carries the jaw width as its
 * scale, which later turns point distances into size-independent ratios. Candide models are built
 * on demand and cached per object; copying, resetting and reading drop the cache. Triangle and
 * edge tables are loaded once and shared by all objects.
 */
#include "Src/FaceModel/Landmarks/Landmarks.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/FaceData.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>

namespace BV {

namespace {

using namespace LandmarkConstants;

constexpr double PI = 3.141592653589793;

// The points the forehead points are made of, and each forehead point's complex
// weights over them (rows sum to 1 + 0i, so the points follow the face's similarity).
constexpr std::array<std::size_t, 12> FOREHEAD_SOURCES{0, 3, 13, 16, 27, 28, 30, 33, 36, 39, 42, 45};
constexpr float FOREHEAD_WEIGHTS[7][12][2] = {
    {{0.4292f, 0.1810f},
     {0.0184f, 0.1033f},
     {0.1054f, -0.0739f},
     {-0.0839f, -0.1749f},
     {0.1534f, -0.1096f},
     {-0.1093f, -0.0442f},
     {-0.1976f, 0.0815f},
     {-0.1868f, 0.0632f},
     {0.5360f, -0.0225f},
     {0.2498f, 0.0579f},
     {0.1066f, -0.0600f},
     {-0.0213f, -0.0019f}},
    {{0.3815f, 0.2698f},
     {-0.1070f, 0.0518f},
     {0.0578f, -0.0215f},
     {-0.0405f, -0.2752f},
     {0.3217f, -0.1171f},
     {-0.1212f, -0.0731f},
     {-0.1859f, 0.0864f},
     {-0.2588f, 0.1025f},
     {0.5439f, -0.0347f},
     {0.2718f, 0.0397f},
     {0.1303f, -0.0484f},
     {0.0062f, 0.0199f}},
    {{0.3037f, 0.3392f},
     {-0.1726f, -0.0064f},
     {-0.0162f, 0.0296f},
     {0.0356f, -0.3619f},
     {0.4590f, -0.0963f},
     {-0.1038f, -0.0855f},
     {-0.1948f, 0.0670f},
     {-0.3014f, 0.1053f},
     {0.4860f, -0.0272f},
     {0.2689f, 0.0298f},
     {0.1442f, -0.0299f},
     {0.0913f, 0.0363f}},
    {{0.1539f, 0.3871f},
     {-0.1363f, -0.0699f},
     {-0.1393f, 0.0586f},
     {0.1809f, -0.4257f},
     {0.5417f, -0.0195f},
     {-0.0631f, -0.0585f},
     {-0.2132f, -0.0139f},
     {-0.3218f, 0.0651f},
     {0.2894f, -0.0109f},
     {0.2306f, 0.0397f},
     {0.1703f, -0.0187f},
     {0.3068f, 0.0665f}},
    {{0.0034f, 0.3445f},
     {0.0003f, -0.0557f},
     {-0.1722f, 0.0103f},
     {0.3270f, -0.3944f},
     {0.4566f, 0.0821f},
     {-0.0611f, -0.0380f},
     {-0.1896f, -0.0908f},
     {-0.3298f, 0.0054f},
     {0.0823f, -0.0045f},
     {0.1804f, 0.0799f},
     {0.2008f, -0.0395f},
     {0.5020f, 0.1007f}},
    {{-0.0746f, 0.2717f},
     {0.0892f, -0.0070f},
     {-0.1038f, -0.0440f},
     {0.4001f, -0.3314f},
     {0.3266f, 0.1364f},
     {-0.0806f, -0.0597f},
     {-0.1505f, -0.0973f},
     {-0.3222f, -0.0274f},
     {0.0020f, -0.0024f},
     {0.1482f, 0.1074f},
     {0.2129f, -0.0653f},
     {0.5528f, 0.1189f}},
    {{-0.1191f, 0.1864f},
     {0.1480f, 0.0471f},
     {0.0270f, -0.0944f},
     {0.4419f, -0.2487f},
     {0.1773f, 0.1610f},
     {-0.0972f, -0.1002f},
     {-0.1230f, -0.0706f},
     {-0.2836f, -0.0319f},
     {-0.0174f, 0.0099f},
     {0.1077f, 0.1134f},
     {0.2042f, -0.0936f},
     {0.5342f, 0.1214f}},
};

// Rz(c)·Ry(b)·Rx(a) as the unnormalised quaternion of the given half angles.
std::array<float, 4> eulerQuaternion(float a, float b, float c) {
    // The components come out in the order x, y, z, w: with b and c zero the result is {sin a, 0,
    // 0, cos a}.
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                sc = std::sin(c);
    return {sa * cb * cc - ca * sb * sc, ca * sb * cc + sa * cb * sc, ca * cb * sc - sa * sb * cc,
            ca * cb * cc + sa * sb * sc};
}

glm::vec2 mid(glm::vec2 a, glm::vec2 b) { return (a + b) * 0.5f; }

// A once_flag can be neither copied nor moved, so a table lives as a static and is passed by
// reference.
struct Table {
    std::once_flag once;
    std::vector<std::uint16_t> values;
};

const std::vector<std::uint16_t>& triangleTable(Table& table, const char* name) {
    // If reading the file throws, call_once leaves the flag unset and the next call tries again.
    // The list is built locally and moved in at the end, so the table is not left half filled.
    std::call_once(table.once, [&] {
        const std::string text = FileUtils::readFileToString(Utils::getCoreResourcesPath() + "Landmarks/" + name);
        std::istringstream in(text);
        std::vector<std::uint16_t> values;
        unsigned long value = 0;
        // Parsing stops at the first token that is not a number or is above 65535; what was read
        // before it is kept.
        while (in >> value && value <= std::numeric_limits<std::uint16_t>::max())
            values.push_back(static_cast<std::uint16_t>(value - 1));  // stored 1-based
        table.values = std::move(values);
    });
    return table.values;
}

// The pair is stored as its raw eight bytes, so the record carries the machine's byte order.
void writeIndexPair(Tracking::Serialization::RecordWriter* context, const char* key,
                    const std::array<std::int32_t, 2>& pair) {
    context->writeBytes(key, pair.data(), sizeof(pair));
}

std::array<std::int32_t, 2> readIndexPair(Tracking::Serialization::RecordReader* context, const char* key) {
    auto block = context->readBytes(key);
    if (!block)
        throw Exception(std::string("Header '") + key + "' is not found during deserialization");
    if (block->length / sizeof(std::int32_t) != 2)
        throw Exception("Input array size is different from serialized array size");
    // The length check above makes sure the block holds the eight bytes copied here. Copying bytes
    // also avoids any need for the block to be aligned for int32.
    std::array<std::int32_t, 2> pair{};
    std::memcpy(pair.data(), block->data, sizeof(pair));
    return pair;
}

// `count` zeros, on the stack for a model's unit counts (a longer run goes to
// the heap): the models are posed every frame.
class ZeroedFloats {
public:
    // A count of 128 still uses the array, 129 goes to the heap. Only the first `count` array
    // entries are set, and the rest are outside the span.
    explicit ZeroedFloats(std::size_t count) {
        if (count <= stack_.size()) {
            std::fill_n(stack_.begin(), count, 0.0f);
            values_ = std::span<float>(stack_.data(), count);
        } else {
            heap_.assign(count, 0.0f);
            values_ = heap_;
        }
    }
    std::span<float> values() { return values_; }

private:
    std::array<float, 128> stack_;
    std::vector<float> heap_;
    // Points into this object's own storage, so the object must stay where it was built and
    // outlive any use of the span. A copy would still point at its source.
    std::span<float> values_;
};

}  // namespace

// Undoes Rz·Ry·Rx for a uniformly scaled rotation and returns the angles about x, y and z in
// radians. The scale is the length of the first row; only the sine needs dividing by it, since
// atan2 depends on ratios. With scale 2 and entry (2, 0) at -1, the sine is 0.5 and the y angle 30
// degrees.
glm::vec3 rotationToEulerAngles(const SimilarityTransform3D<float>& t) {
    const float k = std::sqrt(t.at(0, 0) * t.at(0, 0) + t.at(0, 1) * t.at(0, 1) + t.at(0, 2) * t.at(0, 2));
    const float sinY = -t.at(2, 0) / k;
    // The limit also keeps asin within its domain when rounding pushes the sine past 1.
    if (std::fabs(sinY) < 0.9999999f)
        return {std::atan2(t.at(2, 1), t.at(2, 2)), std::asin(sinY), std::atan2(t.at(1, 0), t.at(0, 0))};
    // At plus or minus 90 degrees about y, the x and z turns share one axis and cannot be told
    // apart. The whole turn is given to x and z is set to zero; in the negative case the added
    // half turn can take x beyond pi.
    const float turn = std::atan2(t.at(0, 1), t.at(0, 2));
    if (sinY < 0)
        return {turn + static_cast<float>(PI), -static_cast<float>(PI) / 2, 0.0f};
    return {turn, static_cast<float>(PI) / 2, 0.0f};
}

Landmarks::Landmarks() = default;

// Without coordinates the object stays as default-built, and the given model data and image size
// are ignored.
Landmarks::Landmarks(const std::vector<float>& coordinates, NonrigidModelData candide, Size<int> imageSize) {
    if (coordinates.empty())
        return;
    // Has to come before setPoints, which reads candideData.transform for the rigid pose.
    candideData = std::move(candide);
    setPoints(coordinates, imageSize);
}

// Returns the object to an empty state for reuse. clear() keeps the vectors' capacity, so filling
// it again with a similar number of points needs no new allocation there.
void Landmarks::resetKeepingStorage() {
    points.clear();
    isPerspectiveCandideSet = false;
    for (NonrigidModelData* data : {&perspectiveCandideData, &candideData}) {
        data->transform = {};
        data->shapeUnits.clear();
        data->actionUnits.clear();
    }
    rigidBodyTransform = {};
    expressions.reset();
    size = {0, 0};
    irisLandmarksStart = {0, 0};
    irisLandmarksEnd = {0, 0};
    candideWithParams.reset();
    candideWithPerspectiveParams.reset();
}

// Takes x, y pairs in pixels, the face points first and then two optional iris sets, and stores
// them as face, forehead, first iris, second iris. An odd value at the end of the input is
// ignored.
void Landmarks::setPoints(std::span<const float> coordinates, Size<int> imageSize) {
    const std::size_t n = coordinates.size() / 2;
    size = imageSize;
    points.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = {coordinates[2 * i], coordinates[2 * i + 1]};
    // Runs on the points as given, before the padding below, so that a set too short for a pose
    // gets the default transform and not one measured on zeros.
    updateRigidBodyTransform();

    // The irises are set aside first, because the forehead points are written over the places they
    // have in the input.
    std::array<glm::vec2, IRIS_POINTS> irisFirst{}, irisSecond{};
    const std::size_t irisCount = n >= POINTS_WITH_IRISES ? IRIS_POINTS : 0;
    if (irisCount != 0) {
        std::copy_n(points.begin() + FACE_POINTS, IRIS_POINTS, irisFirst.begin());
        std::copy_n(points.begin() + FACE_POINTS + IRIS_POINTS, IRIS_POINTS, irisSecond.begin());
    }
    // Between 69 and 85 points hold no complete iris sets: they are dropped.
    points.resize(BASE_POINTS, glm::vec2(0.0f));
    for (std::size_t i = 0; i < FOREHEAD_POINTS; ++i) {
        // Points are treated as complex numbers x + iy, so a weight both scales and turns its
        // source. As each row sums to 1, moving all sources by (10, 5) moves the forehead point by
        // (10, 5), up to the rounding of the weights.
        std::complex<float> sum{0.0f, 0.0f};
        for (std::size_t j = 0; j < FOREHEAD_SOURCES.size(); ++j) {
            const glm::vec2 p = points[FOREHEAD_SOURCES[j]];
            sum += std::complex<float>(p.x, p.y) *
                   std::complex<float>(FOREHEAD_WEIGHTS[i][j][0], FOREHEAD_WEIGHTS[i][j][1]);
        }
        points[FACE_POINTS + i] = {sum.real(), sum.imag()};
    }
    // Each range is half open. Without irises nothing is inserted, and all four indices equal
    // BASE_POINTS, which makes both ranges empty.
    irisLandmarksStart[0] = static_cast<std::int32_t>(points.size());
    points.insert(points.end(), irisFirst.begin(), irisFirst.begin() + static_cast<std::ptrdiff_t>(irisCount));
    irisLandmarksStart[1] = irisLandmarksEnd[0] = static_cast<std::int32_t>(points.size());
    points.insert(points.end(), irisSecond.begin(), irisSecond.begin() + static_cast<std::ptrdiff_t>(irisCount));
    irisLandmarksEnd[1] = static_cast<std::int32_t>(points.size());
}

// Leaves the cached Candide models out. Sharing them would let setPerspectiveCandideTransform on
// one object change the pose the other one hands out; the copy builds its own when asked.
Landmarks::Landmarks(const Landmarks& other)
    : Record(other),
      points(other.points),
      isPerspectiveCandideSet(other.isPerspectiveCandideSet),
      perspectiveCandideData(other.perspectiveCandideData),
      candideData(other.candideData),
      rigidBodyTransform(other.rigidBodyTransform),
      expressions(other.expressions),
      size(other.size),
      irisLandmarksStart(other.irisLandmarksStart),
      irisLandmarksEnd(other.irisLandmarksEnd) {}

Landmarks& Landmarks::operator=(const Landmarks& other) {
    if (this == &other)
        return *this;
    points = other.points;
    isPerspectiveCandideSet = other.isPerspectiveCandideSet;
    perspectiveCandideData = other.perspectiveCandideData;
    candideData = other.candideData;
    rigidBodyTransform = other.rigidBodyTransform;
    expressions = other.expressions;
    size = other.size;
    irisLandmarksStart = other.irisLandmarksStart;
    irisLandmarksEnd = other.irisLandmarksEnd;
    // Models cached here were posed from the values just replaced, so they are dropped and rebuilt
    // at the next request.
    candideWithParams.reset();
    candideWithPerspectiveParams.reset();
    return *this;
}

// Unlike copying, moving takes the cached models along, since the source gives up its hold on
// them.
Landmarks::Landmarks(Landmarks&& other) noexcept = default;
Landmarks& Landmarks::operator=(Landmarks&& other) noexcept = default;

Landmarks::~Landmarks() = default;

// Builds a pose from three sources: size and roll from the points, pitch and yaw from candideData,
// and position from point 27. Callers must run it again after changing either the points or
// candideData.transform.
void Landmarks::updateRigidBodyTransform() {
    if (points.size() < RIGID_BODY_POINTS) {
        rigidBodyTransform = {};
        return;
    }
    const float s = glm::distance(points[0], points[16]);
    // Runs from the centre of the second eye to the centre of the first. For a level face with the
    // first eye 60 pixels to the left, d is (-60, 0), theta is pi and the roll below comes out as
    // zero.
    const glm::vec2 d = ((points[36] + points[39]) - (points[42] + points[45])) * 0.5f;
    const float theta = std::atan2(d.y, d.x);
    const glm::vec3 euler = rotationToEulerAngles(candideData.transform);
    const auto c = static_cast<float>((PI - static_cast<double>(theta)) * 0.5);
    // The roll c is already a half angle, while the other two are halved here. Yaw is also reduced
    // by the factor 1.1, so 0.22 becomes 0.2. euler.z is not used, as the eyes give the roll.
    SimilarityTransform3D<float> t = quaternionToMatrix(eulerQuaternion(euler.x * 0.5f, (euler.y / 1.1f) * 0.5f, c));
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            t.at(r, col) *= s;
    t.at(0, 3) = points[27].x;
    t.at(1, 3) = points[27].y;
    t.at(2, 3) = 0.0f;
    rigidBodyTransform = t;
}

// Returns a distance between points divided by the jaw width, so the result does not depend on
// image size. A mouth gap of 30 with a jaw of 200 gives 0.15, and after scale(2) it is 60 over
// 400, still 0.15.
float Landmarks::getActionIntensity(Actions action) const {
    const auto value = static_cast<std::int32_t>(action);
    // Unsupported actions throw even when there are no points; supported ones give 0 when too few
    // points are held.
    if (value < 0 || value > 9 || action == Actions::BrowsFrown || action == Actions::Smile)
        throw NotImplementedException();
    if (points.size() < MEASURED_POINTS)
        return 0.0f;
    // The rows of the rigid pose were multiplied by the jaw width, so the length of the first one
    // gives it back.
    const float s = std::sqrt(rigidBodyTransform.at(0, 0) * rigidBodyTransform.at(0, 0) +
                              rigidBodyTransform.at(0, 1) * rigidBodyTransform.at(0, 1) +
                              rigidBodyTransform.at(0, 2) * rigidBodyTransform.at(0, 2));
    const auto& p = points;
    // Measures the gap between the middles of the two lids, so the value falls as the eye closes.
    auto eye = [&](std::size_t a, std::size_t b, std::size_t c, std::size_t d) {
        return glm::distance(mid(p[a], p[b]), mid(p[c], p[d])) / s;
    };
    switch (action) {
        case Actions::MouthOpen: return glm::distance(p[62], p[66]) / s;
        case Actions::BrowsRaise:
            // The smaller of the two sides counts, so raising a single brow does not raise the
            // value beyond that of the other.
            return std::min(glm::distance(mid(p[40], p[41]), (p[18] + p[19] + p[20]) / 3.0f),
                            glm::distance(mid(p[46], p[47]), (p[23] + p[24] + p[25]) / 3.0f)) /
                   s;
        case Actions::Kiss: return glm::distance(p[51], p[57]) / s;
        case Actions::LeftEyeClose: return eye(37, 38, 40, 41);
        case Actions::RightEyeClose: return eye(43, 44, 46, 47);
        case Actions::EyesClose: return (eye(37, 38, 40, 41) + eye(43, 44, 46, 47)) / 2;
        case Actions::MouthWidth:
        case Actions::MouthCornersDistance: return glm::distance(p[48], p[54]) / s;
        default: throw NotImplementedException();
    }
}

Rect<float> Landmarks::getBoundingBox() const {
    if (points.empty()) {
        BV_LOG_DEBUG("CORE: Trying to get boundingBox for invalid landmarks, this may be an error!\n");
        return {};
    }
    glm::vec2 low = points[0], high = points[0];
    for (const auto& p : points) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    const auto w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    return {low.x / w, low.y / h, (high.x - low.x) / w, (high.y - low.y) / h};
}

glm::vec2 Landmarks::getFaceSize() const { return calculateFaceSize(points, glm::vec2(size.width, size.height)); }

glm::vec2 Landmarks::calculateFaceSize(std::span<const glm::vec2> p, glm::vec2 size) {
    // Keeps the reads up to point 71 within the span; too few points count as a face of size zero.
    if (p.size() < MEASURED_POINTS)
        return glm::vec2(0.0f);
    return {glm::distance(p[0], p[16]) / size.x, glm::distance(p[8], p[71]) / size.y};
}

// Uses the single point 28 as the centre, not a mean over the points, and gives it as fractions of
// the image size.
glm::vec2 Landmarks::getFaceCenter() const {
    if (points.size() < MEASURED_POINTS)
        return glm::vec2(0.0f);
    return {points[28].x / static_cast<float>(size.width), points[28].y / static_cast<float>(size.height)};
}

// Cuts out the block between FACE_POINTS and BASE_POINTS, which leaves the face points followed by
// the irises. This is the order setPoints expects, so the result can be fed back to it as
// coordinates.
std::vector<glm::vec2> Landmarks::getNoForeheadLandmarks() const {
    std::vector<glm::vec2> out(points.begin(),
                               points.begin() + static_cast<std::ptrdiff_t>(std::min(points.size(), FACE_POINTS)));
    if (points.size() > BASE_POINTS)
        out.insert(out.end(), points.begin() + BASE_POINTS, points.end());
    return out;
}

// Maps pixels from 0 to size onto -1 to 1 without flipping y: x 150 in a width of 200 gives 150 ·
// 0.01 - 1 = 0.5. Resizing `out` lets a caller reuse its storage from frame to frame.
void Landmarks::buildNormalizedCoords(std::span<const glm::vec2> p, glm::vec2 size, std::vector<float>& out) {
    out.resize(2 * p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        out[2 * i] = p[i].x * (2.0f / size.x) - 1.0f;
        out[2 * i + 1] = p[i].y * (2.0f / size.y) - 1.0f;
    }
}

std::vector<float> Landmarks::buildNormalizeCoords() const {
    std::vector<float> out;
    buildNormalizeCoords(out);
    return out;
}

void Landmarks::buildNormalizeCoords(std::vector<float>& out) const {
    buildNormalizedCoords(points, glm::vec2(size.width, size.height), out);
}

void Landmarks::translate(glm::vec2 offset) {
    for (auto& p : points)
        p += offset;
    // Both poses hold their position in image pixels, so they have to move with the points.
    for (auto* t : {&rigidBodyTransform, &candideData.transform}) {
        t->at(0, 3) += offset.x;
        t->at(1, 3) += offset.y;
    }
}

// Makes the rectangle's corner the new origin and its size the image size, dropping fractions:
// 99.9 becomes 99. Points outside the rectangle are kept and may be negative or lie beyond the
// size.
void Landmarks::transformToRectangle(const Rect<float>& r) {
    translate({-r.x, -r.y});
    size = {static_cast<int>(r.width), static_cast<int>(r.height)};
}

void Landmarks::scale(float factor) {
    for (auto& p : points)
        p *= factor;
    // Rotation rows and position are both in pixels, so they grow with the points and the ratios
    // in getActionIntensity stay as they were.
    for (auto* t : {&rigidBodyTransform, &candideData.transform})
        for (float& m : t->m)
            m *= factor;
    size = {static_cast<int>(static_cast<float>(size.width) * factor),
            static_cast<int>(static_cast<float>(size.height) * factor)};
}

const std::vector<std::uint16_t>& Landmarks::getTrianglesFromResources() {
    static Table table;
    return triangleTable(table, "triangulation.txt");
}

const std::vector<std::uint16_t>& Landmarks::getTrianglesWithMouthFromResources() {
    static Table table;
    return triangleTable(table, "triangulation_with_mouth.txt");
}

const std::vector<std::uint16_t>& Landmarks::getBorderTriangles() {
    static Table table;
    return triangleTable(table, "borderTriangulation.txt");
}

// Returns index pairs, two entries per edge. The returned list is a shared static, so the
// reference stays valid after this object is gone.
const std::vector<std::uint16_t>& Landmarks::getEdges() const {
    static Table base;
    std::call_once(base.once, [] {
        const auto& triangles = getTrianglesFromResources();
        for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
            // Triangle (4, 7, 9) gives 4-7, 7-9 and 9-4. An edge shared by two triangles appears
            // twice.
            const std::uint16_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
            base.values.insert(base.values.end(), {a, b, b, c, c, a});
        }
    });
    const std::int32_t irisCount =
        irisLandmarksEnd[0] + irisLandmarksEnd[1] - irisLandmarksStart[0] - irisLandmarksStart[1];
    if (irisCount <= 0)
        return base.values;
    static Table withIrises;
    // Built once, from the first object with irises that gets here, and then used for all others.
    // This relies on their having the same point count and iris lengths, as sets filled by
    // setPoints do.
    std::call_once(withIrises.once, [&] {
        auto edges = base.values;
        // The irises are the last points, so the first set starts irisCount before the end.
        auto c = static_cast<std::int32_t>(points.size()) - irisCount;
        for (int set = 0; set < 2; ++set) {
            const std::int32_t k = irisLandmarksEnd[set] - irisLandmarksStart[set];
            if (k > 0) {
                auto at = [](std::int32_t v) { return static_cast<std::uint16_t>(v); };
                // The first iris point is paired with itself and the others form a closed ring.
                // With c 100 and k 5 the pairs are 100-100, 101-102, 102-103, 103-104 and 101-104.
                edges.insert(edges.end(), {at(c), at(c)});
                for (std::int32_t i = 1; i + 1 < k; ++i)
                    edges.insert(edges.end(), {at(c + i), at(c + i + 1)});
                edges.insert(edges.end(), {at(c + 1), at(c + k - 1)});
            }
            c += std::max(k, 0);
        }
        withIrises.values = std::move(edges);
    });
    return withIrises.values;
}

// Gives the model exactly as many units as it asks for. A list of any other length is not cut or
// padded but replaced by zeros.
void Landmarks::setCandideData(Candide* model, float angle, std::span<const float> shapeUnits,
                               std::span<const float> actionUnits) {
    const std::size_t shapes = model->getShapeUnitsCount();
    ZeroedFloats shapeValues(shapes);
    if (shapeUnits.size() == shapes && shapes > 0) {
        std::copy(shapeUnits.begin(), shapeUnits.end(), shapeValues.values().begin());
        // The last shape unit is damped more as the in-plane angle grows: the divisor is 1.43 at
        // zero and 2.2 at 45 degrees, so 1.1 becomes 0.5 there.
        shapeValues.values().back() = static_cast<float>(
            shapeValues.values().back() / (std::fabs(static_cast<double>(angle) / PI * 4) * 0.77 + 1.43));
    }
    model->setShapeUnits(shapeValues.values().data(), shapes);
    const std::size_t actions = model->getActionUnitsCount();
    ZeroedFloats actionValues(actions);
    if (actionUnits.size() == actions)
        std::copy(actionUnits.begin(), actionUnits.end(), actionValues.values().begin());
    model->setActionUnits(actionValues.values().data(), actions);
}

// Combines two poses: the rotation comes from rigidBodyTransform, the scale and position from
// candideData. The scale of the rigid pose is the jaw width and has to be removed first.
void Landmarks::setCandideWithParams(Candide* model) const {
    const auto& t = candideData.transform;
    const float angle = std::atan2(t.at(1, 0), t.at(0, 0));
    const float k = std::sqrt(t.at(0, 0) * t.at(0, 0) + t.at(0, 1) * t.at(0, 1) + t.at(0, 2) * t.at(0, 2));
    auto q = matrixToQuaternion(rigidBodyTransform);
    // The matrix is scaled, so its quaternion need not have length one; normalising leaves the
    // pure rotation. A zero quaternion falls back to no rotation.
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length > 0)
        for (float& v : q)
            v /= length;
    else
        q = {0, 0, 0, 1};
    SimilarityTransform3D<float> pose = quaternionToMatrix(q);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            pose.at(r, c) *= k;
        pose.at(r, 3) = t.at(r, 3);
    }
    model->pose = pose;
    model->setScreenSize(size);
    setCandideData(model, angle, candideData.shapeUnits, candideData.actionUnits);
}

// Passes the stored values on unchanged: unlike setCandideWithParams, it neither damps the last
// shape unit nor checks the unit counts.
void Landmarks::setCandideWithPerspectiveParams(Candide* model) const {
    model->pose = perspectiveCandideData.transform;
    model->setShapeUnits(perspectiveCandideData.shapeUnits.data(), perspectiveCandideData.shapeUnits.size());
    model->setActionUnits(perspectiveCandideData.actionUnits.data(), perspectiveCandideData.actionUnits.size());
}

// Built at the first request and then shared, so a change a caller makes to the model is seen by
// later callers. The method is const but fills the cache without a lock; simultaneous first calls
// on one object need locking outside.
std::shared_ptr<Candide> Landmarks::getCandideWithParams() const {
    if (!candideWithParams) {
        candideWithParams = Candide::allocSharedCandide(true);
        setCandideWithParams(candideWithParams.get());
    }
    return candideWithParams;
}

std::shared_ptr<Candide> Landmarks::getCandideWithPerspectiveParams() const {
    if (!candideWithPerspectiveParams) {
        candideWithPerspectiveParams = Candide::allocSharedCandide(true);
        setCandideWithPerspectiveParams(candideWithPerspectiveParams.get());
    }
    return candideWithPerspectiveParams;
}

void Landmarks::setPerspectiveCandideTransform(const SimilarityTransform3D<float>& transform) {
    perspectiveCandideData.transform = transform;
    // A model already handed out is moved in place, so its holders see the new pose. If none
    // exists, a later request builds it from the stored transform.
    if (candideWithPerspectiveParams)
        candideWithPerspectiveParams->pose = transform;
}

void Landmarks::fixMissingCandideActionUnits(NonrigidModelData& data) {
    using namespace NonrigidModelConstants;
    auto& units = data.actionUnits;
    if (units.size() <= MISSING_ACTION_UNIT || units.size() == ACTION_UNIT_COUNT)
        return;
    const float repeated = units[MISSING_ACTION_UNIT];
    // With MISSING_ACTION_UNIT at 1, the values 5, 6, 7 would become 5, 6, 6, 7. The size check
    // above guarantees that the repeated entry exists.
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(MISSING_ACTION_UNIT), repeated);
}

// The rigid pose and the cached models are not written, since read derives the one again and drops
// the others.
void Landmarks::write(Tracking::Serialization::RecordWriter* context) {
    context->writeBytes("landmarks", points.data(), static_cast<std::uint32_t>(points.size() * sizeof(glm::vec2)));
    context->writeBool("isPerspectiveCandideSet", isPerspectiveCandideSet);
    context->writeRecord("perspectiveCandideData", &perspectiveCandideData);
    context->writeRecord("candideData", &candideData);
    context->writeRecord("expressions", &expressions);
    context->begin("size");
    context->writeInt32("width", size.width);
    context->writeInt32("height", size.height);
    context->end();
    writeIndexPair(context, "irisLandmarksStart", irisLandmarksStart);
    writeIndexPair(context, "irisLandmarksEnd", irisLandmarksEnd);
}

void Landmarks::read(Tracking::Serialization::RecordReader* context) {
    auto block = context->readBytes("landmarks");
    if (!block)
        throw Exception("Header 'landmarks' is not found during deserialization");
    // Ensures that the point count times the point size equals the block length, so the copy below
    // fills the vector exactly.
    if (block->length % sizeof(glm::vec2) != 0)
        throw Exception("Serialized block 'landmarks' is not a whole number of points");
    points.resize(block->length / sizeof(glm::vec2));
    if (!points.empty())
        std::memcpy(points.data(), block->data, block->length);
    isPerspectiveCandideSet = context->readBool("isPerspectiveCandideSet", false);
    context->readRecord("perspectiveCandideData", &perspectiveCandideData);
    fixMissingCandideActionUnits(perspectiveCandideData);
    context->readRecord("candideData", &candideData);
    fixMissingCandideActionUnits(candideData);
    // Must follow candideData, which supplies pitch and yaw. The order among the other fields does
    // not affect the pose.
    updateRigidBodyTransform();
    context->readRecord("expressions", &expressions);
    // Records without a size give 0×0 and not the size this object held before, whereas the iris
    // ranges below are required and throw when absent.
    size = {0, 0};
    if (context->hasValue("size")) {
        context->begin("size");
        size.width = context->readInt32("width", 0);
        size.height = context->readInt32("height", 0);
        context->end();
    }
    irisLandmarksStart = readIndexPair(context, "irisLandmarksStart");
    irisLandmarksEnd = readIndexPair(context, "irisLandmarksEnd");
    // Cached models belong to the values held before reading, so they must not survive it.
    candideWithParams.reset();
    candideWithPerspectiveParams.reset();
}

}  // namespace BV

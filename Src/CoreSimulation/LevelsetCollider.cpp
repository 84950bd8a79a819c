/*
 * Holds a signed distance grid of a closed triangle mesh, negative inside, and tests spheres
 * against it. The grid is either built from triangles by calculate or read by load, and save
 * writes it in the run-length form that load expects. Both producers work on local data and
 * replace the members at the end, so an exception on the way leaves the old grid in place. The
 * grid lives in unscaled mesh space, while the bounds and the points given to checkCollision have
 * scale and offset applied. One of the producers has to run before checkCollision can report a
 * contact.
 */
#include "Src/CoreSimulation/LevelsetCollider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace BV::CoreSimulation {

using namespace LevelsetConstants;

namespace {

// Smallest divisor allowed where a triangle or a gradient may degenerate to zero.
constexpr float FLOAT_EPSILON = 1.1920929e-7f;
// Version (4 bytes), box minimum, box maximum and origin (12 each), grid size (12) and cell size
// (4) make 56. The quantised form appends the low and high values, 8 more bytes.
constexpr std::size_t HEADER_200 = 56;
constexpr std::size_t HEADER_300 = 64;
// Far more than any head needs; refuses grids that would exhaust memory.
constexpr std::int64_t MAX_CELLS = std::int64_t{1} << 26;
constexpr const char* WRONG_VERSION = "[LevelsetCollider] Levelset collider file has wrong version";
constexpr const char* WRONG_FILE = "[LevelsetCollider] Wrong levelset collider file";
constexpr const char* WRONG_SIZE = "[LevelsetCollider] Levelset collider has wrong size";

template <typename T>
T readAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // Copied through memcpy because values follow byte-sized run data and may sit at any
    // alignment. There is no bounds check, so callers must have compared the offset with the file
    // size.
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

glm::vec3 readVec3(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return {readAt<float>(bytes, at), readAt<float>(bytes, at + 4), readAt<float>(bytes, at + 8)};
}

template <typename T>
void append(std::vector<std::uint8_t>& out, const T& value) {
    // Writes the object's bytes as they lie in memory. The argument's type thus fixes the field's
    // width, and changing the type of a member passed in changes the file layout.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

void appendVec3(std::vector<std::uint8_t>& out, const glm::vec3& v) {
    append(out, v.x);
    append(out, v.y);
    append(out, v.z);
}

// Closest point of segment a→b to q.
glm::vec3 projectOnEdge(const glm::vec3& a, const glm::vec3& b, const glm::vec3& q) {
    const glm::vec3 ab = a - b;
    const float len2 = glm::dot(ab, ab);
    // Zero at a and one at b; the clamp keeps the result on the segment, and a segment of no
    // length yields a. On a line with a = 0, b = 4, q = 1 it is 4 / 16 = 0.25, giving point 1.
    const float lambda = len2 > 0.0f ? std::clamp(glm::dot(a - q, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return a + lambda * (b - a);
}

// Projects q onto the triangle's plane and expresses the foot by weights s for p0, t for p1 and
// the rest for p2. If no weight is negative the foot is the answer; otherwise the nearest point
// lies on an edge, and the closer of two candidates is taken.
glm::vec3 closestOnTriangle(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& q) {
    const glm::vec3 e0 = p0 - p2;
    const glm::vec3 e1 = p1 - p2;
    const glm::vec3 d = q - p2;
    const float m00 = glm::dot(e0, e0);
    const float m01 = glm::dot(e0, e1);
    const float m11 = glm::dot(e1, e1);
    const float r0 = glm::dot(e0, d);
    const float r1 = glm::dot(e1, d);
    const float det = std::max(m00 * m11 - m01 * m01, FLOAT_EPSILON);
    const float s = (m11 * r0 - m01 * r1) / det;
    const float t = (m00 * r1 - m01 * r0) / det;
    if (s >= 0.0f && t >= 0.0f && 1.0f - s - t >= 0.0f) {
        return s * p0 + t * p1 + (1.0f - s - t) * p2;
    }
    glm::vec3 first;
    glm::vec3 second;
    // A positive weight means the foot is not beyond the edge opposite that vertex, so that edge
    // can be left out. With s > 0 only the two edges meeting at p0 remain to be tried.
    if (s > 0.0f) {
        first = projectOnEdge(p1, p0, q);
        second = projectOnEdge(p2, p0, q);
    } else if (t > 0.0f) {
        first = projectOnEdge(p1, p0, q);
        second = projectOnEdge(p2, p1, q);
    } else {
        first = projectOnEdge(p2, p0, q);
        second = projectOnEdge(p2, p1, q);
    }
    const glm::vec3 df = first - q;
    const glm::vec3 ds = second - q;
    return glm::dot(df, df) < glm::dot(ds, ds) ? first : second;
}

}  // namespace

// x runs fastest, then y, then z: in a grid 4 wide and 3 high, cell (1, 2, 1) is at 1 + 4 · (2 + 3
// · 1) = 21. Indices are not checked. save and load walk the array in this same order.
float LevelsetCollider::cell(std::int32_t x, std::int32_t y, std::int32_t z) const {
    const auto nx = static_cast<std::size_t>(gridSize.x);
    const auto ny = static_cast<std::size_t>(gridSize.y);
    return distances[static_cast<std::size_t>(x) +
                     nx * (static_cast<std::size_t>(y) + ny * static_cast<std::size_t>(z))];
}

// A zero cell size makes checkCollision report no contact. Bounds, scale and offset are left as
// they are.
void LevelsetCollider::clearGrid() {
    gridOrigin = glm::vec3(0.0f);
    gridSize = glm::ivec3(0);
    cellSize = 0.0f;
    distances.clear();
}

// Reads the header, one run count per row, the runs as first and last column, then the values of
// all runs. Counts and runs are measured against the file size before anything is decoded. Bad
// content throws; false is never returned.
bool LevelsetCollider::load(std::string_view path) {
    const std::vector<std::uint8_t> bytes = FileUtils::readFileToVector(std::string(path));
    if (bytes.size() < 4) {
        throw Exception(WRONG_FILE);
    }
    const auto version = readAt<std::int32_t>(bytes, 0);
    if (version != VERSION_FLOAT && version != VERSION_QUANTISED) {
        throw Exception(WRONG_VERSION);
    }
    const bool quantised = version == VERSION_QUANTISED;
    const std::size_t header = quantised ? HEADER_300 : HEADER_200;
    if (bytes.size() < header) {
        throw Exception(WRONG_FILE);
    }
    const glm::vec3 boxMin = readVec3(bytes, 4);
    const glm::vec3 boxMax = readVec3(bytes, 16);
    const glm::vec3 origin = readVec3(bytes, 28);
    const glm::ivec3 size{readAt<std::int32_t>(bytes, 40), readAt<std::int32_t>(bytes, 44),
                          readAt<std::int32_t>(bytes, 48)};
    const float cells = readAt<float>(bytes, 52);
    const float low = quantised ? readAt<float>(bytes, 56) : 0.0f;
    const float high = quantised ? readAt<float>(bytes, 60) : 0.0f;

    if (size.x < 0 || size.y < 0 || size.z < 0) {
        throw Exception(WRONG_SIZE);
    }
    const std::int64_t rows = std::int64_t{size.y} * size.z;
    const std::int64_t cellCount = rows * size.x;
    // Each row owns one count byte, so there cannot be more rows than bytes after the header. The
    // loop that sums the counts relies on this.
    if (cellCount > MAX_CELLS || static_cast<std::uint64_t>(rows) > bytes.size() - header) {
        throw Exception(WRONG_SIZE);
    }
    std::uint64_t runCount = 0;
    for (std::int64_t row = 0; row < rows; ++row) {
        runCount += bytes[header + static_cast<std::size_t>(row)];
    }
    const std::size_t runsAt = header + static_cast<std::size_t>(rows);
    if (2 * runCount > bytes.size() - runsAt) {
        throw Exception(WRONG_SIZE);
    }
    std::uint64_t valueCount = 0;
    for (std::uint64_t run = 0; run < runCount; ++run) {
        const std::uint8_t first = bytes[runsAt + 2 * run];
        const std::uint8_t last = bytes[runsAt + 2 * run + 1];
        // A run with first after last is empty: it owns no values, and the decoding loop below
        // likewise passes over it. Both places must agree, or the values would shift.
        if (first > last) {
            continue;
        }
        if (last >= size.x) {
            throw Exception(WRONG_SIZE);
        }
        // Both ends belong to the run, so columns 3 to 5 hold three values.
        valueCount += static_cast<std::uint64_t>(last - first + 1);
    }
    const std::size_t valuesAt = runsAt + 2 * static_cast<std::size_t>(runCount);
    const std::uint64_t valueBytes = valueCount * (quantised ? 2 : 4);
    // Demands an exact match, so a cut-off file and one with extra bytes at the end are both
    // refused.
    if (valuesAt + valueBytes != bytes.size()) {
        throw Exception(WRONG_SIZE);
    }

    // Cells outside the runs were not stored because they are far from the surface; they get one
    // common positive value instead.
    std::vector<float> values(static_cast<std::size_t>(cellCount), cells * SQRT3 + 1.0f);
    std::size_t run = 0;
    std::size_t next = valuesAt;
    for (std::int64_t row = 0; row < rows; ++row) {
        const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(size.x);
        for (std::uint8_t r = 0; r < bytes[header + static_cast<std::size_t>(row)]; ++r, ++run) {
            const std::uint8_t first = bytes[runsAt + 2 * run];
            const std::uint8_t last = bytes[runsAt + 2 * run + 1];
            // x is wider than the byte it starts from: with last = 255 a byte counter would wrap
            // to 0 and the loop would not end.
            for (std::int32_t x = first; x <= last; ++x) {
                float v;
                if (quantised) {
                    // Maps 0 to low and 65535 to high. With low = -2 and high = 6, the stored
                    // 13107 is a fifth of the range and becomes -0.4.
                    v = static_cast<float>(readAt<std::uint16_t>(bytes, next)) / 65535.0f * (high - low) + low;
                    next += 2;
                } else {
                    v = readAt<float>(bytes, next);
                    next += 4;
                }
                values[rowStart + static_cast<std::size_t>(x)] = v;
            }
        }
    }

    gridOrigin = origin;
    gridSize = size;
    cellSize = cells;
    distances = std::move(values);
    // The file keeps the box unscaled. Scale and offset are applied as they stand at this moment.
    boundsMin = boxMin * scale + offset;
    boundsMax = boxMax * scale + offset;
    return true;
}

// Stores just the cells at or below defaultValue(), as runs per row. Returns false, before
// touching the file, when the grid does not match its size or a row does not fit the format, whose
// columns and run counts are single bytes.
bool LevelsetCollider::save(std::string_view path, bool compressed) const {
    const std::int64_t rows = std::int64_t{gridSize.y} * gridSize.z;
    if (gridSize.x < 0 || gridSize.y < 0 || gridSize.z < 0 || gridSize.x > MAX_ROW_CELLS ||
        static_cast<std::uint64_t>(rows * gridSize.x) != distances.size()) {
        return false;
    }
    const float threshold = defaultValue();
    std::vector<std::uint8_t> counts;
    std::vector<std::uint8_t> runs;
    std::vector<float> stored;
    // Starting values that widen to cover what is stored. As high starts at 0, a grid whose stored
    // values run from -3 to -1 gets the range -3 to 0.
    float low = threshold;
    float high = 0.0f;
    for (std::int64_t row = 0; row < rows; ++row) {
        const float* line = distances.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(gridSize.x);
        std::int32_t runsInRow = 0;
        std::int32_t x = 0;
        while (x < gridSize.x) {
            // Written as a negation so that a NaN cell counts as far and is not stored.
            if (!(line[x] <= threshold)) {
                ++x;
                continue;
            }
            const std::int32_t first = x;
            while (x < gridSize.x && line[x] <= threshold) {
                stored.push_back(line[x]);
                low = std::min(low, line[x]);
                high = std::max(high, line[x]);
                ++x;
            }
            if (++runsInRow > MAX_ROW_RUNS) {
                return false;
            }
            runs.push_back(static_cast<std::uint8_t>(first));
            runs.push_back(static_cast<std::uint8_t>(x - 1));
        }
        // Rows without runs still write a zero, since load finds each row's runs by adding up the
        // counts before it.
        counts.push_back(static_cast<std::uint8_t>(runsInRow));
    }

    std::vector<std::uint8_t> out;
    out.reserve((compressed ? HEADER_300 : HEADER_200) + counts.size() + runs.size() +
                stored.size() * (compressed ? 2 : 4));
    append(out, compressed ? VERSION_QUANTISED : VERSION_FLOAT);
    // The reverse of what load does to the box, so scale must have no zero component.
    appendVec3(out, (boundsMin - offset) / scale);
    appendVec3(out, (boundsMax - offset) / scale);
    appendVec3(out, gridOrigin);
    append(out, gridSize.x);
    append(out, gridSize.y);
    append(out, gridSize.z);
    append(out, cellSize);
    if (compressed) {
        append(out, low);
        append(out, high);
    }
    out.insert(out.end(), counts.begin(), counts.end());
    out.insert(out.end(), runs.begin(), runs.end());
    for (const float v : stored) {
        if (compressed) {
            const float range = high - low;
            // If all stored values are equal and the range is zero, this writes 0, which load
            // turns back into low.
            const float unit = range != 0.0f ? std::clamp((v - low) / range, 0.0f, 1.0f) : 0.0f;
            // Adding a half before floor rounds to the nearest step: 0.5 becomes 32768, and 1
            // gives 65535.5, which floors to 65535 and still fits 16 bits.
            append(out, static_cast<std::uint16_t>(std::floor(unit * 65535.0f + 0.5f)));
        } else {
            append(out, v);
        }
    }
    return FileUtils::writeToFile(std::string(path), out.data(), out.size());
}

// Takes three vertices per triangle and ignores an incomplete last one. Exact distances are found
// near the triangles, then spread to the other cells, and finally the inside is made negative by
// counting surface crossings along x.
void LevelsetCollider::calculate(const std::vector<glm::vec3>& vertices, int resolution) {
    const std::size_t triangles = vertices.size() / 3;
    // The cube of the resolution is a 32-bit product.
    if (vertices.empty() || resolution <= 0 || resolution > 1290) {
        throw Exception("[LevelsetCollider] Levelset collider needs vertices and a positive resolution");
    }
    glm::vec3 lo = vertices[0];
    glm::vec3 hi = vertices[0];
    for (std::size_t i = 0; i < 3 * triangles; ++i) {
        lo = glm::min(lo, vertices[i]);
        hi = glm::max(hi, vertices[i]);
    }
    // The margin gives even a flat mesh an extent of at least 2 on each axis, so the volume below
    // is not zero. It is taken off again for the bounds at the end.
    lo -= 1.0f;
    hi += 1.0f;
    const glm::vec3 extent = hi - lo;
    // 1290³ is 2146689000 and fits a signed 32-bit integer, while 1291³ is 2151685171 and does
    // not.
    const std::int32_t cube = resolution * resolution * resolution;
    // Cell edge at which resolution³ cubes fill the padded box. An 8 × 2 × 4 box has volume 64, so
    // resolution 4 gives an edge of 1.
    const float cs = std::pow(extent.x * extent.y * extent.z / static_cast<float>(cube), 0.33333334f);
    if (!(cs > 0.0f) || !std::isfinite(cs)) {
        throw Exception("[LevelsetCollider] Levelset collider needs vertices and a positive resolution");
    }
    glm::ivec3 n;
    glm::vec3 origin;
    std::int64_t cellCount = 1;
    for (int a = 0; a < 3; ++a) {
        // Four extra cells leave at least two on either side once the box is centred. An extent of
        // 8 with edge 1 gives 12 cells and an origin 2 below lo. The check comes before the
        // integer conversion, which is undefined for values out of range.
        const float count = std::ceil(extent[a] * (1.0f / cs)) + 4.0f;
        if (!(count <= static_cast<float>(MAX_CELLS))) {
            throw Exception("[LevelsetCollider] Levelset collider grid is too large");
        }
        n[a] = static_cast<std::int32_t>(count);
        origin[a] = lo[a] - (static_cast<float>(n[a]) * cs - extent[a]) * 0.5f;
        cellCount *= n[a];
    }
    if (cellCount > MAX_CELLS) {
        throw Exception("[LevelsetCollider] Levelset collider grid is too large");
    }
    const auto total = static_cast<std::size_t>(cellCount);
    const auto nx = static_cast<std::size_t>(n.x);
    const auto ny = static_cast<std::size_t>(n.y);
    // Same layout as cell(), but for the new size; gridSize still describes the old grid here.
    auto index = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return static_cast<std::size_t>(x) + nx * (static_cast<std::size_t>(y) + ny * static_cast<std::size_t>(z));
    };
    std::vector<float> values(total, extent.x + extent.y + extent.z);
    // Marks cells with a distance taken from a triangle. The sweeps read them as fixed sources and
    // do not change them.
    std::vector<std::uint8_t> reached(total, 0);
    std::vector<std::int32_t> crossings(total, 0);
    auto toGrid = [&](const glm::vec3& p) { return (p - origin) / cs; };

    for (std::size_t k = 0; k < triangles; ++k) {
        const glm::vec3& p0 = vertices[3 * k];
        const glm::vec3& p1 = vertices[3 * k + 1];
        const glm::vec3& p2 = vertices[3 * k + 2];
        const glm::vec3 g0 = toGrid(p0);
        const glm::vec3 g1 = toGrid(p1);
        const glm::vec3 g2 = toGrid(p2);
        const glm::vec3 gmin = glm::min(g0, glm::min(g1, g2));
        const glm::vec3 gmax = glm::max(g0, glm::max(g1, g2));
        glm::ivec3 from;
        glm::ivec3 to;
        for (int a = 0; a < 3; ++a) {
            // Limits the exact search to a band of about ten cells around the triangle; searching
            // the whole grid for every triangle would be far slower.
            from[a] = std::clamp(static_cast<std::int32_t>(std::floor(gmin[a])) - 10, 0, n[a] - 1);
            to[a] = std::clamp(static_cast<std::int32_t>(std::ceil(gmax[a])) + 11, 0, n[a] - 1);
        }
        for (std::int32_t z = from.z; z <= to.z; ++z) {
            for (std::int32_t y = from.y; y <= to.y; ++y) {
                for (std::int32_t x = from.x; x <= to.x; ++x) {
                    const glm::vec3 q = origin + cs * glm::vec3(x, y, z);
                    const glm::vec3 d = closestOnTriangle(p0, p1, p2, q) - q;
                    const float d2 = glm::dot(d, d);
                    const std::size_t i = index(x, y, z);
                    // Squared distances are compared here, and the roots are taken in one pass
                    // after the last triangle.
                    if (d2 < values[i]) {
                        values[i] = d2;
                        reached[i] = 1;
                    }
                }
            }
        }
        // The rows along x that may pass through the triangle. A triangle between y = 3.2 and 3.8
        // gives 4 to 3, an empty range, as no row lies there.
        const std::int32_t y0 = std::clamp(static_cast<std::int32_t>(std::ceil(gmin.y)), 0, n.y - 1);
        const std::int32_t y1 = std::clamp(static_cast<std::int32_t>(std::floor(gmax.y)), 0, n.y - 1);
        const std::int32_t z0 = std::clamp(static_cast<std::int32_t>(std::ceil(gmin.z)), 0, n.z - 1);
        const std::int32_t z1 = std::clamp(static_cast<std::int32_t>(std::floor(gmax.z)), 0, n.z - 1);
        for (std::int32_t z = z0; z <= z1; ++z) {
            for (std::int32_t y = y0; y <= y1; ++y) {
                const float fy = static_cast<float>(y);
                const float fz = static_cast<float>(z);
                // Twice the signed areas that the row's point forms with the triangle's edges,
                // seen along x. If the three agree in sign, the row passes through the triangle,
                // whichever way it is wound.
                const float w0 = (g1.z - fz) * (g2.y - fy) - (g1.y - fy) * (g2.z - fz);
                const float w1 = (g0.y - fy) * (g2.z - fz) - (g2.y - fy) * (g0.z - fz);
                const float w2 = (g1.y - fy) * (g0.z - fz) - (g0.y - fy) * (g1.z - fz);
                const bool s0 = w0 > 0.0f;
                if (s0 != (w1 > 0.0f) || s0 != (w2 > 0.0f)) {
                    continue;
                }
                const float sum = w0 + w1 + w2;
                const float hit = (w0 * g0.x + w1 * g1.x + w2 * g2.x) / sum;
                if (sum == 0.0f || !std::isfinite(hit)) {
                    continue;  // the triangle is edge-on to the row
                }
                // Noted at the first cell at or beyond the hit: a hit at 3.2 counts at cell 4,
                // where the sign has to change.
                const float cellX = std::ceil(hit);
                if (cellX >= 0.0f && cellX < static_cast<float>(n.x)) {
                    ++crossings[index(static_cast<std::int32_t>(cellX), y, z)];
                }
            }
        }
    }

    for (float& v : values) {
        if (v > 0.0f) {
            v = std::sqrt(v);
        }
    }

    // Spreads distances outward from the marked cells. The eight sweeps cover each combination of
    // directions, and because values are updated in place, one sweep can carry a distance across
    // the whole grid. Sweep 5 runs x and z backwards and y forwards.
    for (int round = 0; round < 2; ++round) {
        for (int sweep = 0; sweep < 8; ++sweep) {
            const int sx = (sweep & 4) ? -1 : 1;
            const int sy = (sweep & 2) ? -1 : 1;
            const int sz = (sweep & 1) ? -1 : 1;
            for (std::int32_t iz = 1; iz <= n.z - 2; ++iz) {
                const std::int32_t z = sz > 0 ? iz : n.z - 1 - iz;
                for (std::int32_t iy = 1; iy <= n.y - 2; ++iy) {
                    const std::int32_t y = sy > 0 ? iy : n.y - 1 - iy;
                    for (std::int32_t ix = 1; ix <= n.x - 2; ++ix) {
                        const std::int32_t x = sx > 0 ? ix : n.x - 1 - ix;
                        const std::size_t i = index(x, y, z);
                        if (reached[i] != 0) {
                            continue;
                        }
                        std::array<float, 3> nb{values[index(x - sx, y, z)], values[index(x, y - sy, z)],
                                                values[index(x, y, z - sz)]};
                        std::sort(nb.begin(), nb.end());
                        const float a = nb[0];
                        const float b = nb[1];
                        const float c = nb[2];
                        // Begins with the nearest neighbour alone. Neighbours less than 1 above it
                        // join in, and u is then the larger root of the summed (u - neighbour)² =
                        // 1. Three neighbours of 2 give (6 + √3) / 3 ≈ 2.58.
                        float u = a + 1.0f;
                        if (c < a + 1.0f) {
                            const float q = a * a + b * b + c * c - a * b - a * c - b * c;
                            u = (a + b + c + std::sqrt(std::max(3.0f - 2.0f * q, 0.0f))) / 3.0f;
                        } else if (b < a + 1.0f) {
                            u = (a + b + std::sqrt(std::max(2.0f - (a - b) * (a - b), 0.0f))) / 2.0f;
                        }
                        if (u < values[i]) {
                            values[i] = u;
                        }
                    }
                }
            }
        }
    }

    // Must follow the sweeps, which work on unsigned distances. An odd number of crossings so far
    // means inside: hits at 3.2 and 7.5 make cells 4 to 7 negative. This holds for a closed mesh;
    // a hole would leave the rest of the row negative.
    for (std::int32_t z = 1; z <= n.z - 2; ++z) {
        for (std::int32_t y = 1; y <= n.y - 2; ++y) {
            std::int32_t sum = 0;
            for (std::int32_t x = 1; x <= n.x - 2; ++x) {
                const std::size_t i = index(x, y, z);
                sum += crossings[i];
                if ((sum & 1) != 0) {
                    values[i] = -values[i];
                }
            }
        }
    }

    gridOrigin = origin;
    gridSize = n;
    cellSize = cs;
    distances = std::move(values);
    // Removes the margin, so the bounds fit the mesh itself while the grid reaches further out.
    boundsMin = (lo + 1.0f) * scale + offset;
    boundsMax = (hi - 1.0f) * scale + offset;
}

// Runs cheap rejections first, then interpolates the distance and its gradient in the cell around
// the point. depth and normal are written only when the result is true.
bool LevelsetCollider::checkCollision(const glm::vec3& point, float radius, float& depth, glm::vec3& normal) const {
    for (int a = 0; a < 3; ++a) {
        if (point[a] - radius >= boundsMax[a] || boundsMin[a] >= point[a] + radius) {
            return false;
        }
    }
    if (!(cellSize > 0.0f) || distances.empty()) {
        return false;
    }
    const glm::vec3 g = ((point - offset) / scale - gridOrigin) / cellSize;
    glm::ivec3 i;
    for (int a = 0; a < 3; ++a) {
        // Keeps all eight corners off the outermost layer, which the sweeps and the sign pass
        // leave out. With 12 cells, g must be from 1 up to but not including 10, so corners reach
        // index 10 at most.
        if (!(g[a] >= 1.0f && g[a] < static_cast<float>(gridSize[a] - 2))) {
            return false;  // also refuses non-finite coordinates
        }
        i[a] = static_cast<std::int32_t>(g[a]);
    }
    const glm::vec3 f = g - glm::vec3(i);
    // Dividing by the smallest scale gives the largest radius in grid space, so uneven scaling
    // cannot cause a wrong rejection here. Scale (2, 1, 4) and radius 3 give 3; the test on dist
    // below settles it.
    const float sMin = std::min(scale.x, std::min(scale.y, scale.z));
    const float r = radius / sMin;
    // Distance changes across a cell by no more than its diagonal, about 1.73 edges, so one corner
    // this far away rules out contact before the other seven are read.
    if (cell(i.x, i.y, i.z) > 2.0f * cellSize + r) {
        return false;
    }
    float c[2][2][2];
    for (int dz = 0; dz < 2; ++dz) {
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
                c[dx][dy][dz] = cell(i.x + dx, i.y + dy, i.z + dz);
            }
        }
    }
    auto lerp = [](float a, float b, float t) { return a * (1.0f - t) + b * t; };
    auto faceX = [&](int dx) {
        return lerp(lerp(c[dx][0][0], c[dx][1][0], f.y), lerp(c[dx][0][1], c[dx][1][1], f.y), f.z);
    };
    auto faceY = [&](int dy) {
        return lerp(lerp(c[0][dy][0], c[1][dy][0], f.x), lerp(c[0][dy][1], c[1][dy][1], f.x), f.z);
    };
    auto faceZ = [&](int dz) {
        return lerp(lerp(c[0][0][dz], c[1][0][dz], f.x), lerp(c[0][1][dz], c[1][1][dz], f.x), f.y);
    };
    const float d = lerp(faceX(0), faceX(1), f.x);
    if (d > r) {
        return false;
    }
    // Differences between opposite faces are the slopes of the interpolated distance. They are not
    // divided by the cell size because only the direction is used, and it points out of the mesh,
    // where distances grow.
    const glm::vec3 gradient(faceX(1) - faceX(0), faceY(1) - faceY(0), faceZ(1) - faceZ(0));
    const glm::vec3 direction = gradient / std::max(glm::length(gradient), FLOAT_EPSILON);
    const glm::vec3 w = direction * std::abs(d) * scale;
    const float dist = glm::length(w);
    // Repeats the radius test with the distance scaled per axis. A point inside the mesh counts as
    // a contact however deep it lies.
    if (dist > radius && d >= 0.0f) {
        return false;
    }
    normal = w / std::max(dist, FLOAT_EPSILON);
    // How far to move along normal until the sphere just touches. With radius 1 and dist 0.3 that
    // is 0.7 from outside and 1.3 from inside, where the way to the surface is added.
    depth = d < 0.0f ? radius + dist : radius - dist;
    return true;
}

}  // namespace BV::CoreSimulation

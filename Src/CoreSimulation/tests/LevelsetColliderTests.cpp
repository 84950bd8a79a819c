/*
 * Checks a sphere-against-distance-grid collider three ways: point queries, its binary file
 * format, and building the grid from triangles. Queries run on sphereGrid, whose values are known
 * in closed form, so depth and normal can be compared with hand-worked numbers. The file tests
 * save a grid, load it into a second collider and compare, then feed load hand-made byte arrays
 * whose offsets mirror the saved header. A refused load or calculate has to throw and leave the
 * collider as it was, while a refused save returns false.
 */
#include "Src/Common/Exceptions.h"
#include "Src/CoreSimulation/LevelsetCollider.h"
#include "testing/base/TempFolder.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace BV::CoreSimulation {
namespace {

// A sphere of the given radius as the exact signed distance on a grid.
LevelsetCollider sphereGrid(float radius, float cell, int n) {
    // The centre of the grid sits on the origin: with n = 31 and cell 0.1 the first node is at
    // −1.5, node 15 at 0 and the last at +1.5. The bounds hug the sphere rather than the grid, so
    // with radius 1 they end half a unit inside the outermost nodes.
    LevelsetCollider c;
    c.cellSize = cell;
    c.gridSize = {n, n, n};
    c.gridOrigin = glm::vec3(-0.5f * cell * static_cast<float>(n - 1));
    c.distances.resize(static_cast<size_t>(n) * n * n);
    for (int z = 0; z < n; ++z) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const glm::vec3 q = c.gridOrigin + cell * glm::vec3(x, y, z);
                // x runs fastest, then y, then z. Tests that fill distances by hand rely on the
                // same order.
                c.distances[x + n * (y + n * z)] = glm::length(q) - radius;
            }
        }
    }
    c.boundsMin = glm::vec3(-radius);
    c.boundsMax = glm::vec3(radius);
    return c;
}

// Triangles of the box [-h, h], outward winding.
std::vector<glm::vec3> boxSoup(glm::vec3 h) {
    // Corners 0 to 3 go round the z = −h.z side and 4 to 7 repeat them at z = +h.z.
    const glm::vec3 v[8] = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z},
                            {-h.x, -h.y, h.z},  {h.x, -h.y, h.z},  {h.x, h.y, h.z},  {-h.x, h.y, h.z}};
    // Each face is listed so that its cross product points out of the box: for 0, 3, 2 the edges
    // are +y and then +x, which gives −z on the lower side. Reversing one row would turn that face
    // inwards.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    std::vector<glm::vec3> soup;
    for (const auto& f : faces) {
        // Splits the quad along the f[0]–f[2] diagonal, which makes 6 · 2 · 3 = 36 vertices with
        // no index list.
        for (const int i : {f[0], f[1], f[2], f[0], f[2], f[3]}) {
            soup.push_back(v[i]);
        }
    }
    return soup;
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces become the end-of-stream iterator. A file that cannot be opened gives an
    // empty vector, so callers check the size before reading at fixed offsets.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string writeBytes(const QuorTesting::TempFolder& folder, const std::string& name,
                       const std::vector<std::uint8_t>& bytes) {
    // Building the string from two iterators keeps zero bytes, where a C string would end at the
    // first one.
    return folder.write(name, std::string(bytes.begin(), bytes.end()));
}

TEST(LevelsetCollider, EmptyColliderNeverCollides) {
    const LevelsetCollider c;
    float depth = 0.0f;
    glm::vec3 normal(0.0f);
    for (const glm::vec3 p : {glm::vec3(0.0f), glm::vec3(1e6f), glm::vec3(-3, 2, 1)}) {
        EXPECT_FALSE(c.checkCollision(p, 10.0f, depth, normal));
    }
}

TEST(LevelsetCollider, SphereQueriesMatchTheAnalyticDistance) {
    const LevelsetCollider c = sphereGrid(1.0f, 0.1f, 31);
    float depth = 0.0f;
    glm::vec3 normal(0.0f);
    // Deep inside: radius + distance to the surface, normal outwards.
    ASSERT_TRUE(c.checkCollision({0.5f, 0.0f, 0.0f}, 0.05f, depth, normal));
    // The signed distance at x = 0.5 is −0.5, and depth is the radius minus that distance. The
    // 0.02 tolerance leaves room for reading between nodes 0.1 apart.
    EXPECT_NEAR(depth, 0.05f + 0.5f, 0.02f);
    EXPECT_NEAR(glm::dot(normal, glm::vec3(1, 0, 0)), 1.0f, 2e-2f);
    // Outside within the radius.
    ASSERT_TRUE(c.checkCollision({0.0f, 1.05f, 0.0f}, 0.1f, depth, normal));
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 0.1f);
    EXPECT_NEAR(depth, 0.05f, 0.02f);
    EXPECT_NEAR(normal.y, 1.0f, 2e-2f);
    // Beyond the radius, on the grown box face, and in the border cell layer.
    // On the face of the box grown by the radius: the box tests are inclusive.
    EXPECT_FALSE(c.checkCollision({1.1f, 0.0f, 0.0f}, 0.1f, depth, normal));
    EXPECT_FALSE(c.checkCollision({0.0f, 1.3f, 0.0f}, 0.1f, depth, normal));

    // The box now reaches far past the grid and the whole field is −1, so a point that gets as far
    // as the grid must hit. A false result below can then come only from the limits on grid
    // coordinates. A constant field has no gradient, so only the return value is checked.
    LevelsetCollider wide = sphereGrid(1.0f, 0.1f, 31);
    wide.boundsMin = glm::vec3(-10.0f);
    wide.boundsMax = glm::vec3(10.0f);
    wide.distances.assign(wide.distances.size(), -1.0f);
    // Grid coordinate 0.5 and n − 2: outside the interior, inside the box.
    EXPECT_FALSE(wide.checkCollision(wide.gridOrigin + glm::vec3(0.05f, 1.5f, 1.5f), 0.1f, depth, normal));
    EXPECT_FALSE(wide.checkCollision(wide.gridOrigin + glm::vec3(2.9f, 1.5f, 1.5f), 0.1f, depth, normal));
    // 2.7 / 0.1 is grid coordinate 27, still in the interior, whereas 2.9 gives 29 = n − 2 and is
    // refused.
    EXPECT_TRUE(wide.checkCollision(wide.gridOrigin + glm::vec3(2.7f, 1.5f, 1.5f), 0.1f, depth, normal));
    const float nan = std::nanf("");
    // Comparisons with NaN are false, so a range test written as "reject if outside" would let
    // this point through to the cell index.
    EXPECT_FALSE(wide.checkCollision({nan, 0.0f, 0.0f}, 0.1f, depth, normal));
}

TEST(LevelsetCollider, ScaleAndOffsetMapTheGrid) {
    LevelsetCollider c = sphereGrid(1.0f, 0.1f, 31);
    c.scale = glm::vec3(2.0f);
    c.offset = {0.0f, 0.0f, 1.0f};
    // The bounds live in the scaled frame while distances, origin and cell size stay in model
    // units, so setting scale and offset by hand means mapping the box too: ±1 becomes (−2, −2,
    // −1) to (2, 2, 3).
    c.boundsMin = c.boundsMin * c.scale + c.offset;
    c.boundsMax = c.boundsMax * c.scale + c.offset;
    float depth = 0.0f;
    glm::vec3 normal(0.0f);
    // Model point (0.5, 0, 0) lies at (1, 0, 1): 0.5 model units = 1 frame unit deep.
    ASSERT_TRUE(c.checkCollision({1.0f, 0.0f, 1.0f}, 0.1f, depth, normal));
    EXPECT_NEAR(depth, 0.1f + 1.0f, 0.04f);
    EXPECT_NEAR(normal.x, 1.0f, 2e-2f);
    // The mapped sphere has radius 2 around (0, 0, 1), which puts this point 0.3 outside, more
    // than the query radius of 0.1.
    EXPECT_FALSE(c.checkCollision({2.3f, 0.0f, 1.0f}, 0.1f, depth, normal));
}

class LevelsetFiles : public ::testing::Test {
protected:
    // googletest makes a new fixture object for each test, so files of the same name in different
    // tests do not meet.
    QuorTesting::TempFolder folder_;
};

TEST_F(LevelsetFiles, RoundTripsExactlyAndQuantised) {
    LevelsetCollider original = sphereGrid(1.0f, 0.1f, 31);
    // Distances above this value are not stored and come back as exactly this value. The corner
    // nodes, 1.5 · √3 − 1 ≈ 1.6 from the sphere, exercise that.
    const float fill = original.defaultValue();
    for (const bool compressed : {false, true}) {
        const std::string path = folder_.file(compressed ? "sub/s300.bin" : "s200.bin");
        ASSERT_TRUE(original.save(path, compressed));
        LevelsetCollider loaded;
        // Scale and offset have to be set before load, because load maps the file's box through
        // them; the grid origin and cell size stay as written.
        loaded.scale = glm::vec3(2.0f);
        loaded.offset = {0.0f, 0.0f, 1.0f};
        ASSERT_TRUE(loaded.load(path));
        EXPECT_EQ(loaded.gridSize, original.gridSize);
        EXPECT_EQ(loaded.gridOrigin, original.gridOrigin);
        EXPECT_EQ(loaded.cellSize, original.cellSize);
        EXPECT_EQ(loaded.boundsMin, glm::vec3(-2.0f, -2.0f, -1.0f));
        EXPECT_EQ(loaded.boundsMax, glm::vec3(2.0f, 2.0f, 3.0f));
        // Finds the range of the stored values only, since that range is what the compressed form
        // spreads over 16 bits. Including the values above fill would make the allowed error too
        // large.
        float low = fill;
        float high = 0.0f;
        for (const float v : original.distances) {
            if (v <= fill) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        // One quantisation level: with low = −1 and high a little above 1, about 3e-5. The
        // uncompressed form must match to the bit.
        const float step = compressed ? (high - low) / 65535.0f : 0.0f;
        ASSERT_EQ(loaded.distances.size(), original.distances.size());
        for (size_t i = 0; i < original.distances.size(); ++i) {
            const float expected = original.distances[i] <= fill ? original.distances[i] : fill;
            if (compressed) {
                ASSERT_NEAR(loaded.distances[i], expected, step) << i;
            } else {
                ASSERT_EQ(loaded.distances[i], expected) << i;
            }
        }
        // Saving the loaded collider writes the file's box again.
        const std::string again = folder_.file("again.bin");
        ASSERT_TRUE(loaded.save(again, compressed));
        const auto a = fileBytes(path);
        const auto b = fileBytes(again);
        ASSERT_GE(a.size(), 28u);
        // The 28 bytes are the version (4) and the two box corners (6 floats, 24). Equality shows
        // that save undoes the scale and offset that load applied.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), 28), 0);
    }
}

TEST_F(LevelsetFiles, RowsWithoutRunsReadAsTheDefault) {
    LevelsetCollider c;
    c.cellSize = 0.5f;
    c.gridSize = {4, 2, 1};
    // Row 0 holds two runs, x = 0–1 and x = 3, split by the 9.0 that lies above the default. Row 1
    // holds none, so it costs just its count byte.
    c.distances = {0.1f, 0.2f, 9.0f, 0.3f, 9.0f, 9.0f, 9.0f, 9.0f};
    const std::string path = folder_.file("rows.bin");
    ASSERT_TRUE(c.save(path, false));
    // Header, two counts, two runs, three floats.
    EXPECT_EQ(fileBytes(path).size(), 56u + 2u + 4u + 12u);
    LevelsetCollider loaded;
    ASSERT_TRUE(loaded.load(path));
    // The default is cell · √3 + 1, here about 1.866, so every 9.0 reads back as 1.866 and not as
    // its old value.
    const float fill = 0.5f * 1.7320508f + 1.0f;
    EXPECT_EQ(loaded.distances, (std::vector<float>{0.1f, 0.2f, fill, 0.3f, fill, fill, fill, fill}));
}

TEST_F(LevelsetFiles, SaveRefusesGridsTheFormatCannotHold) {
    LevelsetCollider wide;
    wide.cellSize = 1.0f;
    // Run ends are single bytes, so the largest x a row can name is 255 and a width of 257 does
    // not fit.
    wide.gridSize = {257, 1, 1};
    wide.distances.assign(257, 0.0f);
    EXPECT_FALSE(wide.save(folder_.file("wide.bin"), false));
    LevelsetCollider striped;
    striped.cellSize = 1.0f;
    striped.gridSize = {256, 1, 1};
    for (int x = 0; x < 256; ++x) {
        // Alternating values make 128 runs of one cell each, the most a row of 256 can have, and
        // that still fits the one-byte count.
        striped.distances.push_back(x % 2 == 0 ? 0.0f : 100.0f);
    }
    EXPECT_TRUE(striped.save(folder_.file("128runs.bin"), false));
    striped.gridSize = {256, 2, 1};
    // The first row keeps its stripes and the second becomes a single run from 0 to 255, the
    // longest possible. Together the rows cover both limits in one file.
    striped.distances.resize(512, 100.0f);
    for (int x = 0; x < 256; ++x) {
        striped.distances[256 + x] = 0.0f;
    }
    striped.distances[256 + 255] = 0.0f;
    EXPECT_TRUE(striped.save(folder_.file("two.bin"), false));
    // A failed write is reported.
    const std::string blocker = folder_.write("file", "x");
    // The parent of this path is an ordinary file, so nothing can be created below it, and save
    // has to answer false instead of throwing.
    EXPECT_FALSE(striped.save(blocker + "/under.bin", false));
}

// Builds a bare file header: version at byte 0, grid size at 40, cell size at 52, the rest zero.
// Version 300 carries 8 bytes more than the 56 of version 200.
std::vector<std::uint8_t> header(std::int32_t version, glm::ivec3 size, float cell) {
    std::vector<std::uint8_t> b(version == 300 ? 64 : 56, 0);
    std::memcpy(b.data(), &version, 4);
    std::memcpy(b.data() + 40, &size, 12);
    std::memcpy(b.data() + 52, &cell, 4);
    return b;
}

TEST_F(LevelsetFiles, RefusesMalformedFilesAndKeepsTheGrid) {
    const std::string good = folder_.file("good.bin");
    // All nodes of this small grid lie inside the sphere (the corner is at 0.5 · √3 ≈ 0.87), so
    // each row is one full run.
    ASSERT_TRUE(sphereGrid(1.0f, 0.1f, 11).save(good, false));
    const auto bytes = fileBytes(good);
    auto longer = bytes;
    longer.push_back(0);
    auto shorter = bytes;
    shorter.pop_back();
    auto version100 = bytes;
    const std::int32_t v100 = 100;
    std::memcpy(version100.data(), &v100, 4);
    auto v300short = header(300, {1, 1, 1}, 1.0f);
    // Sixty bytes would be enough for a version 200 header but not for the 64 of version 300.
    v300short.resize(60);
    // One row of nx = 2 with a run reaching x = 5.
    auto pastRow = header(200, {2, 1, 1}, 1.0f);
    for (const std::uint8_t b : {std::uint8_t{1}, std::uint8_t{0}, std::uint8_t{5}}) {
        pastRow.push_back(b);
    }
    // Run ends are inclusive, so 0 to 5 needs six floats. With them present the file length agrees
    // with its runs, and only a check against the row width can refuse it.
    pastRow.resize(pastRow.size() + 6 * 4, 0);
    // 65536 rows with zero runs match the file length, yet 65536 · 65536 cells is 2^32, which
    // wraps to 0 in 32 bits.
    auto huge = header(200, {65536, 65536, 1}, 1.0f);
    huge.resize(huge.size() + 65536, 0);
    // Here the row count alone, 2^20 · 2^20 = 2^40, wraps to 0 in 32 bits, so a 32-bit product
    // would agree with the missing body.
    auto hugeRows = header(200, {1 << 20, 1 << 20, 1 << 20}, 1.0f);
    auto negative = header(200, {-1, 1, 1}, 1.0f);
    // The one count byte matches ny · nz = 1, which leaves the negative width as the thing to
    // catch.
    negative.push_back(0);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"longer", longer, "[LevelsetCollider] Levelset collider has wrong size"},
        {"shorter", shorter, "[LevelsetCollider] Levelset collider has wrong size"},
        {"version100", version100, "[LevelsetCollider] Levelset collider file has wrong version"},
        {"v300short", v300short, "[LevelsetCollider] Wrong levelset collider file"},
        {"tiny", {200, 0}, "[LevelsetCollider] Wrong levelset collider file"},
        {"pastRow", pastRow, "[LevelsetCollider] Levelset collider has wrong size"},
        {"huge", huge, "[LevelsetCollider] Levelset collider has wrong size"},
        {"hugeRows", hugeRows, "[LevelsetCollider] Levelset collider has wrong size"},
        {"negative", negative, "[LevelsetCollider] Levelset collider has wrong size"},
    };
    LevelsetCollider c;
    ASSERT_TRUE(c.load(good));
    // The same collider goes through all cases, so a load that changed it before throwing shows up
    // against these copies.
    const auto before = c.distances;
    const glm::vec3 boundsBefore = c.boundsMax;
    for (const Case& item : cases) {
        const std::string path = writeBytes(folder_, item.name, item.bytes);
        try {
            c.load(path);
            ADD_FAILURE() << item.name << " was accepted";
        } catch (const FileNotFoundException&) {
            // The file was written just above, so this type would be the wrong refusal. Its
            // handler comes ahead of the general one so that it cannot pass as a format error.
            ADD_FAILURE() << item.name;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(item.message), std::string::npos) << item.name << ": " << e.what();
        }
        EXPECT_EQ(c.distances, before) << item.name;
        EXPECT_EQ(c.boundsMax, boundsBefore) << item.name;
    }
    EXPECT_THROW(c.load(folder_.file("missing.bin")), FileNotFoundException);
}

TEST(LevelsetCollider, BuildsASignedGridFromABox) {
    // Not a cube: its face diagonals then miss the grid rows.
    const glm::vec3 half(1.0f, 1.0f, 0.9f);
    LevelsetCollider c;
    c.calculate(boxSoup(half), 20);
    const glm::vec3 padded = 2.0f * half + 2.0f;
    // The box is padded by 1 on each side, giving 4 × 4 × 3.8 = 60.8, and the cell is sized so
    // that 20³ cells fill that volume: ∛(60.8 / 8000) ≈ 0.197.
    EXPECT_NEAR(c.cellSize, std::cbrt(padded.x * padded.y * padded.z / 8000.0f), 1e-5f);
    for (int a = 0; a < 3; ++a) {
        // At least two cells of margin beyond the padded box on every side.
        EXPECT_GE(static_cast<float>(c.gridSize[a]) * c.cellSize, padded[a] + 4.0f * c.cellSize - 1e-4f);
        EXPECT_LE(static_cast<float>(c.gridSize[a]) * c.cellSize, padded[a] + 5.0f * c.cellSize + 1e-4f);
    }
    // The stored box is that of the triangles themselves, without the padding.
    EXPECT_EQ(c.boundsMin, -half);
    EXPECT_EQ(c.boundsMax, half);
    auto valueAt = [&](const glm::vec3& p) {
        // Picks the node nearest to p, which can be up to half a cell off on each axis; the limits
        // below are loose for that reason.
        const glm::ivec3 i = glm::ivec3(glm::round((p - c.gridOrigin) / c.cellSize));
        return c.cell(i.x, i.y, i.z);
    };
    EXPECT_LT(valueAt({0.0f, 0.0f, 0.0f}), -0.7f);
    EXPECT_LT(valueAt({0.5f, -0.5f, 0.3f}), 0.0f);
    EXPECT_GT(valueAt({1.5f, 0.0f, 0.0f}), 0.3f);
    EXPECT_GT(valueAt({0.0f, -1.6f, 1.6f}), 0.3f);
    float depth = 0.0f;
    glm::vec3 normal(0.0f);
    // The point is 0.1 below the top face and about 1 from the sides, so the normal must be +z and
    // the depth 0.1 + 0.1.
    ASSERT_TRUE(c.checkCollision({0.0f, 0.0f, 0.8f}, 0.1f, depth, normal));
    EXPECT_GT(normal.z, 0.9f);
    EXPECT_NEAR(depth, 0.1f + 0.1f, 0.06f);

    // Builds that cannot be made are refused before anything is allocated.
    const std::string NEEDS = "[LevelsetCollider] Levelset collider needs vertices and a positive resolution";
    const std::string TOO_LARGE = "[LevelsetCollider] Levelset collider grid is too large";
    std::vector<glm::vec3> infinite = boxSoup(glm::vec3(1.0f));
    // One bad coordinate is enough to make the extent infinite, and with it the cell size.
    infinite[1].y = INFINITY;
    struct Refusal {
        const char* name;
        std::vector<glm::vec3> vertices;
        int resolution;
        // Refers to one of the two strings above, which therefore have to outlive the table.
        const std::string& message;
    };
    // 1291³ = 2,151,685,171 passes the signed 32-bit limit while 1290³ = 2,146,689,000 does not.
    // The thin body gets through that check, but the margins raise its short sides from about 15
    // to 19 cells, for some 3.5 billion in total.
    const Refusal refusals[] = {
        {"no vertices", {}, 20, NEEDS},
        {"resolution 0", boxSoup(glm::vec3(1.0f)), 0, NEEDS},
        {"a cube past 32 bits", boxSoup(glm::vec3(1.0f)), 1291, NEEDS},
        {"a vertex at infinity", infinite, 20, NEEDS},
        {"a long thin body", boxSoup(glm::vec3(1.0e6f, 0.5f, 0.5f)), 1290, TOO_LARGE},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        LevelsetCollider unchanged;
        try {
            unchanged.calculate(r.vertices, r.resolution);
            ADD_FAILURE() << "built";
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), r.message);
        }
        EXPECT_TRUE(unchanged.distances.empty());
    }
}

}  // namespace
}  // namespace BV::CoreSimulation

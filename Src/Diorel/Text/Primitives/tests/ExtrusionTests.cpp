/*
 * Checks extrusion at two levels: whole meshes that extrude() makes from point lists or font
 * outlines, and the texture mappers called directly with hand-made polygons. The mesh tests sort
 * faces through isCap, facing and countsOf, which rest on the two cap normals being the last two
 * of the mesh, front before back. A face corner is a triple of indices: position, texture
 * coordinate, normal. The mapper tests need no mesh, because a ring point is given as its distance
 * along the contour, its contour number and its position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include <glm/geometric.hpp>

#include "Src/Diorel/Text/Primitives/Extrude.h"
#include "Src/Diorel/Text/Primitives/internal/ExtrudeTextureMapper.h"
#include "Src/Diorel/Text/Primitives/internal/PerimeterTextureMapper.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphTestFonts.h"

using namespace BV::Diorel::Primitives;
using BV::Diorel::Testing::DEJAVU_SANS;
using BV::Diorel::Testing::SHAPES_TTF;
using BV::Diorel::Testing::TestFace;
using glm::dvec2;
using HoleMode = ExtrudeParameters::HoleMode;

namespace {

// Counter-clockwise: the point lists' normals (the direction turned by -90 degrees) point out.
const std::vector<std::vector<glm::vec2>> SQUARE{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

// A cap is known by its normal: with 6 normals, indices 4 and 5 are caps and 0 to 3 are walls. The
// first corner alone is read, so a face is taken to be a cap or a wall as a whole.
bool isCap(const OBJMesh& mesh, const OBJMesh::Face& face) {
    return face[0][2] + 2 >= static_cast<int32_t>(mesh.normals.size());
}

// Signed area seen from +z of the face's positions.
double facing(const OBJMesh& mesh, const OBJMesh::Face& face) {
    const glm::dvec3 a = mesh.positions[static_cast<std::size_t>(face[0][0])];
    const glm::dvec3 b = mesh.positions[static_cast<std::size_t>(face[1][0])];
    const glm::dvec3 c = mesh.positions[static_cast<std::size_t>(face[2][0])];
    // The z of the cross product is twice the area, positive for corners running
    // counter-clockwise. Corners (0,0), (1,0), (1,1) give z = 1 and an area of 0.5; swapping two
    // of them gives -0.5.
    return glm::cross(b - a, c - a).z * 0.5;
}

// Walls are counted and caps are summed as signed areas, so a back cap wound the right way makes
// backArea negative, and triangles of opposite winding cancel instead of adding up.
struct Counts {
    std::size_t walls = 0;
    double frontArea = 0.0;
    double backArea = 0.0;
};

Counts countsOf(const OBJMesh& mesh) {
    Counts counts;
    // The subtraction is unsigned, so the mesh needs at least two normals; an empty mesh must not
    // be passed here.
    const auto front = static_cast<int32_t>(mesh.normals.size() - 2);
    for (const auto& face : mesh.faces) {
        if (!isCap(mesh, face))
            ++counts.walls;
        else if (face[0][2] == front)
            counts.frontArea += facing(mesh, face);
        else
            counts.backArea += facing(mesh, face);
    }
    return counts;
}

}  // namespace

// Four points give 4 front and 4 back positions, 4 wall normals plus 2 cap normals, and 12
// triangles: two for each of the 4 walls, then two for each cap.
TEST(Extrusion, ASquareOfFourPointsGivesTheWorkedExample) {
    const OBJMesh mesh = extrude(SQUARE, ExtrudeParameters{});
    EXPECT_EQ(mesh.positions.size(), 8u);
    EXPECT_EQ(mesh.textureCoordinates.size(), 18u);
    EXPECT_EQ(mesh.normals.size(), 6u);
    EXPECT_EQ(mesh.tangents.size(), 6u);
    ASSERT_EQ(mesh.faces.size(), 12u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Positions come as the whole front ring followed by the whole back ring, so i and i + 4
        // are the two ends of one edge along the depth.
        EXPECT_EQ(mesh.positions[i].z, 5.0);
        EXPECT_EQ(mesh.positions[i + 4].z, -5.0);
        EXPECT_EQ(mesh.positions[i].x, SQUARE[0][i].x * 100.0);
    }
    EXPECT_EQ(mesh.normals[4], glm::dvec3(0, 0, 1));
    EXPECT_EQ(mesh.normals[5], glm::dvec3(0, 0, -1));
    for (std::size_t f = 0; f < 8; ++f)
        EXPECT_FALSE(isCap(mesh, mesh.faces[f])) << f;
    // Cap triangles alternate between front and back, hence the step of 2.
    for (std::size_t f = 8; f < 12; f += 2) {
        EXPECT_GT(facing(mesh, mesh.faces[f]), 0.0);      // front: counter-clockwise from +z
        EXPECT_LT(facing(mesh, mesh.faces[f + 1]), 0.0);  // back: the other way round
    }
    // The last wall runs to the closing side vertex while its positions wrap to the start.
    const OBJMesh::Face& last = mesh.faces[6];
    // Wall 3 starts at face 3 x 2 = 6. Its second corner reuses position 0 but takes texture
    // coordinate 4, one past the four starting points, so the texture can run on to the full
    // length instead of jumping back to its start.
    EXPECT_EQ(last[1][0], 0);
    EXPECT_EQ(last[1][1], 4);
    // Side normals point away from the filled area.
    for (std::size_t n = 0; n < 4; ++n) {
        // The vector from the centre of the front face to the middle of edge n points outwards.
        // Edge 0 has its middle at (50, 0, 5), which gives (0, -50, 0), so its normal must have a
        // negative y.
        const glm::dvec3 middle = (mesh.positions[n] + mesh.positions[(n + 1) % 4]) * 0.5;
        EXPECT_GT(glm::dot(mesh.normals[n], middle - glm::dvec3(50, 50, 5)), 0.0) << n;
    }
    // Two points enclose no area: the result has no faces, and no error is raised.
    EXPECT_TRUE(extrude({{{0, 0}, {1, 1}}}, ExtrudeParameters{}).faces.empty());
    // Repeated points are merged, not turned into edges without a normal.
    const OBJMesh repeated = extrude({{{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}, ExtrudeParameters{});
    EXPECT_EQ(repeated.positions.size(), 8u);
    for (const glm::dvec3& normal : repeated.normals)
        EXPECT_NEAR(glm::length(normal), 1.0, 1e-6);
}

// The glyph is a ring with radii 500 / 64 and 300 / 64, so the disc is about 191.7, the hole about
// 69.0 and the full shape about 122.7. The circles are compared within 0.5 because polygons stand
// in for curves, but full against disc minus hole within 1e-6, since the same polygons are used in
// each mode.
TEST(Extrusion, HoleModesChooseWhichContoursAreFilledAndWalled) {
    TestFace face(SHAPES_TTF);
    const FT_Outline& o = face.load(U'o')->outline;
    ExtrudeParameters parameters;
    parameters.curveSegmentPrecision = 0.01;
    const Counts full = countsOf(extrude(o, parameters));
    parameters.holeMode = HoleMode::NoHoles;
    const Counts disc = countsOf(extrude(o, parameters));
    parameters.holeMode = HoleMode::HolesOnly;
    const Counts inner = countsOf(extrude(o, parameters));
    const double r1 = 500.0 / 64.0, r2 = 300.0 / 64.0;
    EXPECT_NEAR(disc.frontArea, M_PI * r1 * r1, 0.5);
    EXPECT_NEAR(inner.frontArea, M_PI * r2 * r2, 0.5);
    EXPECT_NEAR(full.frontArea, disc.frontArea - inner.frontArea, 1e-6);
    EXPECT_NEAR(full.backArea, -full.frontArea, 1e-6);
    // Full walls both contours, and the other two modes wall one each, so their counts must add
    // up.
    EXPECT_EQ(full.walls, disc.walls + inner.walls);
}

// The letter has two separate shapes, stem and dot, so walls and caps written shape by shape would
// put a wall after a cap and fail here.
TEST(Extrusion, AllWallsComeBeforeTheCapsOfTheFirstShape) {
    TestFace face(DEJAVU_SANS, true);
    const OBJMesh mesh = extrude(face.load(U'i')->outline, ExtrudeParameters{});
    std::size_t firstCap = mesh.faces.size();
    for (std::size_t f = 0; f < mesh.faces.size(); ++f)
        if (isCap(mesh, mesh.faces[f])) {
            // Until the first cap is met firstCap equals the face count, so walls pass; after that
            // any wall has f above firstCap.
            firstCap = std::min(firstCap, f);
        } else {
            EXPECT_LT(f, firstCap) << "a wall after a cap";
        }
    EXPECT_LT(firstCap, mesh.faces.size());
    EXPECT_TRUE(extrude(face.load(U' ')->outline, ExtrudeParameters{}).positions.empty());
}

// The glyph is a rectangle from (1, 0) to (10, 10), so its cap area is 9 x 10 = 90 wherever the
// contour starts. Position 0 is the seam, and a growing angle moves it counter-clockwise from the
// top.
TEST(Extrusion, TheStartAngleMovesOnlyTheSeam) {
    TestFace face(SHAPES_TTF);
    const FT_Outline& square = face.load(U'a')->outline;
    ExtrudeParameters parameters;
    const OBJMesh top = extrude(square, parameters);
    parameters.textureStartAngle = M_PI / 2;
    const OBJMesh side = extrude(square, parameters);
    EXPECT_NE(top.positions[0], side.positions[0]);
    EXPECT_NEAR(countsOf(top).frontArea, countsOf(side).frontArea, 1e-9);
    EXPECT_NEAR(countsOf(top).frontArea, 90.0, 1e-9);
    // At 0 the seam splits the top edge in its middle; at 90 degrees, the left edge.
    EXPECT_EQ(top.positions[0], glm::dvec3(5.5, 10, 5));
    EXPECT_EQ(side.positions[0], glm::dvec3(1, 5, 5));
    // The point lists have no seam to move.
    EXPECT_EQ(extrude(SQUARE, parameters).positions, extrude(SQUARE, ExtrudeParameters{}).positions);
}

TEST(ExtrusionTextureMapping, PerimeterFacesAndWallsFollowTheBoxDepthAndTiles) {
    Polygon outer;
    outer.length = 41.0;
    Polygon hole = outer;
    const std::vector<PolygonWithHoles> shapes{{outer, {hole}}};
    struct Case {
        const char* name;
        dvec2 boxMax;
        void (*change)(ExtrudeParameters&);
        dvec2 frontFace00, frontFaceMax, backFace00;
    };
    // The longer side of the box spans 0.5 of the texture and the other side keeps its proportion:
    // 20 x 10 gives 0.5 by 0.25, and 10 x 40 gives 0.125 by 0.5. The front starts at (0, 0.5),
    // while the back is mirrored and starts at u = 1. A flip swaps the ends of the 0.5 square, so
    // a vertical one runs from 1 down to 0.75. An empty box must give zeros, not a division by
    // zero.
    const Case cases[] = {
        {"wide box", {20, 10}, [](ExtrudeParameters&) {}, {0, 0.5}, {0.5, 0.75}, {1, 0.5}},
        {"front flipped",
         {20, 10},
         [](ExtrudeParameters& p) { p.flipFrontFaceTextureHorizontally = true; },
         {0.5, 0.5},
         {0, 0.75},
         {1, 0.5}},
        {"front flipped upright",
         {20, 10},
         [](ExtrudeParameters& p) { p.flipFrontFaceTextureVertically = true; },
         {0, 1},
         {0.5, 0.75},
         {1, 0.5}},
        {"tall box", {10, 40}, [](ExtrudeParameters&) {}, {0, 0.5}, {0.125, 1}, {1, 0.5}},
        {"no box", {0, 0}, [](ExtrudeParameters&) {}, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtrudeParameters p;
        p.boundingBoxMax = c.boxMax;
        c.change(p);
        const ExtrudeTextureMapper mapper(p, shapes);
        const auto near = [](dvec2 a, dvec2 b) { return std::abs(a.x - b.x) < 1e-12 && std::abs(a.y - b.y) < 1e-12; };
        EXPECT_TRUE(near(mapper.frontFace({0, 0}), c.frontFace00));
        EXPECT_TRUE(near(mapper.frontFace(c.boxMax), c.frontFaceMax));
        EXPECT_TRUE(near(mapper.backFace({0, 0}), c.backFace00));
    }

    ExtrudeParameters p;
    p.boundingBoxMax = {20, 10};
    const ExtrudeTextureMapper tiled(p, shapes);
    EXPECT_DOUBLE_EQ(tiled.frontRing({0.0, 0, {}}).x, 0.0);
    EXPECT_DOUBLE_EQ(tiled.frontRing({41.0, 0, {}}).x, 9.0 / 8.0);  // 8.2 tiles become 9
    // The sides lie below the faces in bands 0.25 high: the outer contour between v = 0.5 and
    // 0.25, the hole (contour 1) between 0.25 and 0.
    EXPECT_DOUBLE_EQ(tiled.frontRing({41.0, 0, {}}).y, 0.5);
    EXPECT_DOUBLE_EQ(tiled.backRing({41.0, 0, {}}).y, 0.25);
    EXPECT_DOUBLE_EQ(tiled.frontRing({0.0, 1, {}}).y, 0.25);
    EXPECT_DOUBLE_EQ(tiled.backRing({0.0, 1, {}}).y, 0.0);
    p.tileOuterTexture = false;
    p.outerSideTextureOffset = 0.3;
    const ExtrudeTextureMapper untiled(p, shapes);
    // Untiled, the texture runs once around the contour: 41 / 41 + 0.3 = 1.3 at the end.
    EXPECT_DOUBLE_EQ(untiled.frontRing({0.0, 0, {}}).x, 0.3);
    EXPECT_DOUBLE_EQ(untiled.frontRing({41.0, 0, {}}).x, 1.3);
    // Repeats of 0 would divide by zero: written as 0.
    p.tileOuterTexture = true;
    p.outerRepeats = 0;
    EXPECT_EQ(ExtrudeTextureMapper(p, shapes).frontRing({41.0, 0, {}}).x, 0.0);
}

TEST(ExtrusionTextureMapping, TileCountsAreWholeAndNotRounded) {
    ExtrudeParameters p;
    p.boundingBoxMax = {20, 10};
    // A tile is 5 units long here, as 41 units are 8.2 tiles. The count goes 8.2 to 9, 8.72 to 8,
    // 0.4 to 1 and 8 to 8, so it is whole but not the nearest whole number. Dividing by the 8
    // repeats gives u.
    const std::pair<double, double> lengths[] = {{41.0, 9}, {43.6, 8}, {2.0, 1}, {40.0, 8}};
    for (const auto& [length, tiles] : lengths) {
        Polygon outer;
        outer.length = length;
        // The shape list is a temporary that ends with this statement, so the mapper must take
        // what it needs while it is being built.
        const ExtrudeTextureMapper mapper(p, {{outer, {}}});
        EXPECT_NEAR(mapper.frontRing({length, 0, {}}).x, tiles / 8.0, 1e-12) << length;
    }
}

// Any mode but side wrapping lays out the atlas; a mapper prepared again forgets its polygons.
TEST(ExtrusionTextureMapping, OtherModesTakeThePerimeterMapper) {
    ExtrudeParameters p;
    p.boundingBoxMax = {20, 10};
    // A value outside the named modes, to show that the choice falls back to the perimeter layout
    // instead of failing.
    p.sideTextureMode = static_cast<ExtrudeParameters::SideTextureMode>(5);
    Polygon outer;
    outer.length = 41.0;
    EXPECT_DOUBLE_EQ(ExtrudeTextureMapper(p, {{outer, {}}}).frontRing({41.0, 0, {}}).x, 9.0 / 8.0);

    PerimeterTextureMapper mapper;
    mapper.prepare(p, {{outer, {outer}}});
    Polygon shorter;
    shorter.length = 2.0;
    // Were the polygons appended, contour 0 would still have length 41 and contour 1 would still
    // exist. The new length of 2 is 0.4 tiles, made 1, so u is 1 / 8.
    mapper.prepare(p, {{shorter, {}}});
    EXPECT_DOUBLE_EQ(mapper.frontRing({2.0, 0, {}}).x, 1.0 / 8.0);
    EXPECT_THROW(mapper.frontRing({0.0, 1, {}}), std::out_of_range) << "the hole of the first preparation is gone";
}

// The picture and the box are both 2:1, so the box corner (100, 50) lands on (1, 1) and its middle
// on (0.5, 0.5). Faces and rings agree because the point alone decides; the ring distance of 3 has
// no effect.
TEST(ExtrusionTextureMapping, SideWrappingProjectsThePictureOnEveryCorner) {
    ExtrudeParameters p;
    p.sideTextureMode = ExtrudeParameters::SideTextureMode::SideWrappedTexture;
    p.textureSize = {200, 100};
    p.boundingBoxMax = {100, 50};
    p.flipBackFaceTextureHorizontally = true;  // ignored
    Polygon outer;
    outer.length = 10.0;
    const ExtrudeTextureMapper mapper(p, {{outer, {}}});
    for (const auto& [point, uv] :
         {std::pair{dvec2(100, 50), dvec2(1, 1)}, std::pair{dvec2(50, 25), dvec2(0.5, 0.5)}}) {
        EXPECT_EQ(mapper.frontFace(point), uv);
        EXPECT_EQ(mapper.backFace(point), uv);
        EXPECT_EQ(mapper.frontRing({3.0, 0, point}), uv);
        EXPECT_EQ(mapper.backRing({3.0, 0, point}), uv);
    }
    // A zero size must not reach the coordinates as infinity or NaN; which finite value comes out
    // is left open.
    p.textureSize = {0, 0};
    const ExtrudeTextureMapper unsized(p, {{outer, {}}});
    const dvec2 uv = unsized.frontFace({50, 25});
    EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
}

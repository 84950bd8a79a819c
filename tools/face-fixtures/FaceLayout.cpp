/*
 * Builds one fixed face mesh from a flat 68-point layout and turns it into deformed vertices or
 * model text. Points are laid out in a unit box with y down, then lifted onto a smooth surface
 * with y up; triangles and regions are worked out in the flat layout, while the moves of the units
 * use the lifted vertices. The steps inside the builder depend on order: vertices and landmark
 * bindings first, then sorted planes, then regions, outline and units, which look vertices up by
 * landmark. The finished model is built once and shared read-only by callers.
 */
#include "tools/face-fixtures/FaceLayout.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include <glm/geometric.hpp>
#include <opencv2/imgproc.hpp>

namespace QuorFaceFixtures {

namespace {

using namespace FaceLayoutConstants;

// Vertex 0 is the forehead top and 1 to 10 are centre-line landmarks, so the left side starts at
// 11.
constexpr int LEFT_BLOCK = 11;
// Both the size of a side's main block and the distance from a left vertex to its right twin: left
// is 11 to 43, right is 44 to 76.
constexpr int MIRROR_OFFSET = 33;
// Follows the two blocks (11 + 2 * 33 = 77); 77 and 78 are the two centre points that are not
// landmarks.
constexpr int CENTRE_FILLERS = 77;
// Each side has 18 items beyond its block of 33, so the left extras take 79 to 96 and the right
// ones 97 to 114.
constexpr int LEFT_EXTRAS = 79;
constexpr int RIGHT_EXTRAS = 97;
// Upper limit on the vertices one action unit may move; unitOf throws above it rather than cutting
// the list.
constexpr std::size_t MAX_ACTION_ENTRIES = 24;
// Shape units built by rule are cut down to this many entries, keeping the largest moves.
constexpr std::size_t MAX_SHAPE_ENTRIES = 37;
constexpr std::size_t MAX_SKIN_PLANES = 115;
// In unit-box units; onSurface doubles lengths, so the ring has a radius of 0.06 in the model.
constexpr float IRIS_RADIUS = 0.03f;

// The common markup of a frontal face in a unit box (x right, y down).
constexpr std::array<glm::vec2, FACE_LANDMARKS> CANONICAL = {{
    {0.000f, 0.200f}, {0.007f, 0.330f}, {0.020f, 0.460f}, {0.050f, 0.590f}, {0.100f, 0.710f},
    {0.180f, 0.820f}, {0.280f, 0.900f}, {0.390f, 0.970f}, {0.500f, 0.990f}, {0.610f, 0.970f},
    {0.720f, 0.900f}, {0.820f, 0.820f}, {0.900f, 0.710f}, {0.950f, 0.590f}, {0.980f, 0.460f},
    {0.993f, 0.330f}, {1.000f, 0.200f},                                                        // jaw
    {0.080f, 0.090f}, {0.150f, 0.030f}, {0.240f, 0.010f}, {0.320f, 0.020f}, {0.400f, 0.060f},  // brow
    {0.600f, 0.060f}, {0.680f, 0.020f}, {0.760f, 0.010f}, {0.850f, 0.030f}, {0.920f, 0.090f},  // brow
    {0.500f, 0.160f}, {0.500f, 0.240f}, {0.500f, 0.320f}, {0.500f, 0.400f},                    // bridge
    {0.400f, 0.470f}, {0.450f, 0.490f}, {0.500f, 0.510f}, {0.550f, 0.490f}, {0.600f, 0.470f},  // nose
    {0.140f, 0.170f}, {0.200f, 0.130f}, {0.270f, 0.130f}, {0.330f, 0.180f}, {0.270f, 0.205f},
    {0.200f, 0.205f},  // eye
    {0.670f, 0.180f}, {0.730f, 0.130f}, {0.800f, 0.130f}, {0.860f, 0.170f}, {0.800f, 0.205f},
    {0.730f, 0.205f},  // eye
    {0.320f, 0.700f}, {0.380f, 0.660f}, {0.450f, 0.640f}, {0.500f, 0.650f}, {0.550f, 0.640f},
    {0.620f, 0.660f}, {0.680f, 0.700f}, {0.620f, 0.750f}, {0.560f, 0.770f}, {0.500f, 0.780f},
    {0.440f, 0.770f}, {0.380f, 0.750f},  // outer lips
    {0.340f, 0.700f}, {0.450f, 0.680f}, {0.500f, 0.685f}, {0.550f, 0.680f}, {0.660f, 0.700f},
    {0.550f, 0.720f}, {0.500f, 0.725f}, {0.450f, 0.720f},  // inner lips
}};

// Forehead, temple and cheek points of the left side (unit box), in block order after
// the brows: five on the forehead arc, the temple, two on the forehead, five on the cheek.
constexpr std::array<glm::vec2, 13> LEFT_FILLERS = {{
    {0.000f, 0.050f},
    {0.050f, -0.120f},
    {0.140f, -0.240f},
    {0.260f, -0.310f},
    {0.380f, -0.340f},
    {0.010f, 0.110f},
    {0.220f, -0.120f},
    {0.380f, -0.140f},
    {0.220f, 0.300f},
    {0.180f, 0.450f},
    {0.080f, 0.400f},
    {0.360f, 0.580f},
    {0.200f, 0.650f},
}};
// Negative y lies above the box, whose top is near the brows. This point becomes vertex 0 and
// closes the top of the outline.
constexpr glm::vec2 FOREHEAD_TOP{0.5f, -0.36f};
constexpr glm::vec2 FOREHEAD_MIDDLE{0.5f, -0.13f};
constexpr glm::vec2 BELOW_LIP{0.5f, 0.88f};

// Gives the landmark on the other side of the face. Applying it twice returns the input, and
// centre-line points map to themselves. The input must be 0 to 67.
int mirrorLandmark(int i) {
    if (i <= 16)
        return 16 - i;
    // The brows run left to right in one sequence, so 17 pairs with 26 and 21 with 22.
    if (i <= 26)
        return 43 - i;
    if (i <= 30)
        return i;
    // Pairs 31 with 35 and 32 with 34; 33 is on the centre line and stays 33.
    if (i <= 35)
        return 66 - i;
    // Eye points run around a contour, so no single subtraction works: corners and upper lid pair
    // to a sum of 81 (36 with 45), the lower lid to 87 (41 with 46).
    static constexpr int EYES[12] = {45, 44, 43, 42, 47, 46, 39, 38, 37, 36, 41, 40};
    if (i <= 47)
        return EYES[i - 36];
    static constexpr int OUTER[12] = {54, 53, 52, 51, 50, 49, 48, 59, 58, 57, 56, 55};
    if (i <= 59)
        return OUTER[i - 48];
    static constexpr int INNER[8] = {64, 63, 62, 61, 60, 67, 66, 65};
    // Reached for 60 to 67 only; a larger number would read past the table.
    return INNER[i - 60];
}

// Averages the six contour points from `first`, which is 36 or 42. For 36 this gives (0.235,
// 0.17), and for 42 its mirror image (0.765, 0.17).
glm::vec2 eyeCentre(int first) {
    glm::vec2 sum{0.0f};
    for (int i = first; i < first + 6; ++i)
        sum += CANONICAL[static_cast<std::size_t>(i)];
    return sum / 6.0f;
}

// The ring of the eye starting at landmark `first`: centre, then eight points around.
std::array<glm::vec2, IRIS_LANDMARKS> irisRing(int first) {
    std::array<glm::vec2, IRIS_LANDMARKS> ring{};
    glm::vec2 c = eyeCentre(first);
    ring[0] = c;
    for (std::size_t j = 1; j < IRIS_LANDMARKS; ++j) {
        // Steps of 45 degrees: j = 1 lies to the right of the centre and, as the sine is negated
        // because y points down, j = 3 lies above it.
        double angle = 6.283185307179586 * static_cast<double>(j - 1) / 8.0;
        ring[j] =
            c + IRIS_RADIUS * glm::vec2(static_cast<float>(std::cos(angle)), static_cast<float>(-std::sin(angle)));
    }
    return ring;
}

// A face-like surface over the unit-box layout: rounded sideways, a nose ridge, eye
// sockets, lips and chin forward.
glm::vec3 onSurface(glm::vec2 unitPoint, float lift = 0.0f) {
    // Moves the origin to the middle of the box, doubles the scale and flips y: (0.5, 0.99), the
    // chin, becomes (0, -0.98), and the forehead top at y -0.36 becomes 1.72.
    float x = (unitPoint.x - 0.5f) * 2.0f;
    float y = (0.5f - unitPoint.y) * 2.0f;
    // Equals 1 at its centre and falls off smoothly, so each feature blends into the base curve
    // without a crease. The divisors at the calls set its width and height.
    auto bump = [](float dx, float dy) { return std::exp(-(dx * dx + dy * dy)); };
    float z = -0.5f * x * x - 0.08f * (y - 0.2f) * (y - 0.2f);
    // The ridge is narrow in x and long in y. At the nose tip, landmark 30 at (0, 0.2), it brings
    // z to about 0.32.
    z += 0.32f * bump(x / 0.16f, (y - 0.25f) / 0.42f);
    // Taking |x| makes one term carve both sockets, close to the eye centres at x = -0.53 and
    // 0.53, y = 0.66.
    z -= 0.06f * bump((std::fabs(x) - 0.53f) / 0.16f, (y - 0.68f) / 0.12f);
    z += 0.06f * bump(x / 0.3f, (y + 0.42f) / 0.12f);
    z += 0.05f * bump(x / 0.25f, (y + 0.9f) / 0.15f);
    return {x, y, z + lift};
}

// Where each item of one side goes: the left block, then the left extras.
struct SideItem {
    enum Kind { Landmark, Filler, Iris } kind;
    // Its meaning follows `kind`: a left-side or lower-face landmark number, a position in
    // LEFT_FILLERS, or a position in the iris ring with 0 as the centre.
    int index;
};

// The position in this list is the `k` that sideVertex takes, and later code uses fixed positions:
// 13 to 17 are the forehead arc, 18 the temple, 21 to 25 the cheek. Inserting or reordering items
// changes the outline, the jaw move and the cheek set. The first four loops must add exactly 33
// items (8 + 5 + 13 + 7) to fill the block.
std::vector<SideItem> leftItems() {
    std::vector<SideItem> items;
    for (int i = 0; i <= 7; ++i)
        items.push_back({SideItem::Landmark, i});
    for (int i = 17; i <= 21; ++i)
        items.push_back({SideItem::Landmark, i});
    for (int i = 0; i < 13; ++i)
        items.push_back({SideItem::Filler, i});
    for (int i : {31, 32, 36, 37, 38, 39, 40})
        items.push_back({SideItem::Landmark, i});
    // Past the mirrored block.
    for (int i : {41, 48, 49, 50, 59, 58, 60, 61, 67})
        items.push_back({SideItem::Landmark, i});
    for (int i = 0; i < 9; ++i)
        items.push_back({SideItem::Iris, i});
    return items;
}

// Turns a position in leftItems into a vertex number. Position 18 gives 29 on the left and 62 on
// the right; position 33, the first past the block, gives 79 and 97.
int sideVertex(std::size_t k, bool right) {
    constexpr std::size_t BLOCK = MIRROR_OFFSET;
    if (k < BLOCK)
        return LEFT_BLOCK + static_cast<int>(k) + (right ? MIRROR_OFFSET : 0);
    return (right ? RIGHT_EXTRAS : LEFT_EXTRAS) + static_cast<int>(k - BLOCK);
}

// Reflects about the centre line x = 0.5 of the unit box, so it must be used on layout points and
// not on model vertices, whose centre is x = 0.
glm::vec2 mirrored(glm::vec2 p) { return {1.0f - p.x, p.y}; }

FaceUnit unitOf(std::string header, std::vector<std::pair<int, glm::vec3>> moves, std::size_t limit) {
    // An oversized unit stops the build with an exception that names it, so no partial model is
    // returned.
    if (moves.size() > limit)
        throw std::logic_error("face unit '" + header + "' moves too many vertices");
    return {std::move(header), std::move(moves)};
}

// Fills the model in stages that read each other's results, so the stages cannot be freely
// reordered. `layout` keeps the flat positions for triangulation and region tests, next to the
// lifted ones in the model.
FaceModel buildModel() {
    FaceModel m;
    m.vertices.assign(VERTICES, glm::vec3(0.0f));
    std::vector<glm::vec2> layout(VERTICES, glm::vec2(0.0f));
    std::vector<bool> placed(VERTICES, false);
    // Records flat position, lifted position and the placed flag together, so the check after the
    // side loops can tell that each vertex was given a position.
    auto place = [&](int v, glm::vec2 p, float lift) {
        layout[static_cast<std::size_t>(v)] = p;
        m.vertices[static_cast<std::size_t>(v)] = onSurface(p, lift);
        placed[static_cast<std::size_t>(v)] = true;
    };
    auto bindLandmark = [&](int landmark, int v) { m.landmarkVertices[static_cast<std::size_t>(landmark)] = v; };

    place(0, FOREHEAD_TOP, 0);
    // These landmarks lie on the centre line and have no twin, so they are placed once, as
    // vertices 1 to 10 in this order.
    const int centre[10] = {27, 28, 29, 30, 33, 51, 62, 66, 57, 8};
    for (int i = 0; i < 10; ++i) {
        place(i + 1, CANONICAL[static_cast<std::size_t>(centre[i])], 0);
        bindLandmark(centre[i], i + 1);
    }
    place(CENTRE_FILLERS, FOREHEAD_MIDDLE, 0);
    place(CENTRE_FILLERS + 1, BELOW_LIP, 0);

    const std::vector<SideItem> items = leftItems();
    for (bool right : {false, true}) {
        const auto ring = irisRing(right ? 42 : 36);
        for (std::size_t k = 0; k < items.size(); ++k) {
            const int v = sideVertex(k, right);
            const SideItem& item = items[k];
            if (item.kind == SideItem::Landmark) {
                // The right side walks the left list and swaps each landmark for its twin: the
                // item for landmark 36 places landmark 45 at the matching right-hand vertex.
                int landmark = right ? mirrorLandmark(item.index) : item.index;
                place(v, CANONICAL[static_cast<std::size_t>(landmark)], 0);
                bindLandmark(landmark, v);
            } else if (item.kind == SideItem::Filler) {
                glm::vec2 p = LEFT_FILLERS[static_cast<std::size_t>(item.index)];
                place(v, right ? mirrored(p) : p, 0);
            } else {
                auto j = static_cast<std::size_t>(item.index);
                // The right ring mirrors the left one point for point.
                glm::vec2 p = right ? mirrored(irisRing(36)[j]) : ring[j];
                // The lift holds the iris slightly in front of the eye surface; closing the eye
                // takes the same 0.02 away again.
                place(v, p, 0.02f);
                // Iris points are numbered after the 68 face landmarks: 68 to 76 for the left ring
                // and 77 to 85 for the right one, each starting with its centre.
                bindLandmark(static_cast<int>(FACE_LANDMARKS + (right ? IRIS_LANDMARKS : 0) + j), v);
            }
        }
    }
    // The sums must meet exactly: 1 top, 10 centre landmarks, 2 centre fillers and 2 * 51 side
    // items make 115. A changed list that leaves a gap fails here instead of leaving a vertex at
    // the origin.
    if (std::find(placed.begin(), placed.end(), false) != placed.end())
        throw std::logic_error("the face layout leaves a vertex unplaced");

    // Planes: the Delaunay triangulation of the frontal layout.
    cv::Subdiv2D subdiv(cv::Rect(-100, -500, 1200, 1600));
    // The triangulation returns coordinates, not indices, so this map leads back to the vertex.
    // Exact float keys work because the points come back as they were inserted. Two vertices at
    // one layout point would share a key, and the earlier one would end up in no plane.
    std::map<std::pair<float, float>, int> byPoint;
    for (std::size_t v = 0; v < VERTICES; ++v) {
        // Scaling by 1000 spreads the layout over x 0 to 1000 and y -360 to 990, inside the
        // rectangle given above; inserting a point outside it is an error in OpenCV.
        cv::Point2f p(layout[v].x * 1000.0f, layout[v].y * 1000.0f);
        subdiv.insert(p);
        byPoint[{p.x, p.y}] = static_cast<int>(v);
    }
    std::vector<cv::Vec6f> triangles;
    subdiv.getTriangleList(triangles);
    for (const cv::Vec6f& t : triangles) {
        std::array<int, 3> corners{};
        bool inside = true;
        for (int c = 0; c < 3; ++c) {
            // A corner that is not one of our points belongs to the helper triangle around the
            // whole area, so such a triangle is dropped.
            auto found = byPoint.find({t[2 * c], t[2 * c + 1]});
            if (found == byPoint.end()) {
                inside = false;
                break;
            }
            corners[static_cast<std::size_t>(c)] = found->second;
        }
        if (!inside)
            continue;
        const glm::vec3& a = m.vertices[static_cast<std::size_t>(corners[0])];
        const glm::vec3& b = m.vertices[static_cast<std::size_t>(corners[1])];
        const glm::vec3& c = m.vertices[static_cast<std::size_t>(corners[2])];
        // Gives the planes one winding, counter-clockwise seen from the front (+z). The test uses
        // the model vertices, where y points up; the same test on the layout would have the
        // opposite sign.
        if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0)
            std::swap(corners[1], corners[2]);
        m.planes.push_back(corners);
    }
    // Makes the plane order independent of the order of the triangulation's output. It must come
    // before the regions and skin planes, which refer to planes by position.
    std::sort(m.planes.begin(), m.planes.end());

    // Regions by where each plane's centre lies in the layout.
    auto polygon = [&](std::initializer_list<int> landmarks) {
        std::vector<cv::Point2f> points;
        for (int l : landmarks) {
            glm::vec2 p = layout[static_cast<std::size_t>(m.landmarkVertices[static_cast<std::size_t>(l)])];
            points.emplace_back(p.x, p.y);
        }
        return points;
    };
    auto ringPolygon = [&](std::size_t first) {
        std::vector<cv::Point2f> points;
        // Starts at 1 because entry 0 is the centre, which is not part of the contour.
        for (std::size_t j = 1; j < IRIS_LANDMARKS; ++j) {
            glm::vec2 p = layout[static_cast<std::size_t>(m.landmarkVertices[first + j])];
            points.emplace_back(p.x, p.y);
        }
        return points;
    };
    const std::vector<std::vector<cv::Point2f>> irises{ringPolygon(FACE_LANDMARKS),
                                                       ringPolygon(FACE_LANDMARKS + IRIS_LANDMARKS)};
    const std::vector<std::vector<cv::Point2f>> eyes{polygon({36, 37, 38, 39, 40, 41}),
                                                     polygon({42, 43, 44, 45, 46, 47})};
    const auto mouth = polygon({60, 61, 62, 63, 64, 65, 66, 67});
    const auto lips = polygon({48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59});
    // A result of 0 means the point is on the edge, which counts as inside.
    auto in = [](const std::vector<cv::Point2f>& shape, cv::Point2f p) {
        return cv::pointPolygonTest(shape, p, false) >= 0;
    };
    for (const auto& plane : m.planes) {
        glm::vec2 c = (layout[static_cast<std::size_t>(plane[0])] + layout[static_cast<std::size_t>(plane[1])] +
                       layout[static_cast<std::size_t>(plane[2])]) /
                      3.0f;
        cv::Point2f p(c.x, c.y);
        FaceRegion region = FaceRegion::Skin;
        // The shapes are nested, iris in eye and mouth opening in outer lips, so the inner one is
        // tested first. With the outer one first, iris planes would be marked as sclera and mouth
        // planes as lips.
        if (in(irises[0], p) || in(irises[1], p))
            region = FaceRegion::Iris;
        else if (in(eyes[0], p) || in(eyes[1], p))
            region = FaceRegion::Sclera;
        else if (in(mouth, p))
            region = FaceRegion::Mouth;
        else if (in(lips, p))
            region = FaceRegion::Lips;
        m.regions.push_back(region);
    }
    // Takes the first skin planes in sorted order up to the limit; the entries are positions in
    // `planes`, not vertices.
    for (std::size_t i = 0; i < m.planes.size() && m.skinPlanes.size() < MAX_SKIN_PLANES; ++i)
        if (m.regions[i] == FaceRegion::Skin)
            m.skinPlanes.push_back(static_cast<int>(i));

    // The outline: along the jaw, up the right side, over the top, down the left.
    for (int l = 0; l <= 16; ++l)
        m.bounds.push_back(m.landmarkVertices[static_cast<std::size_t>(l)]);
    // Position 18 is the temple, joining the end of the jaw at landmark 16 to the forehead arc.
    // The whole outline has 17 + 1 + 5 + 1 + 5 + 1 = 30 vertices.
    m.bounds.push_back(sideVertex(18, true));
    for (std::size_t k = 13; k <= 17; ++k)
        m.bounds.push_back(sideVertex(k, true));
    m.bounds.push_back(0);
    // The left arc runs backwards, from beside the top down to the side, so that the outline
    // continues in one direction. The unsigned counter is fine here because the loop ends at 12.
    for (std::size_t k = 17; k >= 13; --k)
        m.bounds.push_back(sideVertex(k, false));
    m.bounds.push_back(sideVertex(18, false));

    // Units, with moves given by landmark and vertex.
    auto lv = [&](int landmark) { return m.landmarkVertices[static_cast<std::size_t>(landmark)]; };
    auto vertexOf = [&](int v) { return m.vertices[static_cast<std::size_t>(v)]; };
    using Moves = std::vector<std::pair<int, glm::vec3>>;
    // Makes one move per listed landmark, passing the rule the landmark number and its resting
    // position. A landmark listed twice would be moved twice when the unit is applied.
    auto landmarksBy = [&](std::initializer_list<int> landmarks, const std::function<glm::vec3(int, glm::vec3)>& move) {
        Moves moves;
        for (int l : landmarks)
            moves.emplace_back(lv(l), move(l, vertexOf(lv(l))));
        return moves;
    };
    auto ringOf = [&](bool right) {
        std::vector<int> vs;
        for (std::size_t j = 0; j < IRIS_LANDMARKS; ++j)
            vs.push_back(m.landmarkVertices[FACE_LANDMARKS + (right ? IRIS_LANDMARKS : 0) + j]);
        return vs;
    };
    auto fixed = [](glm::vec3 d) { return [d](int, glm::vec3) { return d; }; };
    // Pushes away from the centre line: a vertex with negative x gets -dx, others +dx. A vertex at
    // x = 0 would go to the right, so the lists used with it hold paired landmarks only.
    auto sideways = [](float dx, float dy, float dz) {
        return [=](int, glm::vec3 v) { return glm::vec3(v.x < 0 ? -dx : dx, dy, dz); };
    };

    // Lowers each upper-lid point onto the lower-lid point beneath it, for example 37 from y 0.74
    // to 0.59 of landmark 41. The nine iris points are flattened to the height of their centre,
    // which makes 11 moves in all.
    auto closeEye = [&](bool right, const std::string& header) {
        const int top[2] = {right ? 43 : 37, right ? 44 : 38};
        const int bottom[2] = {right ? 47 : 41, right ? 46 : 40};
        Moves moves;
        for (int i = 0; i < 2; ++i)
            moves.emplace_back(lv(top[i]), glm::vec3(0, vertexOf(lv(bottom[i])).y - vertexOf(lv(top[i])).y, 0));
        float line = vertexOf(ringOf(right)[0]).y;
        for (int v : ringOf(right))
            moves.emplace_back(v, glm::vec3(0, line - vertexOf(v).y, -0.02f));
        return unitOf(header, moves, MAX_ACTION_ENTRIES);
    };
    Moves jaw = landmarksBy({55, 56, 57, 58, 59, 65, 66, 67}, fixed({0, -0.25f, 0}));
    // Indexed by landmark minus 5, so the chin, landmark 8, drops the most at -0.22 and the jaw
    // sides the least.
    const float jawDrop[7] = {-0.1f, -0.16f, -0.2f, -0.22f, -0.2f, -0.16f, -0.1f};
    for (int l = 5; l <= 11; ++l)
        jaw.emplace_back(lv(l), glm::vec3(0, jawDrop[l - 5], 0));
    jaw.emplace_back(CENTRE_FILLERS + 1, glm::vec3(0, -0.22f, 0));
    // Position 25 is the lowest cheek point; a small drop lets the skin follow the jaw. The unit
    // then has 8 + 7 + 1 + 2 = 18 moves, within the limit of 24.
    jaw.emplace_back(sideVertex(25, false), glm::vec3(0, -0.08f, 0));
    jaw.emplace_back(sideVertex(25, true), glm::vec3(0, -0.08f, 0));

    // Values are matched to these units by position, and each header repeats that position as its
    // number, so a new or moved unit must keep the two in step.
    m.actionUnits = {
        unitOf("0 AU10 Upper_lip_raiser", landmarksBy({49, 50, 51, 52, 53, 61, 62, 63}, fixed({0, 0.08f, 0})),
               MAX_ACTION_ENTRIES),
        unitOf("1 AU26/27 Jaw_drop", jaw, MAX_ACTION_ENTRIES),
        unitOf("2 AU20 Lip_stretcher", landmarksBy({48, 54, 60, 64, 49, 53, 59, 55}, sideways(0.08f, 0, 0)),
               MAX_ACTION_ENTRIES),
        unitOf("3 AU4 Brow_lowerer",
               landmarksBy({17, 18, 19, 20, 21, 22, 23, 24, 25, 26},
                           [](int l, glm::vec3 v) {
                               // The four inner brow points also move 0.04 towards the centre
                               // line, while the outer ones only go down.
                               bool inner = l == 20 || l == 21 || l == 22 || l == 23;
                               return glm::vec3(inner ? (v.x < 0 ? 0.04f : -0.04f) : 0.0f, -0.08f, 0.0f);
                           }),
               MAX_ACTION_ENTRIES),
        unitOf("4 AU13/15 Lip_corner_depressor", landmarksBy({48, 54, 60, 64}, fixed({0, -0.08f, 0})),
               MAX_ACTION_ENTRIES),
        unitOf("5 AU2 Outer_brow_raiser", landmarksBy({17, 18, 19, 24, 25, 26}, fixed({0, 0.1f, 0})),
               MAX_ACTION_ENTRIES),
        closeEye(false, "6 AU42/43/44/45 Left_eye_closed"),
        closeEye(true, "7 AU42/43/44/45 Right_eye_closed"),
        unitOf("8 AU23/24 Lip_presser",
               landmarksBy({61, 62, 63, 65, 66, 67},
                           [&](int l, glm::vec3) { return glm::vec3(0, l <= 63 ? -0.02f : 0.02f, 0); }),
               MAX_ACTION_ENTRIES),
        unitOf("9 AU9 Nose_wrinkler", landmarksBy({29, 30, 31, 32, 33, 34, 35}, fixed({0, 0.04f, 0})),
               MAX_ACTION_ENTRIES),
        unitOf("10 AU12 Lip_corner_puller", landmarksBy({48, 54, 60, 64}, sideways(0.06f, 0.08f, 0)),
               MAX_ACTION_ENTRIES),
        unitOf("11 AU18 Lip_pucker",
               landmarksBy({48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59},
                           [](int, glm::vec3 v) { return glm::vec3(-0.3f * v.x, 0, 0.05f); }),
               MAX_ACTION_ENTRIES),
        unitOf("12 AU1 Inner_brow_raiser", landmarksBy({20, 21, 22, 23}, fixed({0, 0.1f, 0})), MAX_ACTION_ENTRIES),
        unitOf("13 AU5 Upper_lid_raiser", landmarksBy({37, 38, 43, 44}, fixed({0, 0.04f, 0})), MAX_ACTION_ENTRIES),
    };

    // Shape units: every vertex a rule moves, the largest moves first when too many.
    auto unitByRule = [&](const std::string& header, const std::function<bool(int)>& chosen,
                          const std::function<glm::vec3(glm::vec3)>& move) {
        Moves moves;
        for (int v = 0; v < static_cast<int>(VERTICES); ++v)
            if (chosen(v))
                moves.emplace_back(v, move(vertexOf(v)));
        // A stable sort leaves equal moves in vertex order, so which entries survive the cut does
        // not vary.
        std::stable_sort(moves.begin(), moves.end(),
                         [](const auto& a, const auto& b) { return glm::length(a.second) > glm::length(b.second); });
        // The eye set, 12 contour points and 18 iris points, has 30 entries and stays whole.
        // Cutting here also means unitOf's own limit check holds for shape units.
        if (moves.size() > MAX_SHAPE_ENTRIES)
            moves.resize(MAX_SHAPE_ENTRIES);
        // Restores vertex order after the sort by size, so the written unit lists rising vertex
        // numbers.
        std::sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return unitOf(header, moves, MAX_SHAPE_ENTRIES);
    };
    std::vector<bool> isEye(VERTICES, false), isMouth(VERTICES, false), isBrow(VERTICES, false),
        isNose(VERTICES, false), isCheek(VERTICES, false);
    for (int l = 36; l <= 47; ++l)
        isEye[static_cast<std::size_t>(lv(l))] = true;
    for (bool right : {false, true})
        for (int v : ringOf(right))
            isEye[static_cast<std::size_t>(v)] = true;
    for (int l = 48; l <= 67; ++l)
        isMouth[static_cast<std::size_t>(lv(l))] = true;
    for (int l = 17; l <= 26; ++l)
        isBrow[static_cast<std::size_t>(lv(l))] = true;
    for (int l = 27; l <= 35; ++l)
        isNose[static_cast<std::size_t>(lv(l))] = true;
    for (std::size_t k = 21; k <= 25; ++k)
        for (bool right : {false, true})
            isCheek[static_cast<std::size_t>(sideVertex(k, right))] = true;
    // The predicate refers to the set without copying it, so the set must outlive it. Here the
    // sets are locals of the builder and the predicates are used up before it returns.
    auto member = [](const std::vector<bool>& set) {
        return [&set](int v) { return set[static_cast<std::size_t>(v)]; };
    };
    // Halfway between the corners of the left eye, about (-0.53, 0.65) in model units. Its height
    // serves both eyes, and eyeX flips its x for the right one.
    const glm::vec2 leftEye = glm::vec2(vertexOf(lv(36)) + vertexOf(lv(39))) * 0.5f;
    auto eyeX = [leftEye](glm::vec3 v) { return v.x < 0 ? leftEye.x : -leftEye.x; };

    // Positions matter here as well, since shape values are matched by index. The scaling rules
    // grow with distance from a reference: in "Head height" the move is 0 at y = -0.5 and y = 1.1,
    // and the chin at -0.98 moves by 0.3 * -0.48 = -0.144, so no step appears at the limits.
    m.shapeUnits = {
        unitByRule(
            "Head height", [&](int v) { return vertexOf(v).y < -0.5f || vertexOf(v).y > 1.1f; },
            [](glm::vec3 v) { return glm::vec3(0, v.y < 0 ? 0.3f * (v.y + 0.5f) : 0.3f * (v.y - 1.1f), 0); }),
        unitByRule("Eyebrows vertical pos", member(isBrow), [](glm::vec3) { return glm::vec3(0, 0.1f, 0); }),
        unitByRule("Eyes vertical pos", member(isEye), [](glm::vec3) { return glm::vec3(0, 0.06f, 0); }),
        unitByRule("Eyes width", member(isEye), [&](glm::vec3 v) { return glm::vec3(0.3f * (v.x - eyeX(v)), 0, 0); }),
        unitByRule("Eyes height", member(isEye),
                   [&](glm::vec3 v) { return glm::vec3(0, 0.3f * (v.y - leftEye.y), 0); }),
        unitByRule("Eye separation distance", member(isEye),
                   [](glm::vec3 v) { return glm::vec3(v.x < 0 ? -0.06f : 0.06f, 0, 0); }),
        unitByRule("Cheeks z", member(isCheek), [](glm::vec3) { return glm::vec3(0, 0, 0.1f); }),
        unitByRule("Nose z-extension", member(isNose),
                   [](glm::vec3 v) { return glm::vec3(0, 0, 0.3f * (v.z + 0.1f)); }),
        unitByRule(
            "Nose vertical pos", [&](int v) { return isNose[static_cast<std::size_t>(v)] && vertexOf(v).y < 0.5f; },
            [](glm::vec3) { return glm::vec3(0, 0.05f, 0); }),
        unitByRule(
            "Nose pointing up", [&](int v) { return v == lv(30) || v == lv(33); },
            [](glm::vec3) { return glm::vec3(0, 0.04f, 0.03f); }),
        unitByRule("Mouth vertical pos", member(isMouth), [](glm::vec3) { return glm::vec3(0, 0.06f, 0); }),
        unitByRule("Mouth width", member(isMouth), [](glm::vec3 v) { return glm::vec3(0.25f * v.x, 0, 0); }),
    };
    return m;
}

}  // namespace

const FaceModel& faceModel() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Initialisation is thread-safe, and if the build throws, the next call tries again.
    static const FaceModel model = buildModel();
    return model;
}

const std::array<glm::vec2, FACE_LANDMARKS>& canonicalFacePoints() { return CANONICAL; }

// Adds value times move for each unit to a copy of the resting vertices, leaving the model
// unchanged. Moves are plain offsets that sum up: brow position at 0.5 and brow lowering at 1 give
// 0.5 * 0.1 - 0.08 = -0.03 in y. Values are not clamped.
std::vector<glm::vec3> deformedVertices(const FaceModel& model, const std::vector<float>& shapeValues,
                                        const std::vector<float>& actionValues) {
    std::vector<glm::vec3> vertices = model.vertices;
    auto apply = [&](const std::vector<FaceUnit>& units, const std::vector<float>& values) {
        // Stopping at the shorter list treats missing values as 0 and ignores surplus ones.
        for (std::size_t u = 0; u < units.size() && u < values.size(); ++u)
            for (const auto& [v, move] : units[u].moves)
                vertices[static_cast<std::size_t>(v)] += values[u] * move;
    };
    apply(model.shapeUnits, shapeValues);
    apply(model.actionUnits, actionValues);
    return vertices;
}

// Writes the model as text in a fixed order of sections, each with its count ahead of its entries,
// so a reader knows how many lines to take.
std::string candideText(const FaceModel& model) {
    std::ostringstream out;
    // The classic locale keeps a point as decimal sign and no digit grouping, whatever the
    // program's global locale is; otherwise the numbers could be written in a form the reader
    // cannot parse.
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(6);
    // The counts in this line are literal text, while those in the sections below come from the
    // model's lists.
    out << "# Candide-3 face model: 115 vertices, 14 action units, 12 shape units\n";
    out << "# VERTEX LIST:\n" << model.vertices.size() << "\n";
    for (const glm::vec3& v : model.vertices)
        out << v.x << ' ' << v.y << ' ' << v.z << '\n';
    out << "# FACE LIST:\n" << model.planes.size() << "\n";
    for (const auto& p : model.planes)
        out << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    auto writeMoves = [&](const FaceUnit& unit) {
        out << unit.moves.size() << '\n';
        for (const auto& [v, move] : unit.moves)
            out << v << ' ' << move.x << ' ' << move.y << ' ' << move.z << '\n';
    };
    out << "# ANIMATION UNITS LIST:\n" << model.actionUnits.size() << "\n";
    for (const FaceUnit& unit : model.actionUnits) {
        // The name is the third word; the reader skips what follows it on the line.
        out << "# " << unit.header << " moves " << unit.moves.size() << " vertices\n";
        writeMoves(unit);
        out << "0 1\n";
    }
    out << "# SHAPE UNITS LIST:\n" << model.shapeUnits.size() << "\n";
    for (const FaceUnit& unit : model.shapeUnits) {
        out << "# " << unit.header << '\n';
        writeMoves(unit);
    }
    out << "# DEFORMATION UNITS LIST:\n0\n";
    out << "# BOUNDS:\n" << model.bounds.size() << "\n";
    for (int b : model.bounds)
        out << b << '\n';
    // These entries are positions in the face list above, so they hold only for the plane order
    // written there.
    out << "# SKIN PLANES:\n" << model.skinPlanes.size() << "\n";
    for (int s : model.skinPlanes)
        out << s << '\n';
    return out.str();
}

}  // namespace QuorFaceFixtures

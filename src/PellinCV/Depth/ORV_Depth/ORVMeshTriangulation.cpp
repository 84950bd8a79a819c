// Adaptive quad-tree triangulation of a disparity map: flat cells become two
// triangles; the rest is split down to unit cells, which are triangulated
// along the zero crossing of the Laplacian map (marching squares), tearing the
// front mesh where the disparity jumps and walling each tear in the back mesh.

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

namespace {

namespace QuadTree {
// Bounds the recursion. Each general split roughly halves both sides, so ordinary map sizes reach
// unit cells well before this depth.
constexpr int MAX_DEPTH = 20;
// Lets a perfectly constant cell pass the flatness test, where mean and variance are both 0 and a
// strict comparison would otherwise fail.
constexpr double FLAT_MEAN_OFFSET = 0.0001;
constexpr float FLAT_CORNER_STEP = 1.0f;
constexpr float CONTINUOUS_MIN_STEP = 1.0f;
constexpr float CONTINUOUS_FRACTION = 0.1f;
constexpr float NO_COST = 1e9f;
constexpr int QUADRANTS = 4;
}  // namespace QuadTree

// One quadrant's view of the inputs and the meshes it appends to.
class QuadTriangulator {
public:
    // The maps are kept as references, so they must outlive the object. The meshes are appended to
    // and never cleared here.
    QuadTriangulator(const cv::Mat& d, const cv::Mat& e, const cv::Mat& sum, const cv::Mat& sqsum, ORVMeshRef front,
                     ORVMeshRef back)
        : m_d(d), m_e(e), m_sum(sum), m_sqsum(sqsum), m_front(front), m_back(back), m_w(d.cols), m_h(d.rows) {}

    // Returns true when the cell was split generally at this depth (a
    // quadrant so split is welded by its caller).
    bool triangulateQuad(int depth, const cv::Rect& cell);
    // Expects a unit cell: it reads the Laplacian at the cell's origin and one pixel to the right
    // and below.
    void accurateTriangulation(const cv::Rect& cell);

private:
    float disparity(int x, int y) const { return m_d.at<float>(y, x); }
    // A cell's width counts steps between pixels, so its right corner is the left corner of its
    // neighbour. At the map's edge the corner is pulled back to the last column: in a map 4 wide,
    // a cell at 2 of width 2 ends at 3.
    int x2(const cv::Rect& c) const { return std::min(c.x + c.width, m_w - 1); }
    int y2(const cv::Rect& c) const { return std::min(c.y + c.height, m_h - 1); }
    bool isFlatCell(const cv::Rect& cell) const;
    void emitFlatCell(const cv::Rect& cell);
    int appendCorners(const cv::Rect& cell);
    int appendFrontVertex(float x, float y, float d, const cv::Vec2f& tex);
    int addCrossingVertices(float eA, float eB, int a, int b);
    void addBackWall(int a, int b, int c, int d);
    void addFace(int a, int b, int c) { m_front.faces.emplace_back(a, b, c); }
    void saddle(int c, int tl, int tr, int br, int bl, float eTL, float eTR, float eBR, float eBL);

    const cv::Mat& m_d;
    const cv::Mat& m_e;
    const cv::Mat& m_sum;
    const cv::Mat& m_sqsum;
    ORVMeshRef m_front;
    ORVMeshRef m_back;
    int m_w, m_h;
};

// Two tests: neighbouring corners must differ by less than one disparity, and the morphological
// gradient inside must vary little against its mean. The first is cheap and rejects most steps
// before the integral images are read.
bool QuadTriangulator::isFlatCell(const cv::Rect& c) const {
    const float tl = disparity(c.x, c.y), tr = disparity(x2(c), c.y);
    const float br = disparity(x2(c), y2(c)), bl = disparity(c.x, y2(c));
    // Written so that a NaN fails each test.
    if (!(std::fabs(tl - tr) < QuadTree::FLAT_CORNER_STEP) || !(std::fabs(tr - br) < QuadTree::FLAT_CORNER_STEP) ||
        !(std::fabs(br - bl) < QuadTree::FLAT_CORNER_STEP) || !(std::fabs(bl - tl) < QuadTree::FLAT_CORNER_STEP)) {
        return false;
    }
    // The ends are exclusive and include the shared far column and row, so a step on the border
    // between two cells counts for both.
    const int xe = std::min(c.x + c.width + 1, m_w);
    const int ye = std::min(c.y + c.height + 1, m_h);
    // Sum over the rectangle from four corners of the integral image. The subtraction is done in
    // double and narrowed only afterwards, because the corner values can be large and nearly
    // equal.
    const auto area = [&](const cv::Mat& s) {
        return s.at<double>(ye, xe) - s.at<double>(c.y, xe) - s.at<double>(ye, c.x) + s.at<double>(c.y, c.x);
    };
    const auto sum = static_cast<float>(area(m_sum));
    const auto sq = static_cast<float>(area(m_sqsum));
    const auto n = static_cast<float>((xe - c.x + 1) * (ye - c.y + 1));
    const float mean = sum / n;
    const float variance = sq / n - mean * mean;
    // Squared, this asks that the mean lie more than three standard deviations away from the
    // offset. For a constant cell both sums are 0, so the bound is 0.0001 / 3, whose square is
    // above a variance of 0, and the cell is flat.
    const float bound = (static_cast<float>(QuadTree::FLAT_MEAN_OFFSET) - mean) / 3.0f;
    return bound * bound > variance;
}

// Vertex, auxiliary vector and texture coordinate are appended together, so the three arrays stay
// parallel. The wall flag is 0 for front vertices.
int QuadTriangulator::appendFrontVertex(float x, float y, float d, const cv::Vec2f& tex) {
    const int k = static_cast<int>(m_front.vertices.size());
    m_front.vertices.emplace_back(x, y, d);
    m_front.aux.emplace_back(d, 0.0f, 0.0f);
    m_front.texCoords.push_back(tex);
    return k;
}

// Appends the corners in the order top left, top right, bottom right, bottom left and returns the
// first index; callers rely on n to n + 3. Each cell adds its own copies, so neighbours share
// positions but not indices until the mesh is welded. Both callers first reject cells at the last
// column or row, which also rules out a divisor of 0 here.
int QuadTriangulator::appendCorners(const cv::Rect& c) {
    const float su = 1.0f / static_cast<float>(m_w - 1);
    const float sv = 1.0f / static_cast<float>(m_h - 1);
    const int xs[4] = {c.x, x2(c), x2(c), c.x};
    const int ys[4] = {c.y, c.y, y2(c), y2(c)};
    const int n = static_cast<int>(m_front.vertices.size());
    for (int i = 0; i < 4; ++i) {
        appendFrontVertex(static_cast<float>(xs[i]), static_cast<float>(ys[i]), disparity(xs[i], ys[i]),
                          cv::Vec2f(static_cast<float>(xs[i]) * su, static_cast<float>(ys[i]) * sv));
    }
    return n;
}

void QuadTriangulator::emitFlatCell(const cv::Rect& c) {
    // Skips cells without area: those starting on the last column or row, and the zero-width or
    // zero-height children of thin cells, for example a cell of 1 by 3.
    if (x2(c) == c.x || y2(c) == c.y) {
        return;
    }
    const int n = appendCorners(c);
    // Top left, bottom right, top right: counter-clockwise as seen in the image. The other faces
    // are wound the same way, so a new one must be too.
    addFace(n, n + 2, n + 1);
    addFace(n, n + 3, n + 2);
}

// Appends two vertices at the point of edge a-b where the Laplacian is zero: k belongs to a's side
// and k + 1 to b's. Where the disparity is continuous they coincide and the surface stays closed;
// where it jumps each keeps its own end's disparity, which opens the tear.
int QuadTriangulator::addCrossingVertices(float eA, float eB, int a, int b) {
    // Linear interpolation of the zero: eA = 1 and eB = -3 give t = -1 / -4 = 0.25, a quarter of
    // the way from a. The callers pass edges with one positive and one non-positive end, which
    // keeps t within 0 to 1.
    const float t = eB == eA ? 0.5f : -eA / (eB - eA);
    const cv::Vec3f va = m_front.vertices[static_cast<std::size_t>(a)];
    const cv::Vec3f vb = m_front.vertices[static_cast<std::size_t>(b)];
    const cv::Vec3f p = (1.0f - t) * va + t * vb;
    const cv::Vec2f tex = (1.0f - t) * m_front.texCoords[static_cast<std::size_t>(a)] +
                          t * m_front.texCoords[static_cast<std::size_t>(b)];
    const float dA = va[2], dB = vb[2];
    // The allowed step grows with the disparity. Ends of 50 and 54 allow 5 and are joined; ends of
    // 10 and 14 allow only 1 and are torn. The smaller end sets the limit, so the result does not
    // depend on the edge's direction.
    const bool continuous =
        std::max(QuadTree::CONTINUOUS_MIN_STEP, QuadTree::CONTINUOUS_FRACTION * std::min(dA, dB)) > std::fabs(dA - dB);
    const int k = appendFrontVertex(p[0], p[1], continuous ? p[2] : dA, tex);
    appendFrontVertex(p[0], p[1], continuous ? p[2] : dB, tex);
    return k;
}

// Closes one tear with a quad. Callers pass a and b from the side where the Laplacian is positive,
// and c and d as their twins across the tear. If the edges were continuous, the twins coincide and
// the wall has no area.
void QuadTriangulator::addBackWall(int a, int b, int c, int d) {
    const int k = static_cast<int>(m_back.vertices.size());
    const auto at = [](const auto& v, int i) { return v[static_cast<std::size_t>(i)]; };
    // This order fixes the wall's indices: k and k + 1 are c and d, k + 2 and k + 3 are a and b.
    // The auxiliary and texture entries below must follow it.
    for (int i : {c, d, a, b}) {
        m_back.vertices.push_back(at(m_front.vertices, i));
    }
    // The entries for c and d carry the flag 1 and the disparity of a and b, so isFarVertex picks
    // them out and their auxiliary depth is that of the opposite side.
    m_back.aux.emplace_back(at(m_front.vertices, a)[2], 1.0f, 0.0f);
    m_back.aux.emplace_back(at(m_front.vertices, b)[2], 1.0f, 0.0f);
    m_back.aux.push_back(at(m_front.aux, a));
    m_back.aux.push_back(at(m_front.aux, b));
    const cv::Vec2f ta = at(m_front.texCoords, a), tb = at(m_front.texCoords, b);
    // Mirrors c's texture coordinate at a. Twins share one coordinate, so the result is a's own: 2
    // * 0.3 - 0.3 = 0.3.
    m_back.texCoords.push_back(2.0f * ta - at(m_front.texCoords, c));
    m_back.texCoords.push_back(2.0f * tb - at(m_front.texCoords, d));
    m_back.texCoords.push_back(ta);
    m_back.texCoords.push_back(tb);
    m_back.faces.emplace_back(k + 2, k + 3, k + 1);
    m_back.faces.emplace_back(k + 2, k + 1, k);
}

void QuadTriangulator::accurateTriangulation(const cv::Rect& cell) {
    // There is no pixel to the right or below to read, and the cell has no area; returning here
    // leaves the mesh untouched.
    if (cell.x == m_w - 1 || cell.y == m_h - 1) {
        return;
    }
    const int n = appendCorners(cell);
    const int tl = n, tr = n + 1, br = n + 2, bl = n + 3;
    const int x = cell.x, y = cell.y;
    const float eTL = m_e.at<float>(y, x), eTR = m_e.at<float>(y, x + 1);
    const float eBR = m_e.at<float>(y + 1, x + 1), eBL = m_e.at<float>(y + 1, x);
    // One bit per positive corner: top left 1, top right 2, bottom right 4, bottom left 8. With
    // both upper corners positive c is 3. Zero and NaN count as not positive. Cases c and 15 - c
    // have the same cut and share their faces, differing only in the wall's direction.
    const int c = (eTL > 0 ? 1 : 0) + (eTR > 0 ? 2 : 0) + (eBR > 0 ? 4 : 0) + (eBL > 0 ? 8 : 0);
    const auto d = [&](int i) { return m_front.vertices[static_cast<std::size_t>(i)][2]; };
    // The first corner passed owns the returned index and the second owns index + 1. So t is on
    // the top left's side and t + 1 on the top right's, and each face below must use the twin on
    // its own side of the cut.
    const auto top = [&] { return addCrossingVertices(eTL, eTR, tl, tr); };
    const auto right = [&] { return addCrossingVertices(eTR, eBR, tr, br); };
    const auto bottom = [&] { return addCrossingVertices(eBL, eBR, bl, br); };
    const auto left = [&] { return addCrossingVertices(eTL, eBL, tl, bl); };
    switch (c) {
        case 0:
        case 15:
            // No crossing: the quad is split along the diagonal with the smaller disparity step.
            // With 10 at three corners and 14 at the bottom left, the steps are 4 and 0, so the
            // split runs from top left to bottom right.
            if (std::fabs(d(tr) - d(bl)) > std::fabs(d(tl) - d(br))) {
                addFace(tl, br, tr);
                addFace(tl, bl, br);
            } else {
                addFace(tl, bl, tr);
                addFace(tr, bl, br);
            }
            return;
        case 1:
        case 14: {
            const int t = top(), l = left();
            addFace(t, tl, l);
            addFace(t + 1, l + 1, bl);
            addFace(t + 1, bl, tr);
            addFace(tr, bl, br);
            // The two cases swap which side is positive, so the wall's ends are exchanged to keep
            // a and b on the positive side. The other paired cases follow the same pattern.
            if (c == 1) {
                addBackWall(t, l, t + 1, l + 1);
            } else {
                addBackWall(l + 1, t + 1, l, t);
            }
            return;
        }
        case 2:
        case 13: {
            const int t = top(), r = right();
            addFace(tl, bl, br);
            addFace(tl, br, t);
            addFace(t, br, r + 1);
            addFace(t + 1, r, tr);
            if (c == 2) {
                addBackWall(r, t + 1, r + 1, t);
            } else {
                addBackWall(t, r + 1, t + 1, r);
            }
            return;
        }
        case 3:
        case 12: {
            const int l = left(), r = right();
            addFace(tl, r, tr);
            addFace(tl, l, r);
            addFace(l + 1, bl, br);
            addFace(l + 1, br, r + 1);
            if (c == 3) {
                addBackWall(r, l, r + 1, l + 1);
            } else {
                addBackWall(l + 1, r + 1, l, r);
            }
            return;
        }
        case 4:
        case 11: {
            const int r = right(), b = bottom();
            addFace(tl, bl, tr);
            addFace(tr, bl, r);
            addFace(r, bl, b);
            addFace(r + 1, b + 1, br);
            if (c == 4) {
                addBackWall(b + 1, r + 1, b, r);
            } else {
                addBackWall(r, b, r + 1, b + 1);
            }
            return;
        }
        case 6:
        case 9: {
            const int t = top(), b = bottom();
            addFace(tl, bl, b);
            addFace(tl, b, t);
            addFace(t + 1, b + 1, br);
            addFace(t + 1, br, tr);
            if (c == 6) {
                addBackWall(b + 1, t + 1, b, t);
            } else {
                addBackWall(t, b, t + 1, b + 1);
            }
            return;
        }
        case 7:
        case 8: {
            const int l = left(), b = bottom();
            addFace(tl, l, br);
            addFace(l, b + 1, br);
            addFace(l + 1, bl, b);
            addFace(tl, br, tr);
            if (c == 7) {
                addBackWall(b + 1, l, b, l + 1);
            } else {
                addBackWall(l + 1, b, l, b + 1);
            }
            return;
        }
        // Only 5 and 10 get here, where diagonally opposite corners agree and all four edges are
        // crossed.
        default: saddle(c, tl, tr, br, bl, eTL, eTR, eBR, eBL); return;
    }
}

// Cuts off the four corners as triangles, then walls the tears and fills the middle between the
// crossings with two more triangles. Suffix 1 is the twin on the first corner passed for that
// edge, suffix 2 the one on the second.
void QuadTriangulator::saddle(int c, int tl, int tr, int br, int bl, float eTL, float eTR, float eBR, float eBL) {
    const int t = addCrossingVertices(eTL, eTR, tl, tr);
    const int r = addCrossingVertices(eTR, eBR, tr, br);
    const int b = addCrossingVertices(eBL, eBR, bl, br);
    const int l = addCrossingVertices(eTL, eBL, tl, bl);
    const int t1 = t, t2 = t + 1, r1 = r, r2 = r + 1, b1 = b, b2 = b + 1, l1 = l, l2 = l + 1;
    addFace(tl, l1, t1);
    addFace(l2, bl, b1);
    addFace(t2, r1, tr);
    addFace(r2, b2, br);
    const auto d = [&](int i) { return m_front.vertices[static_cast<std::size_t>(i)][2]; };
    const auto spread = [&](std::array<int, 4> ids) {
        float lo = d(ids[0]), hi = d(ids[0]);
        for (int i : ids) {
            lo = std::min(lo, d(i));
            hi = std::max(hi, d(i));
        }
        return hi - lo;
    };
    // Two pairings of the crossings are possible. The diagonal whose corners differ more in
    // disparity is kept apart, and the other is taken as connected through the middle. With 10 at
    // top left, 30 at bottom right, 50 at top right and 52 at bottom left, the spreads are 20 and
    // 2, so the walls cut off top left and bottom right.
    const bool cutTlBr = spread({t1, l1, r2, b2}) > spread({t2, r1, b1, l2});
    if (cutTlBr) {
        if (c == 5) {
            addBackWall(t1, l1, t2, l2);
            addBackWall(b2, r2, b1, r1);
        } else {
            addBackWall(l2, t2, l1, t1);
            addBackWall(r1, b1, r2, b2);
        }
    } else {
        if (c == 5) {
            addBackWall(t1, r2, t2, r1);
            addBackWall(b2, l1, b1, l2);
        } else {
            addBackWall(r1, t2, r2, t1);
            addBackWall(l2, b1, l1, b2);
        }
    }
    // Sum of the three disparity steps along a face's edges; a low value means its vertices lie on
    // the same surface.
    const auto cost = [&](const cv::Vec3i& f) {
        return std::fabs(d(f[0]) - d(f[1])) + std::fabs(d(f[1]) - d(f[2])) + std::fabs(d(f[2]) - d(f[0]));
    };
    // The first candidate of strictly smaller cost: faces (lead, p, q).
    const auto search = [&](std::array<int, 2> leads, std::array<std::array<int, 2>, 4> pairs) {
        cv::Vec3i best;
        float bestCost = QuadTree::NO_COST;
        for (int lead : leads) {
            for (const auto& pq : pairs) {
                const cv::Vec3i f(lead, pq[0], pq[1]);
                const float fc = cost(f);
                if (fc < bestCost) {
                    bestCost = fc;
                    best = f;
                }
            }
        }
        return std::pair{best, bestCost};
    };
    // The middle quad can be split between top and bottom (s1 with s2) or between left and right
    // (s3 with s4). Each triangle independently picks the cheapest of its eight twin combinations.
    const auto s1 = search({t1, t2}, {{{b1, r1}, {b1, r2}, {b2, r1}, {b2, r2}}});
    const auto s2 = search({b1, b2}, {{{t1, l1}, {t1, l2}, {t2, l1}, {t2, l2}}});
    const auto s3 = search({l1, l2}, {{{r1, t1}, {r1, t2}, {r2, t1}, {r2, t2}}});
    const auto s4 = search({r1, r2}, {{{l1, b1}, {l1, b2}, {l2, b1}, {l2, b2}}});
    // The split with the lower total cost is used; on a tie it is the left-right one.
    if (s3.second + s4.second > s1.second + s2.second) {
        m_front.faces.push_back(s1.first);
        m_front.faces.push_back(s2.first);
    } else {
        m_front.faces.push_back(s3.first);
        m_front.faces.push_back(s4.first);
    }
}

// The cell itself is not tested for flatness, only its children, so even a flat quadrant is
// divided at least once. The result tells the caller whether many cells with duplicate corners may
// have been appended.
bool QuadTriangulator::triangulateQuad(int depth, const cv::Rect& cell) {
    const int x = cell.x, y = cell.y, w = cell.width, h = cell.height;
    if (w > 1) {
        if (depth == QuadTree::MAX_DEPTH) {
            accurateTriangulation(cell);
            return false;
        }
        // A general split would halve the height of 1 to 0, so a strip of two cells is divided
        // directly; the upright strip below is treated likewise.
        if (w == 2 && h == 1) {
            triangulateQuad(depth + 1, cv::Rect(x, y, 1, 1));
            triangulateQuad(depth + 1, cv::Rect(x + 1, y, 1, 1));
            return false;
        }
    } else {
        if (depth == QuadTree::MAX_DEPTH || h < 2) {
            accurateTriangulation(cell);
            return false;
        }
        if (w == 1 && h == 2) {
            triangulateQuad(depth + 1, cv::Rect(x, y, 1, 1));
            triangulateQuad(depth + 1, cv::Rect(x, y + 1, 1, 1));
            return false;
        }
    }
    const int hw = w / 2, hh = h / 2;
    // The odd row or column goes to the right and lower children, so they cover the parent without
    // a gap: 5 by 4 gives widths 2 and 3 and heights 2 and 2.
    const cv::Rect children[4] = {cv::Rect(x, y, hw, hh), cv::Rect(x + hw, y, hw + w % 2, hh),
                                  cv::Rect(x + hw, y + hh, hw + w % 2, hh + h % 2),
                                  cv::Rect(x, y + hh, hw, hh + h % 2)};
    for (const cv::Rect& child : children) {
        if (isFlatCell(child)) {
            emitFlatCell(child);
        } else {
            triangulateQuad(depth + 1, child);
        }
    }
    return true;
}

void appendMesh(ORVMeshRef into, const ORVMesh& part) {
    // Must be read before the vertices are inserted, since the part's face indices count from its
    // own first vertex.
    const int base = static_cast<int>(into.vertices.size());
    into.vertices.insert(into.vertices.end(), part.vertices.begin(), part.vertices.end());
    into.aux.insert(into.aux.end(), part.aux.begin(), part.aux.end());
    into.texCoords.insert(into.texCoords.end(), part.texCoords.begin(), part.texCoords.end());
    for (const cv::Vec3i& f : part.faces) {
        into.faces.emplace_back(f[0] + base, f[1] + base, f[2] + base);
    }
}

// Wall coordinates are extrapolated and may in principle leave the 0 to 1 range, so they are
// limited once the meshes are complete.
void clampTexCoords(ORVMeshRef mesh) {
    for (cv::Vec2f& t : mesh.texCoords) {
        t[0] = std::clamp(t[0], 0.0f, 1.0f);
        t[1] = std::clamp(t[1], 0.0f, 1.0f);
    }
}

}  // namespace

// Adds timing to the quad tree and turns the texture's vertical axis over. The output arrays
// should arrive empty: nothing here clears them, and the flip runs over every entry.
void ORV_Mesh_Producer_Module::ComputeMesh(const cv::Mat& disparity, const cv::Mat& zeroCross, const cv::Mat& gradient,
                                           const cv::Mat&, const cv::Mat&, const cv::Mat&,
                                           MeshPointArray& frontVertices, MeshPointArray& frontVertexAux,
                                           MeshTexCoordArray& frontTexCoords, MeshFaceArray& frontFaces,
                                           MeshPointArray& backVertices, MeshPointArray& backVertexAux,
                                           MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces, bool) {
    StereoTimer timer;
    QuadTreeTriangulation(disparity, zeroCross, gradient, cv::Mat(), frontVertices, frontVertexAux, frontTexCoords,
                          frontFaces, backVertices, backVertexAux, backTexCoords, backFaces);
    timer.log("Quad tree ");
    for (MeshTexCoordArray* texCoords : {&frontTexCoords, &backTexCoords}) {
        for (cv::Vec2f& t : *texCoords) {
            // Image rows count down from the top; after this the first row has coordinate 1 and
            // the last 0. Clamping is already done, so values stay within 0 to 1.
            t[1] = 1.0f - t[1];
        }
    }
}

// Triangulates the four quadrants in parallel, each into its own mesh, then joins them. Quadrant 0
// writes straight into the caller's arrays, so after an exception these may hold part of a mesh.
void ORV_Mesh_Producer_Module::QuadTreeTriangulation(const cv::Mat& disparity, const cv::Mat& zeroCross,
                                                     const cv::Mat& gradient, const cv::Mat&,
                                                     MeshPointArray& frontVertices, MeshPointArray& frontVertexAux,
                                                     MeshTexCoordArray& frontTexCoords, MeshFaceArray& frontFaces,
                                                     MeshPointArray& backVertices, MeshPointArray& backVertexAux,
                                                     MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces) {
    const ORVMeshRef frontMesh{frontVertices, frontVertexAux, frontTexCoords, frontFaces};
    const ORVMeshRef backMesh{backVertices, backVertexAux, backTexCoords, backFaces};
    (void)gradient;
    CV_Assert(disparity.type() == CV_32FC1 && zeroCross.type() == CV_32FC1 && zeroCross.size() == disparity.size());
    if (disparity.cols < 2 || disparity.rows < 2) {
        return;  // no cell has an area
    }
    cv::Mat morphGradient;
    // The gradient is the maximum minus the minimum of each 3 by 3 neighbourhood, 0 on constant
    // ground. Its integral images and those of its squares let each cell's statistics be read in
    // constant time; the threads only read them.
    cv::morphologyEx(disparity, morphGradient, cv::MORPH_GRADIENT, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
    cv::Mat sum, sqsum;
    cv::integral(morphGradient, sum, sqsum, CV_64F, CV_64F);

    // Halves are rounded down without losing pixels, because widths count steps: 5 columns give
    // two quadrants of 2, whose last corner is column 4. With 4 columns the last corner is clamped
    // to 3.
    const int w2 = disparity.cols / 2, h2 = disparity.rows / 2;
    const std::array<cv::Rect, QuadTree::QUADRANTS> quadrants = {cv::Rect(0, 0, w2, h2), cv::Rect(w2, 0, w2, h2),
                                                                 cv::Rect(0, h2, w2, h2), cv::Rect(w2, h2, w2, h2)};
    std::array<ORVMesh, QuadTree::QUADRANTS - 1> ownFront, ownBack;
    const bool weld = optimizeMeshEnable != 0.0f || std::isnan(optimizeMeshEnable);
    const auto work = [&](int q) {
        const ORVMeshRef f = q == 0 ? frontMesh : ORVMeshRef(ownFront[static_cast<std::size_t>(q - 1)]);
        const ORVMeshRef b = q == 0 ? backMesh : ORVMeshRef(ownBack[static_cast<std::size_t>(q - 1)]);
        QuadTriangulator triangulator(disparity, zeroCross, sum, sqsum, f, b);
        if (triangulator.triangulateQuad(0, quadrants[static_cast<std::size_t>(q)]) && weld) {
            // Runs in several threads at once, each on its own arrays, so OptimizeMesh must not
            // write to shared members. Welding comes before the quadrants are joined and therefore
            // does not reach across their seams.
            OptimizeMesh(f.vertices, f.aux, f.texCoords, f.faces);
            OptimizeMesh(b.vertices, b.aux, b.texCoords, b.faces);
        }
    };
    std::array<std::thread, QuadTree::QUADRANTS> threads;
    // Exceptions of a quadrant are carried to this thread after the join.
    std::array<std::exception_ptr, QuadTree::QUADRANTS> errors;
    std::exception_ptr startError;
    for (int q = 0; q < QuadTree::QUADRANTS && !startError; ++q) {
        try {
            // q is captured by value because the loop variable changes while the thread runs. An
            // exception leaving a thread function would end the program, so it is stored instead,
            // each thread in its own slot.
            threads[static_cast<std::size_t>(q)] = std::thread([&, q] {
                try {
                    work(q);
                } catch (...) {
                    errors[static_cast<std::size_t>(q)] = std::current_exception();
                }
            });
        } catch (...) {
            // A thread that cannot be started ends the loop, but those already running use this
            // function's locals and must still be joined before the error is passed on.
            startError = std::current_exception();
        }
    }
    for (std::thread& t : threads) {
        if (t.joinable()) {
            t.join();
        }
    }
    if (startError) {
        std::rethrow_exception(startError);
    }
    // Of several failures the one with the lowest quadrant number is reported.
    for (const std::exception_ptr& e : errors) {
        if (e) {
            std::rethrow_exception(e);
        }
    }
    // Appending in quadrant order after the join makes the vertex order independent of which
    // thread finished first.
    for (std::size_t q = 0; q + 1 < QuadTree::QUADRANTS; ++q) {
        appendMesh(frontMesh, ownFront[q]);
    }
    for (std::size_t q = 0; q + 1 < QuadTree::QUADRANTS; ++q) {
        appendMesh(backMesh, ownBack[q]);
    }
    clampTexCoords(frontMesh);
    clampTexCoords(backMesh);
}

// Triangulates a single cell into the given arrays. The empty integral images suffice because this
// path never runs the flatness test; clamping and the vertical texture flip are left to the
// caller.
void ORV_Mesh_Producer_Module::AccurateTriangulation(const cv::Rect& cell, const cv::Mat&, const cv::Mat& disparity,
                                                     const cv::Mat& zeroCross, const cv::Mat&, const cv::Mat&,
                                                     MeshPointArray& frontVertices, MeshPointArray& frontVertexAux,
                                                     MeshTexCoordArray& frontTexCoords, MeshFaceArray& frontFaces,
                                                     MeshPointArray& backVertices, MeshPointArray& backVertexAux,
                                                     MeshTexCoordArray& backTexCoords, MeshFaceArray& backFaces) {
    const cv::Mat none;
    QuadTriangulator(disparity, zeroCross, none, none, {frontVertices, frontVertexAux, frontTexCoords, frontFaces},
                     {backVertices, backVertexAux, backTexCoords, backFaces})
        .accurateTriangulation(cell);
}

}  // namespace ORV_STEREO

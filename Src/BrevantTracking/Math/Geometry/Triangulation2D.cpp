/*
 * Finds a triangle of a fixed 2D mesh for each query point, using a tree of lines that run along
 * the mesh's own edges. TreeBuilder splits the triangle list recursively, and findTriangles()
 * sends groups of points down the finished tree by the same inequality. The tree holds triangle
 * indices and line values, so buildTree() must run again when points or triangles change. Loading
 * and Builder::build() both run it after checking the indices, which the lookups then use
 * unchecked; the payload does not contain the tree.
 */
#include "Src/BrevantTracking/Math/Geometry/Triangulation2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

using Detail::TriangulationFields;
using Detail::TriangulationTreeNode;

namespace {

TriangulationFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<TriangulationFields>(object);
}

// One half-plane of the region a node covers: the points with kx·x + ky·y ≤ kd. first and second
// name the mesh edge on its line, lower index first.
struct Constraint {
    int first;
    int second;
    float kx;
    float ky;
    float kd;
};

// 1 below the line, 2 above, 4 on it, or-ed over the vertices not on the edge.
int classify(TriangulationFields const& f, Triangle<int> const& t, int e0, int e1, float nx, float ny, float u) {
    int code = 0;
    for (int k = 0; k < 3; ++k) {
        int index = t[k];
        // The edge's own vertices belong on the line, but rounding could put them to one side, so
        // they are left out.
        if (index == e0 || index == e1)
            continue;
        Point<float> p = f.points[static_cast<std::size_t>(index)];
        float v = nx * p.x + ny * p.y;
        // A triangle with vertices on both sides gets 1 | 2 = 3 and later goes to both children.
        code |= v < u ? 1 : v > u ? 2 : 4;
    }
    return code;
}

// constraints_ holds the half-planes on the path from the root to the node being built, so each
// split pushes one and pops it before returning.
class TreeBuilder {
public:
    explicit TreeBuilder(TriangulationFields& f) : f_(f) {}

    TriangulationTreeNode* build(std::vector<int> const& list) {
        // Added before its children, which makes the root tree.front(). The reference is used
        // after the recursive calls, so the container must not move its elements when it grows at
        // the end.
        TriangulationTreeNode& node = f_.tree.emplace_back();
        std::size_t k = list.size();
        if (k == 1) {
            node.triangle = list[0];
            return &node;
        }
        std::vector<std::pair<int, int>> edges;
        for (int t : list) {
            Triangle<int> const& tri = f_.triangles[static_cast<std::size_t>(t)];
            for (int e = 0; e < 3; ++e) {
                int a = tri[e];
                int b = tri[(e + 1) % 3];
                edges.emplace_back(std::min(a, b), std::max(a, b));
            }
        }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

        std::size_t total = f_.triangles.size();
        // Above any possible count, since a list never holds more than total triangles; it still
        // stands after the loop when no edge was usable.
        std::size_t bestC = 2 * total;
        std::size_t bestH = 0;
        Constraint best{};
        float const big = std::numeric_limits<float>::max();
        for (auto [e0, e1] : edges) {
            Point<float> g = f_.points[static_cast<std::size_t>(e0)];
            Point<float> r = f_.points[static_cast<std::size_t>(e1)];
            float dx = r.x - g.x;
            float dy = r.y - g.y;
            // Normal of the edge, with u its value on the line. For g = (0, 0) and r = (2, 0) the
            // normal is (0, -2) and u is 0, so the point (1, 1) gives -2 and counts as below.
            float nx = dy;
            float ny = -dx;
            float u = nx * g.x + ny * g.y;
            // m to o is the stretch of the line g + s·(dx, dy) inside the node's region, as a
            // range of s. It begins unbounded and is empty once m >= o.
            float m = -big;
            float o = big;
            for (Constraint const& c : constraints_) {
                if (c.first == e0 && c.second == e1) {
                    // An edge already used on this path cannot cut the region again, so its
                    // stretch is marked empty.
                    m = o;
                    break;
                }
                float w = dx * c.kx + dy * c.ky;
                if (w == 0)
                    continue;
                // With the half-plane x ≤ 4, g = (0, 0) and direction (2, 0), w is 2 and v is 2:
                // the line leaves the region at s = 2, so o drops to 2. A negative w means the
                // line enters there, which raises m.
                float v = (c.kd - (c.kx * g.x + c.ky * g.y)) / w;
                if (w < 0)
                    m = std::max(m, v);
                else
                    o = std::min(o, v);
            }
            std::size_t above = 0, below = 0, on = 0;
            for (int t : list) {
                int code = classify(f_, f_.triangles[static_cast<std::size_t>(t)], e0, e1, nx, ny, u);
                above += (code & 2) != 0;
                below += (code & 1) != 0;
                on += code == 4;
            }
            // Turns the line round so that above is never less than below; the normal and u change
            // sign together, which keeps the same line.
            if (below > above) {
                nx = -nx;
                ny = -ny;
                u = -u;
                std::swap(above, below);
            }
            std::size_t c = above;
            std::size_t h = below + on;
            // Rejects lines that make no progress: one that keeps the whole list above while
            // missing the region, and one that leaves nothing for the other child.
            if ((c == k && m >= o) || h == 0)
                continue;
            // Fewest above wins, then fewest on the other side: for ten triangles, 6 and 5 beats 7
            // and 3, and 6 and 4 beats both.
            if (c < bestC || (c == bestC && h < bestH)) {
                bestC = c;
                bestH = h;
                best = {e0, e1, nx, ny, u};
            }
        }
        // No usable edge is left, as can happen with overlapping triangles, so the node becomes a
        // leaf for the smallest of them.
        if (bestC > k) {
            node.triangle = smallestTriangle(list);
            return &node;
        }
        node.triangle = -1;
        node.nx = best.kx;
        node.ny = best.ky;
        node.d = best.kd;
        std::vector<int> lists[2];
        for (int t : list) {
            int code = classify(f_, f_.triangles[static_cast<std::size_t>(t)], best.first, best.second, best.kx,
                                best.ky, best.kd);
            if (code == 4 || (code & 1))
                lists[0].push_back(t);
            if (code & 2)
                lists[1].push_back(t);
        }
        // The first child lies where kx·x + ky·y ≤ kd; negating all three values turns the entry
        // into the opposite half-plane for the second.
        constraints_.push_back(best);
        node.children[0] = build(lists[0]);
        constraints_.back() = {best.first, best.second, -best.kx, -best.ky, -best.kd};
        node.children[1] = build(lists[1]);
        constraints_.pop_back();
        return &node;
    }

private:
    // Compares twice the area, which orders the triangles alike. An empty list, or one without a
    // finite area, gives triangle 0.
    int smallestTriangle(std::vector<int> const& list) const {
        int chosen = 0;
        float smallest = std::numeric_limits<float>::infinity();
        for (int t : list) {
            Triangle<int> const& tri = f_.triangles[static_cast<std::size_t>(t)];
            Point<float> p0 = f_.points[static_cast<std::size_t>(tri[0])];
            Point<float> p1 = f_.points[static_cast<std::size_t>(tri[1])];
            Point<float> p2 = f_.points[static_cast<std::size_t>(tri[2])];
            float area = std::fabs(p0.x * (p1.y - p2.y) + p1.x * (p2.y - p0.y) + p2.x * (p0.y - p1.y));
            if (area < smallest) {
                smallest = area;
                chosen = t;
            }
        }
        return chosen;
    }

    TriangulationFields& f_;
    std::vector<Constraint> constraints_;
};

// Must match the split in build(): on the line or below goes to child 0, above goes to child 1.
bool side(TriangulationTreeNode const& node, Point<float> p) { return node.nx * p.x + node.ny * p.y > node.d; }

// Both children are set together, so a missing first one marks a leaf.
int walk(TriangulationTreeNode const* node, Point<float> p) {
    while (node->children[0])
        node = node->children[side(*node, p) ? 1 : 0];
    return node->triangle;
}

bool indicesFit(TriangulationFields const& f) {
    auto fits = [&](int i) { return 0 <= i && static_cast<std::size_t>(i) < f.points.size(); };
    return std::all_of(f.triangles.begin(), f.triangles.end(),
                       [&](Triangle<int> const& t) { return fits(t[0]) && fits(t[1]) && fits(t[2]); });
}

}  // namespace

Triangulation2D::Triangulation2D() {
    Detail::ObjectDetails::emplaceFields<TriangulationFields>(*this);
    Detail::ObjectDetails::setClass<Triangulation2D>(*this);
}

int Triangulation2D::pointCount() const { return static_cast<int>(fieldsOf(*this).points.size()); }
int Triangulation2D::triangleCount() const { return static_cast<int>(fieldsOf(*this).triangles.size()); }

void Triangulation2D::getPoints(int const* indices, Point<float>* out, int count) const {
    auto const& points = fieldsOf(*this).points;
    for (int i = 0; i < count; ++i)
        out[i] = points[static_cast<std::size_t>(indices[i])];
}

// Covers only points that triangles use. No triangles, or no extent in x or y, gives a default
// rectangle, and so does a NaN extent because the tests are negated.
Rectangle<float> Triangulation2D::bounds() const {
    auto const& f = fieldsOf(*this);
    float const big = std::numeric_limits<float>::max();
    float x0 = big, y0 = big, x1 = -big, y1 = -big;
    for (Triangle<int> const& t : f.triangles)
        for (int k = 0; k < 3; ++k) {
            Point<float> p = f.points[static_cast<std::size_t>(t[k])];
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    if (f.triangles.empty() || !(x1 - x0 > 0) || !(y1 - y0 > 0))
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

void Triangulation2D::buildTree(TriangulationFields& f) {
    f.tree.clear();
    if (f.triangles.empty())
        return;
    std::vector<int> all(f.triangles.size());
    std::iota(all.begin(), all.end(), 0);
    TreeBuilder(f).build(all);
}

// Each point gets the triangle of the leaf it reaches, even when it lies outside that triangle.
// With no tree, out stays as it was.
void Triangulation2D::findTriangles(Point<float> const* points, Triangle<int>* out, int count) const {
    auto const& f = fieldsOf(*this);
    if (count <= 0 || f.tree.empty())
        return;
    // Indices are partitioned instead of the caller's points. Each work item has a separate range
    // of them, so splitting one leaves the others alone.
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    struct Work {
        TriangulationTreeNode const* node;
        int begin;
        int end;
    };
    std::deque<Work> work{{&f.tree.front(), 0, count}};
    auto give = [&](int index, int triangle) { out[index] = f.triangles[static_cast<std::size_t>(triangle)]; };
    while (!work.empty()) {
        Work item = work.front();
        work.pop_front();
        TriangulationTreeNode const* node = item.node;
        while (true) {
            if (!node->children[0]) {
                for (int i = item.begin; i < item.end; ++i)
                    give(order[static_cast<std::size_t>(i)], node->triangle);
                break;
            }
            int size = item.end - item.begin;
            if (size == 1) {
                int index = order[static_cast<std::size_t>(item.begin)];
                give(index, walk(node, points[index]));
                break;
            }
            if (size == 0) {
                walk(node, {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()});
                break;
            }
            auto first = order.begin() + item.begin;
            auto last = order.begin() + item.end;
            auto middle = std::partition(first, last, [&](int i) { return !side(*node, points[i]); });
            // All points went the same way, so the range continues down that child without a new
            // work item.
            if (middle == first || middle == last) {
                node = node->children[middle == last ? 0 : 1];
                continue;
            }
            int split = static_cast<int>(middle - order.begin());
            work.push_back({node->children[0], item.begin, split});
            work.push_back({node->children[1], split, item.end});
            break;
        }
    }
    if (!f.processPointsOutside)
        return;
    for (int i = 0; i < count; ++i) {
        Point<float> q = points[i];
        Point<float> a = f.points[static_cast<std::size_t>(out[i][0])];
        Point<float> b = f.points[static_cast<std::size_t>(out[i][1])];
        Point<float> c = f.points[static_cast<std::size_t>(out[i][2])];
        // la and lb are the weights of a and b; that of c is 1 - la - lb. For a = (1, 0), b = (0,
        // 1), c = (0, 0) and q = (0.25, 0.25) both are 0.25, so q is inside. If den is 0 the test
        // below fails and the search runs.
        float den = (a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x);
        float la = ((q.x - c.x) * (b.y - c.y) - (q.y - c.y) * (b.x - c.x)) / den;
        float lb = ((a.x - c.x) * (q.y - c.y) - (q.x - c.x) * (a.y - c.y)) / den;
        if (lb >= 0 && la >= 0 && la + lb <= 1)
            continue;
        // Picks the triangle whose two nearest corners have the smallest summed distance:
        // distances 5, 1 and 2 count as 3. Ties keep the earlier triangle. Each point outside
        // costs a pass over all triangles.
        double bestSum = std::numeric_limits<double>::infinity();
        for (Triangle<int> const& t : f.triangles) {
            double dist[3];
            for (int k = 0; k < 3; ++k) {
                Point<float> p = f.points[static_cast<std::size_t>(t[k])];
                dist[k] = static_cast<double>(std::hypot(q.x - p.x, q.y - p.y));
            }
            std::sort(dist, dist + 3);
            double sum = dist[0] + dist[1];
            if (sum < bestSum) {
                bestSum = sum;
                out[i] = t;
            }
        }
    }
}

void Triangulation2D::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    auto const& f = fieldsOf(*this);
    auto points = static_cast<std::int32_t>(f.points.size());
    stream.writeBuffer(&points, 4, 1);
    for (Point<float> const& p : f.points)
        stream.writeBuffer(&p, 4, 2);
    auto triangles = static_cast<std::int32_t>(f.triangles.size());
    stream.writeBuffer(&triangles, 4, 1);
    for (Triangle<int> const& t : f.triangles)
        stream.writeBuffer(t.v.data(), 4, 3);
    std::uint8_t flag = f.processPointsOutside ? 1 : 0;
    stream.writeBuffer(&flag, 1, 1);
}

bool Triangulation2D::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    auto& f = fieldsOf(*this);
    std::int32_t count = 0;
    if (stream.readBuffer(&count, 4, 1) != 1 || count < 0)
        return false;
    std::vector<float> coordinates;
    if (!Math::PayloadReading::readBlock(stream, coordinates, 2 * static_cast<std::uint64_t>(count)))
        return false;
    f.points.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < f.points.size(); ++i)
        f.points[i] = {coordinates[2 * i], coordinates[2 * i + 1]};
    if (stream.readBuffer(&count, 4, 1) != 1 || count < 0)
        return false;
    std::vector<std::int32_t> indices;
    if (!Math::PayloadReading::readBlock(stream, indices, 3 * static_cast<std::uint64_t>(count)))
        return false;
    f.triangles.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < f.triangles.size(); ++i)
        f.triangles[i] = {{indices[3 * i], indices[3 * i + 1], indices[3 * i + 2]}};
    // Must come before buildTree(), which indexes the points without checks.
    if (!BV_CHECK_MSG(!f.triangles.empty() && indicesFit(f), Diagnostics::Levels::REPORT,
                      "stored triangles are missing or name points that do not exist")) {
        f.triangles.clear();
        f.tree.clear();
        return false;
    }
    buildTree(f);
    std::uint8_t flag = 0;
    // A payload that ends before this byte still loads and keeps the flag the object already had.
    if (stream.readBuffer(&flag, 1, 1) == 1)
        f.processPointsOutside = flag != 0;
    return true;
}

template <>
struct ObjectFields<Triangulation2D::Builder> {
    Triangulation2D triangulation;  // under construction; its tree stays empty
};

namespace {
using TriangulationBuilderFields = Detail::VirtualObjectFields<Triangulation2D::Builder>;
TriangulationFields& underConstruction(Object const& builder) {
    return fieldsOf(Detail::ObjectDetails::fields<TriangulationBuilderFields>(builder).triangulation);
}
}  // namespace

Triangulation2D::Builder::Builder() {
    Detail::ObjectDetails::emplaceFields<TriangulationBuilderFields>(*this);
    Detail::ObjectDetails::setClass<Triangulation2D::Builder>(*this);
}

void Triangulation2D::Builder::addPoint(Point<float> point) { underConstruction(*this).points.push_back(point); }
// Indices are not checked until build(), so triangles may be added before their points.
void Triangulation2D::Builder::addTriangle(int i0, int i1, int i2) {
    underConstruction(*this).triangles.push_back({{i0, i1, i2}});
}
Triangle<int> Triangulation2D::Builder::getTriangle(int index) const {
    return underConstruction(*this).triangles[static_cast<std::size_t>(index)];
}
bool Triangulation2D::Builder::getProcessPointsOutside() const { return underConstruction(*this).processPointsOutside; }
void Triangulation2D::Builder::setProcessPointsOutside(bool process) {
    underConstruction(*this).processPointsOutside = process;
}

Object Triangulation2D::Builder::build() const {
    auto const& source = underConstruction(*this);
    if (!BV_CHECK_MSG(!source.triangles.empty() && indicesFit(source), Diagnostics::Levels::REPORT,
                      "a triangulation needs triangles over its points"))
        return Object(None{});
    // A new object with copied points and triangles, so the builder can go on changing without
    // touching what it has built.
    Triangulation2D built;
    auto& f = fieldsOf(built);
    f.points = source.points;
    f.triangles = source.triangles;
    f.processPointsOutside = source.processPointsOutside;
    buildTree(f);
    return built;
}

}  // namespace BV

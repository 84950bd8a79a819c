#pragma once
// A fixed set of 2D points and triangles over them that locates many query points at
// once through a binary space-partitioning tree, built once and never stored.

#include <array>
#include <deque>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Math/Rectangle.h"
#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV {

template <class T>
struct Triangle {
    std::array<T, 3> v{};
    T& operator[](int i) { return v[static_cast<std::size_t>(i)]; }
    T operator[](int i) const { return v[static_cast<std::size_t>(i)]; }
    friend bool operator==(Triangle const&, Triangle const&) = default;
};

namespace Detail {
struct TriangulationTreeNode {
    TriangulationTreeNode* children[2] = {nullptr, nullptr};
    int triangle = 0;  // the leaf's triangle, -1 in an inner node
    float nx = 0;
    float ny = 0;
    float d = 0;  // a point p is in child 1 when n·p > d
};
}  // namespace Detail

class Triangulation2D;

template <>
struct ObjectFields<Triangulation2D> {
    std::vector<Point<float>> points;
    std::vector<Triangle<int>> triangles;
    std::deque<Detail::TriangulationTreeNode> tree;  // node 0 is the root; addresses stay put
    bool processPointsOutside = false;
};

namespace Detail {
using TriangulationFields = VirtualObjectFields<Triangulation2D>;
}  // namespace Detail

class Triangulation2D : public Object {
    BV_OBJECT_HANDLE(Triangulation2D, Object)

public:
    class Builder;

    Triangulation2D();
    int pointCount() const;
    int triangleCount() const;
    // Indices must be valid.
    void getPoints(int const* indices, Point<float>* out, int count) const;
    Rectangle<float> bounds() const;
    // Without triangles nothing is written.
    void findTriangles(Point<float> const* points, Triangle<int>* out, int count) const;

    // int32 count and points, int32 count and triangles, one flag byte (optional on
    // reading). Indices outside the points and a triangulation without triangles are
    // refused.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;

    static void buildTree(Detail::TriangulationFields& fields);
};

class Triangulation2D::Builder : public BV::Builder {
    BV_OBJECT_HANDLE(Builder, BV::Builder)

public:
    Builder();
    void addPoint(Point<float> point);
    void addTriangle(int i0, int i1, int i2);
    Triangle<int> getTriangle(int index) const;
    bool getProcessPointsOutside() const;
    void setProcessPointsOutside(bool process);
    // A new triangulation with its tree; none (after a report) without triangles or
    // with an index outside the points.
    Object build() const override;
};

}  // namespace BV

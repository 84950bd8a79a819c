/*
 * Feeds all rings to GLU as the contours of one polygon and gathers what the callbacks report. GLU
 * calls static functions, so the object travels along as the polygon data given to
 * gluTessBeginPolygon and comes back as their last argument. Each triangulate() call clears the
 * earlier results, so one object can serve many polygons, one at a time.
 */
#pragma once
// The GLU tessellator as the ear clipper's oracle: the triangles of rings under the odd
// winding rule, as a flat list of points.

#include <array>
#include <deque>
#include <vector>

#include <GL/glu.h>

#include "Src/Common/Geometry/EarClipper.h"

namespace BV::Diorel::Testing {

class GluTessellator {
public:
    GluTessellator() : tess_(gluNewTess()) {
        gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, reinterpret_cast<void (*)()>(&vertex));
        gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, reinterpret_cast<void (*)()>(&combine));
        // With an edge-flag callback GLU hands out separate triangles only.
        gluTessCallback(tess_, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void (*)()>(&edgeFlag));
        gluTessProperty(tess_, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
        // A given normal spares GLU from working one out and fixes the plane: the rings lie at z =
        // 0 and are seen from +z.
        gluTessNormal(tess_, 0, 0, 1);
    }
    ~GluTessellator() { gluDeleteTess(tess_); }
    GluTessellator(const GluTessellator&) = delete;
    GluTessellator& operator=(const GluTessellator&) = delete;

    // Three points per triangle.
    std::vector<std::array<double, 2>> triangulate(const std::vector<Common::EarClipRing>& rings) {
        points_.clear();
        combined_.clear();
        // GLU keeps the pointers until gluTessEndPolygon, so the list is filled completely before
        // the first is handed out; growing it later would move the points.
        std::vector<std::array<GLdouble, 3>> coordinates;
        for (const auto& ring : rings)
            for (const auto& p : ring)
                coordinates.push_back({p[0], p[1], 0.0});
        gluTessBeginPolygon(tess_, this);
        std::size_t i = 0;
        for (const auto& ring : rings) {
            gluTessBeginContour(tess_);
            for (std::size_t k = 0; k < ring.size(); ++k, ++i)
                gluTessVertex(tess_, coordinates[i].data(), coordinates[i].data());
            gluTessEndContour(tess_);
        }
        gluTessEndPolygon(tess_);
        return points_;
    }

private:
    static void vertex(void* data, void* self) {
        const auto* v = static_cast<const GLdouble*>(data);
        static_cast<GluTessellator*>(self)->points_.push_back({v[0], v[1]});
    }
    static void combine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* self) {
        auto& list = static_cast<GluTessellator*>(self)->combined_;
        // Points made where edges cross must also stay in place until the polygon ends. A deque
        // does not move its elements on push_back, as a vector could.
        list.push_back({coords[0], coords[1], coords[2]});
        *out = list.back().data();
    }
    static void edgeFlag(GLboolean, void*) {}

    GLUtesselator* tess_;
    std::vector<std::array<double, 2>> points_;
    std::deque<std::array<GLdouble, 3>> combined_;
};

}  // namespace BV::Diorel::Testing

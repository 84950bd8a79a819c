#include "Src/BrevantTracking/Processing/ShapeFitter.h"

#include <cmath>

#include "Src/BrevantTracking/Processing/Shape2D.h"

namespace BV {

SimilarityTransform2D<float> fitSimilarity(std::span<Point<float> const> local, std::span<Point<float> const> targets,
                                           std::size_t count, bool skipNaN) {
    double n = 0, slx = 0, sly = 0, spx = 0, spy = 0, sll = 0, sdot = 0, scross = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Point<float> p = targets[i];
        if (skipNaN && std::isnan(p.x))
            continue;
        Point<float> l = local[i];
        n += 1;
        slx += l.x;
        sly += l.y;
        spx += p.x;
        spy += p.y;
        sll += double(l.x) * l.x + double(l.y) * l.y;
        sdot += double(l.x) * p.x + double(l.y) * p.y;
        scross += double(l.x) * p.y - double(l.y) * p.x;
    }
    double den = n * sll - (slx * slx + sly * sly);
    double a = (n * sdot - (slx * spx + sly * spy)) / den;
    double b = (n * scross - (slx * spy - sly * spx)) / den;
    double tx = (spx - (a * slx - b * sly)) / n;
    double ty = (spy - (b * slx + a * sly)) / n;
    return {static_cast<float>(a), static_cast<float>(b), static_cast<float>(tx), static_cast<float>(ty)};
}

bool ShapeFitter::fit(ShapeBase&, std::span<Point<float> const>, ImageDecorator const&) const { return false; }

Shape2DFitter::Shape2DFitter() { Detail::ObjectDetails::setClass<Shape2DFitter>(*this); }

bool Shape2DFitter::fit(ShapeBase& base, std::span<Point<float> const> targets, ImageDecorator const&) const {
    Shape2D shape = object_cast<Shape2D>(base);
    auto count = static_cast<std::size_t>(shape.isNone() ? 0 : shape.getLandmarkCount());
    if (shape.isNone() || targets.size() < count)
        return false;
    SimilarityTransform2D<float> s = fitSimilarity(shape.getLocalLandmarks(), targets, count);
    shape.transform2D() = s;
    // The landmarks are rewritten where they are (the shape fitted every frame keeps its list).
    std::span<Point<float>> local = shape.localLandmarks();
    if (local.size() == count) {
        for (std::size_t i = 0; i < count; ++i)
            local[i] = s.backProject(targets[i]);
    } else {
        std::vector<Point<float>> moved(targets.begin(), targets.begin() + static_cast<std::ptrdiff_t>(count));
        for (Point<float>& p : moved)
            p = s.backProject(p);
        shape.setLocalLandmarks(moved);
    }
    // The shape may have detached: the caller's handle takes the new block.
    static_cast<Object&>(base) = shape;
    return true;
}

}  // namespace BV

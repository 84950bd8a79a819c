#include "Src/BrevantTracking/Processing/ShapeUtils.h"

#include <algorithm>
#include <cmath>

#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Processing/ShapeFitter.h"

namespace BV::ShapeUtils {

Shape2D buildInitialShapeFromFaceRect(Rectangle<double> const& r) {
    // Least squares from the corners to the square's, then inverted, in double precision.
    double xs[4] = {r.x, r.x + r.width, r.x, r.x + r.width};
    double ys[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
    double us[4] = {-1, 1, -1, 1};
    double vs[4] = {-1, -1, 1, 1};
    double n = 4, slx = 0, sly = 0, spx = 0, spy = 0, sll = 0, sdot = 0, scross = 0;
    for (int i = 0; i < 4; ++i) {
        slx += xs[i];
        sly += ys[i];
        spx += us[i];
        spy += vs[i];
        sll += xs[i] * xs[i] + ys[i] * ys[i];
        sdot += xs[i] * us[i] + ys[i] * vs[i];
        scross += xs[i] * vs[i] - ys[i] * us[i];
    }
    double den = n * sll - (slx * slx + sly * sly);
    double a = (n * sdot - (slx * spx + sly * spy)) / den;
    double b = (n * scross - (slx * spy - sly * spx)) / den;
    double tx = (spx - (a * slx - b * sly)) / n;
    double ty = (spy - (b * slx + a * sly)) / n;
    double norm = a * a + b * b;
    Shape2D shape;
    shape.transform2D() = {static_cast<float>(a / norm), static_cast<float>(-b / norm),
                           static_cast<float>(-(a * tx + b * ty) / norm), static_cast<float>((b * tx - a * ty) / norm)};
    return shape;
}

namespace {
// Odd counts: the middle value; even: the mean of the two middle values.
float median(std::vector<float>& values) {
    std::size_t k = (values.size() - 1) / 2;
    if (values.size() % 2) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
        return values[k];
    }
    std::sort(values.begin(), values.end());
    return (values[k] + values[k + 1]) / 2;
}
}  // namespace

Shape2D calculateMeanUsingFitter(List<Shape2D> const& shapes) {
    if (shapes.empty())
        return Shape2D(None{});
    Shape2D first = shapes.at(0);
    if (shapes.size() == 1)
        return first;
    int landmarks = first.getLandmarkCount();
    std::vector<Point<float>> medians(static_cast<std::size_t>(landmarks));
    std::vector<float> xs, ys;
    for (int i = 0; i < landmarks; ++i) {
        xs.clear();
        ys.clear();
        for (int s = 0; s < shapes.size(); ++s) {
            Shape2D shape = shapes.at(s);
            if (shape.isNone() || shape.getLandmarkCount() <= i)
                continue;
            Point<float> p = shape.getLandmark2D(i);
            xs.push_back(p.x);
            ys.push_back(p.y);
        }
        medians[static_cast<std::size_t>(i)] = {median(xs), median(ys)};
    }
    Shape2D mean = first;
    fitAndSetProjections(mean, medians);
    return mean;
}

bool fitAndSetProjections(ShapeBase& shape, std::span<Point<float> const> points) {
    // The plain fitter reads no picture: a sampler over none stands in.
    return Shape2DFitter().fit(shape, points, NnInterpolation());
}

float dispersion(List<Shape2D> const& shapes) {
    if (shapes.size() < 2)
        return 0;
    int n = shapes.size();
    auto landmarks = static_cast<std::size_t>(shapes.at(0).getLandmarkCount());
    std::vector<float> sx(landmarks), sy(landmarks), qx(landmarks), qy(landmarks);
    double logScale = 0;
    for (int s = 0; s < n; ++s) {
        Shape2D shape = shapes.at(s);
        for (std::size_t i = 0; i < landmarks && i < static_cast<std::size_t>(shape.getLandmarkCount()); ++i) {
            Point<float> p = shape.getLandmark2D(static_cast<int>(i));
            sx[i] += p.x;
            sy[i] += p.y;
            qx[i] += p.x * p.x;
            qy[i] += p.y * p.y;
        }
        logScale += std::log(double(shape.getTransform2D().scale()));
    }
    float vx = 0, vy = 0;
    for (std::size_t i = 0; i < landmarks; ++i) {
        vx += std::max(0.0f, static_cast<float>(n) * qx[i] - sx[i] * sx[i]);
        vy += std::max(0.0f, static_cast<float>(n) * qy[i] - sy[i] * sy[i]);
    }
    float count = static_cast<float>(landmarks);
    float d = std::sqrt(vx / count + vy / count);
    return static_cast<float>(std::exp(-logScale / n) * d / n);
}

void refit2D(Shape2D const& shape, std::span<Point<float>> points, SimilarityTransform2D<float>& transform) {
    std::size_t count = std::min(points.size(), static_cast<std::size_t>(shape.getLandmarkCount()));
    SimilarityTransform2D<float> s = fitSimilarity(shape.getLocalLandmarks(), points, count);
    transform = transform.compose(s);
    for (Point<float>& p : points)
        p = s.backProject(p);
}

float estimateRollAngle(Shape2D const& shape, Point<float> const* points, std::vector<int> const& indices, float roll,
                        float angle) {
    if (indices.empty())
        return roll;
    std::vector<Point<float>> local, targets;
    for (int index : indices) {
        if (index < 0 || index >= shape.getLandmarkCount())
            return roll;
        local.push_back(shape.getLocalLandmarks()[static_cast<std::size_t>(index)]);
        targets.push_back(points[index]);
    }
    SimilarityTransform2D<float> s = fitSimilarity(local, targets, local.size(), false);
    constexpr float PI = 3.1415927f;
    constexpr float TWO_PI = 6.2831855f;
    float d = std::atan2(s.b, s.a) - roll;
    float g = d / PI;
    if (g < -1)
        d += std::ceil(-0.5f * g) * TWO_PI;
    else if (g >= 1)
        d -= std::ceil(0.5f * g) * TWO_PI;
    if (d < -PI)
        d += TWO_PI;
    else if (d > PI)
        d -= TWO_PI;
    float c = std::max(0.0f, std::cos(angle));
    return roll + c * c * d;
}

bool reflect2D(Shape2D& shape, float axisX, std::span<int const> mirror) {
    auto landmarks = static_cast<std::size_t>(shape.getLandmarkCount());
    if (mirror.size() < landmarks)
        return false;
    for (std::size_t i = 0; i < landmarks; ++i)
        if (mirror[i] < 0 || static_cast<std::size_t>(mirror[i]) >= landmarks)
            return false;
    SimilarityTransform2D<float>& t = shape.transform2D();
    t.tx = 2 * axisX - t.tx;
    t.b = -t.b;
    std::span<Point<float>> local = shape.localLandmarks();
    for (std::size_t i = 0; i < landmarks; ++i) {
        auto j = static_cast<std::size_t>(mirror[i]);
        if (i < j)
            std::swap(local[i], local[j]);
        local[i].x = -local[i].x;
    }
    return true;
}

RawShape3D computeMesh(Shape3D const& shape) {
    RawShape3D mesh;
    // Kept between calls: a tracked face's mesh is evaluated every frame.
    thread_local std::vector<glm::vec3> local;
    local.resize(static_cast<std::size_t>(shape.getLandmarkCount()));
    shape.computeLocalLandmarks3D(local);
    mesh.setLocalLandmarks3D(local);
    mesh.topology() = shape.getModel().getTopology();
    mesh.transform3D() = shape.getTransform3D();
    mesh.camera() = shape.getCamera();
    return mesh;
}

std::vector<std::pair<int, int>> findDuplicatedVertices(std::span<glm::vec3 const> vertices,
                                                        std::span<Point<float> const> uvs) {
    constexpr float EPSILON = 0.001f;
    auto close = [](float a, float b) { return std::fabs(a - b) < EPSILON; };
    bool withUvs = !uvs.empty();
    std::vector<std::pair<int, int>> pairs;
    if (withUvs && uvs.size() < vertices.size())
        return pairs;
    for (std::size_t i = 1; i < vertices.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            glm::vec3 const& a = vertices[i];
            glm::vec3 const& b = vertices[j];
            if (!close(a.x, b.x) || !close(a.y, b.y) || !close(a.z, b.z))
                continue;
            if (withUvs && (!close(uvs[i].x, uvs[j].x) || !close(uvs[i].y, uvs[j].y)))
                continue;
            pairs.emplace_back(static_cast<int>(j), static_cast<int>(i));
            break;
        }
    return pairs;
}

}  // namespace BV::ShapeUtils

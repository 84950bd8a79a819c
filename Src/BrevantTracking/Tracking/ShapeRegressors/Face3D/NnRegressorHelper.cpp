#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressorHelper.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include <opencv2/core.hpp>

namespace BV::NnRegressorHelper {

namespace {

struct LocalFrame {
    float a, b;  // a / s², b / s²
    float tx, ty;
};

LocalFrame localFrameOf(Shape2D const& shape) {
    SimilarityTransform2D<float> const& t = shape.getTransform2D();
    float s2 = t.a * t.a + t.b * t.b;
    return {t.a / s2, t.b / s2, t.tx, t.ty};
}

Point<float> localPrincipalPoint(ImageDecorator const& image, Shape2D const& shape) {
    LocalFrame f = localFrameOf(shape);
    Tracking::Camera const& camera = image.getCamera();
    return {(-f.a * f.tx - f.b * f.ty) + (f.b * camera.cy + f.a * camera.cx),
            (f.b * f.tx - f.a * f.ty) + (f.a * camera.cy - f.b * camera.cx)};
}

CG::AnyTensor pointTensor(std::vector<int> dimensions, Point<float> const* points, std::size_t count) {
    CG::AnyTensor tensor(std::move(dimensions), CG::TypeCodes::COMPLEX);
    tensor.allocateStorage();
    if (count > 0)
        std::memcpy(tensor.data(), points, count * sizeof(Point<float>));
    return tensor;
}

CG::AnyTensor floats(std::vector<int> dimensions, std::vector<float> const& values) {
    return CG::AnyTensor(std::move(dimensions), values.data());
}

CG::AnyTensor imageTensor(ImageDecorator const& image, Shape2D const&) {
    Polymorphic<ImageDecorator> source(image);
    cv::Mat picture = source->evaluateImage();
    if (picture.depth() != CV_8U)
        throw std::invalid_argument("The \"image\" input needs an 8-bit picture.");
    int rows = picture.rows, cols = picture.cols, channels = picture.channels();
    CG::AnyTensor tensor({rows, cols, channels}, CG::TypeCodes::UINT8);
    tensor.allocateStorage();
    // Rows one by one: the matrix may be a view with gaps between its rows.
    std::size_t rowBytes = static_cast<std::size_t>(cols) * static_cast<std::size_t>(channels);
    auto* out = tensor.dataAs<std::uint8_t>();
    for (int r = 0; r < rows; ++r)
        std::memcpy(out + static_cast<std::size_t>(r) * rowBytes, picture.ptr<std::uint8_t>(r), rowBytes);
    return tensor;
}

}  // namespace

CG::AnyTensor getLocalLandmarks(Shape2D const& shape, bool legacyLayout) {
    int n = shape.getLandmarkCount();
    if (legacyLayout) {
        std::span<Point<float> const> local = shape.getLocalLandmarks();
        return pointTensor({n}, local.data(), local.size());
    }
    std::vector<float> coordinates = shape.getLocalCoordinates();
    coordinates.resize(2 * static_cast<std::size_t>(n));
    return floats({n, 2}, coordinates);
}

std::vector<CG::AnyTensor> getLocalCamera(ImageDecorator const& image, Shape2D const& shape, bool legacyLayout) {
    LocalFrame f = localFrameOf(shape);
    float focal = image.getCamera().fx * std::hypot(f.a, -f.b);
    Point<float> p = localPrincipalPoint(image, shape);
    std::vector<CG::AnyTensor> out;
    out.reserve(2);
    out.push_back(floats({}, {focal}));
    out.push_back(legacyLayout ? pointTensor({}, &p, 1) : floats({2}, {p.x, p.y}));
    return out;
}

InputGetter getInputGetter(String const& name) {
    std::string_view text = name.isNone() ? std::string_view() : name.view();
    if (text == "image")
        return &imageTensor;
    if (text == "focal_length")
        return [](ImageDecorator const& image, Shape2D const& shape) {
            SimilarityTransform2D<float> const& t = shape.getTransform2D();
            return floats({}, {image.getCamera().fx / std::hypot(t.a, t.b)});
        };
    if (text == "principal_point")
        return [](ImageDecorator const& image, Shape2D const& shape) {
            Point<float> p = localPrincipalPoint(image, shape);
            return floats({2}, {p.x, p.y});
        };
    if (text == "landmarks")
        return [](ImageDecorator const&, Shape2D const& shape) { return getLocalLandmarks(shape, false); };
    if (text == "projection_scale_rotate")
        return [](ImageDecorator const&, Shape2D const& shape) {
            return floats({2}, {shape.getTransform2D().a, shape.getTransform2D().b});
        };
    if (text == "projection_translate")
        return [](ImageDecorator const&, Shape2D const& shape) {
            return floats({2}, {shape.getTransform2D().tx, shape.getTransform2D().ty});
        };
    return nullptr;
}

}  // namespace BV::NnRegressorHelper

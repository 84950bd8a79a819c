/*
 * Turns a tracked shape, the camera and the picture into tensors for a graph. Camera values pass
 * through the inverse of the shape's similarity transform, while landmarks are read already local.
 * Callers either ask for landmarks and camera directly, in one of two layouts, or look up a
 * builder by input name and run it on each image and shape. Nothing is kept between calls.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressorHelper.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>
#include <stdexcept>

#include <opencv2/core.hpp>

namespace BV::NnRegressorHelper {

namespace {

// The linear part of the inverse transform: with s² = a² + b², the inverse of [a −b; b a] is [a b;
// −b a] / s². The translation is kept as it stands, still in image units, so users subtract it
// before rotating. a and b must not both be zero.
struct LocalFrame {
    float a, b;  // a / s², b / s²
    float tx, ty;
};

LocalFrame localFrameOf(Shape2D const& shape) {
    SimilarityTransform2D<float> const& t = shape.getTransform2D();
    float s2 = t.a * t.a + t.b * t.b;
    return {t.a / s2, t.b / s2, t.tx, t.ty};
}

// Computes inverse · (c − t), multiplied out. With a = 0, b = 2, t = (10, 20) and c = (14, 26),
// the frame holds (0, 0.5) and the result is (3, −2); the forward transform takes that back to
// (14, 26).
Point<float> localPrincipalPoint(ImageDecorator const& image, Shape2D const& shape) {
    LocalFrame f = localFrameOf(shape);
    Tracking::Camera const& camera = image.getCamera();
    return {(-f.a * f.tx - f.b * f.ty) + (f.b * camera.cy + f.a * camera.cx),
            (f.b * f.tx - f.a * f.ty) + (f.a * camera.cy - f.b * camera.cx)};
}

CG::AnyTensor floats(CG::Dimensions dimensions, std::vector<float> const& values) {
    return CG::AnyTensor(std::move(dimensions), values.data());
}

// A new tensor of this type and these dimensions, with storage of its own.
CG::AnyTensor allocated(std::initializer_list<int> dimensions, std::uint32_t typeCode) {
    CG::AnyTensor tensor(CG::Dimensions(dimensions), typeCode);
    tensor.allocateStorage();
    return tensor;
}

CG::AnyTensor imageTensor(ImageDecorator const& image, Shape2D const&) {
    Polymorphic<ImageDecorator> source(image);
    cv::Mat picture = source->evaluateImage();
    // Checked before copying because the row size below counts one byte per channel; a deeper
    // picture would be cut short.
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

// The tensor's size follows the landmark count, not the stored list: surplus points are dropped,
// missing ones padded.
CG::AnyTensor getLocalLandmarks(Shape2D const& shape, bool legacyLayout) {
    int n = shape.getLandmarkCount();
    std::span<Point<float> const> local = shape.getLocalLandmarks();
    // A shape listing fewer landmarks than it counts reads zeros after them.
    std::size_t held = std::min(local.size(), static_cast<std::size_t>(std::max(n, 0)));
    if (legacyLayout) {
        CG::AnyTensor tensor = allocated({n}, CG::TypeCodes::COMPLEX);
        auto* out = static_cast<Point<float>*>(tensor.data());
        std::copy_n(local.data(), held, out);
        std::fill(out + held, out + std::max(n, 0), Point<float>{0, 0});
        return tensor;
    }
    // x, y of each landmark.
    CG::AnyTensor tensor = allocated({n, 2}, CG::TypeCodes::FLOAT);
    auto* out = static_cast<float*>(tensor.data());
    for (std::size_t i = 0; i < held; ++i) {
        out[2 * i] = local[i].x;
        out[2 * i + 1] = local[i].y;
    }
    // With n = 5 and 3 points held, floats 0 to 5 are copied and 6 to 9 become zero.
    std::fill(out + 2 * held, out + 2 * static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    return tensor;
}

TensorList getLocalCamera(ImageDecorator const& image, Shape2D const& shape, bool legacyLayout) {
    TensorList out(2);
    LocalFrame f = localFrameOf(shape);
    // The hypotenuse of a/s² and b/s² is 1/s, so this is fx / s: a = 3, b = 4 and fx = 1000 give
    // 1000 · 0.2 = 200. Only fx is used, not fy.
    out[0] = allocated({}, CG::TypeCodes::FLOAT);
    *static_cast<float*>(out[0].data()) = image.getCamera().fx * std::hypot(f.a, -f.b);
    Point<float> p = localPrincipalPoint(image, shape);
    if (legacyLayout) {
        out[1] = allocated({}, CG::TypeCodes::COMPLEX);
        *static_cast<Point<float>*>(out[1].data()) = p;
        return out;
    }
    out[1] = allocated({2}, CG::TypeCodes::FLOAT);
    auto* principal = static_cast<float*>(out[1].data());
    principal[0] = p.x;
    principal[1] = p.y;
    return out;
}

// A none name becomes an empty view and ends at the null return like an unknown one, so test the
// result before calling it.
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
    // This input and the next pass the transform itself, so they do change with the face's place,
    // size and roll in the picture.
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

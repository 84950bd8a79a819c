/*
 * Checks the functions that turn a picture and a 2D shape into network input tensors, both called
 * directly and looked up by input name. Camera and landmark values are expected in the face's
 * local frame, in a plain float layout and in a legacy point layout that holds the same numbers. A
 * small image decorator passes a matrix through untouched, so the image getter can be given row
 * gaps and an unsupported depth.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <opencv2/core.hpp>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Face3D/tests/Face3DFixtures.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressorHelper.h"

namespace {

using namespace BV;
namespace Helper = BV::NnRegressorHelper;

// Reads the first element as a float without looking at type or size, so it suits one-element
// float tensors.
float scalar(CG::AnyTensor const& t) { return *t.dataAs<float>(); }

// Declared ahead because the field specialization below names it and must itself stand outside the
// unnamed namespace, before MatrixFields uses it.
class MatrixDecorator;

}  // namespace

template <>
struct BV::ObjectFields<MatrixDecorator> {
    // Copying a cv::Mat shares its pixels and keeps its row step, so a view stored here is still a
    // view.
    cv::Mat image;
};

namespace {

using MatrixFields = Detail::VirtualObjectFields<MatrixDecorator>;

// Hands out a matrix as it is, views included.
class MatrixDecorator : public ImageDecorator {
    BV_OBJECT_HANDLE(MatrixDecorator, ImageDecorator)

public:
    // The fields are created first, since every getter below reads the matrix out of them.
    explicit MatrixDecorator(cv::Mat const& image) {
        Detail::ObjectDetails::emplaceFields<MatrixFields>(*this).image = image;
        Detail::ObjectDetails::setClass<MatrixDecorator>(*this);
    }
    int height() const override { return matrix().rows; }
    int width() const override { return matrix().cols; }
    int channels() const override { return matrix().channels(); }
    void const* getImageId() const override { return matrix().data; }
    // The image getter reads the whole matrix only.
    void evaluate(std::span<Point<float>>, AffineTransform2D<float> const&, std::span<short>) const override {}
    cv::Mat evaluateImage() const override { return matrix(); }

private:
    cv::Mat const& matrix() const { return Detail::ObjectDetails::fields<MatrixFields>(*this).image; }
};

TEST(NnRegressorHelper, LocalCameraInTheFaceFrame) {
    struct Case {
        SimilarityTransform2D<float> transform;
        float f, cx, cy;
        float focal;
        Point<float> principal;
    };
    // First case: scale 2 halves the focal length, 500 / 2 = 250, and the principal point becomes
    // ((120 - 100) / 2, (70 - 50) / 2) = (10, 10). Second case: a quarter turn with scale 1 maps
    // local (x, y) to (-y, x), so image (3, 4) comes from local (4, -3) and the focal length stays
    // 300.
    Case const cases[] = {
        {{2, 0, 100, 50}, 500, 120, 70, 250, {10, 10}},
        {{0, 1, 0, 0}, 300, 3, 4, 300, {4, -3}},
    };
    for (Case const& c : cases) {
        NnInterpolation image = Testing::pictureWithCamera(c.f, c.cx, c.cy);
        Shape2D shape = Testing::networkShape(c.transform);
        for (bool legacy : {false, true}) {
            Helper::TensorList camera = Helper::getLocalCamera(image, shape, legacy);
            ASSERT_EQ(camera.size(), 2u);
            EXPECT_EQ(camera[0].typeCode(), CG::TypeCodes::FLOAT);
            EXPECT_TRUE(camera[0].dimensions().empty());
            EXPECT_NEAR(scalar(camera[0]), c.focal, 1e-3f);
            EXPECT_EQ(camera[1].typeCode(), legacy ? CG::TypeCodes::COMPLEX : CG::TypeCodes::FLOAT);
            EXPECT_EQ(camera[1].dimensions(), legacy ? CG::Dimensions{} : CG::Dimensions{2});
            // A complex element is two consecutive floats, so one pointer reads x and y in either
            // layout.
            auto const* p = camera[1].dataAs<float>();
            EXPECT_NEAR(p[0], c.principal.x, 1e-4f) << legacy;
            EXPECT_NEAR(p[1], c.principal.y, 1e-4f) << legacy;
        }
        // The named getters give the same numbers in the plain layout.
        EXPECT_NEAR(scalar(Helper::getInputGetter(String("focal_length"))(image, shape)), c.focal, 1e-3f);
        CG::AnyTensor principal = Helper::getInputGetter(String("principal_point"))(image, shape);
        EXPECT_NEAR(principal.dataAs<float>()[0], c.principal.x, 1e-4f);
        EXPECT_NEAR(principal.dataAs<float>()[1], c.principal.y, 1e-4f);
        CG::AnyTensor rotate = Helper::getInputGetter(String("projection_scale_rotate"))(image, shape);
        CG::AnyTensor translate = Helper::getInputGetter(String("projection_translate"))(image, shape);
        // Compared exactly, because these are the transform's own numbers. The second case has the
        // nonzero b, the first the nonzero tx.
        EXPECT_EQ(rotate.dataAs<float>()[1], c.transform.b);
        EXPECT_EQ(translate.dataAs<float>()[0], c.transform.tx);
    }
}

TEST(NnRegressorHelper, LandmarkLayouts) {
    // The fit puts the landmarks at (7, 20), (13, 20) and (10, 23) in the image; none of that may
    // show in the local coordinates expected below.
    Shape2D shape = Testing::networkShape({3, 0, 10, 20});
    CG::AnyTensor flat = Helper::getLocalLandmarks(shape, false);
    EXPECT_EQ(flat.dimensions(), (CG::Dimensions{3, 2}));
    EXPECT_EQ(flat.typeCode(), CG::TypeCodes::FLOAT);
    CG::AnyTensor points = Helper::getLocalLandmarks(shape, true);
    EXPECT_EQ(points.dimensions(), CG::Dimensions{3});
    EXPECT_EQ(points.typeCode(), CG::TypeCodes::COMPLEX);
    float const expected[6] = {-1, 0, 1, 0, 0, 1};
    // A byte comparison also fixes the order x, y per landmark and tells 0 from -0.
    EXPECT_EQ(std::memcmp(flat.data(), expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(points.data(), expected, sizeof expected), 0);
    // The empty picture shows that this getter works from the shape alone.
    CG::AnyTensor named = Helper::getInputGetter(String("landmarks"))(NnInterpolation(), shape);
    EXPECT_EQ(std::memcmp(named.data(), expected, sizeof expected), 0);

    // Without landmarks the rank is kept and the count becomes 0.
    Shape2D empty;
    EXPECT_EQ(Helper::getLocalLandmarks(empty, false).dimensions(), (CG::Dimensions{0, 2}));
    EXPECT_EQ(Helper::getLocalLandmarks(empty, true).dimensions(), CG::Dimensions{0});
    // Names match exactly: a capital letter, an empty name or a trailing space yields an empty
    // getter.
    for (char const* name : {"Landmarks", "", "image "})
        EXPECT_FALSE(Helper::getInputGetter(String(name))) << name;
}

TEST(NnRegressorHelper, ImageInputCopiesRowsAndRefusesOtherDepths) {
    // A view into a wider picture: its rows are not contiguous.
    cv::Mat wide(4, 5, CV_8UC3);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            wide.at<cv::Vec3b>(r, c) = cv::Vec3b(std::uint8_t(r), std::uint8_t(c), std::uint8_t(r * 10 + c));
    // Columns 1 to 3 of all four rows: 9 bytes are used per row while the step stays at 15.
    cv::Mat view = wide(cv::Rect(1, 0, 3, 4));
    // Guards the premise, since a contiguous view would let a plain block copy pass.
    ASSERT_FALSE(view.isContinuous());
    MatrixDecorator image(view);
    CG::AnyTensor tensor = Helper::getInputGetter(String("image"))(image, Shape2D());
    EXPECT_EQ(tensor.dimensions(), (CG::Dimensions{4, 3, 3}));
    EXPECT_EQ(tensor.sizeInBytes(), 36);
    EXPECT_EQ(tensor.typeCode(), CG::TypeCodes::UINT8);
    auto const* bytes = tensor.dataAs<std::uint8_t>();
    // The third channel holds 10 * row + column of the wide picture, and the view starts at column
    // 1. Pixel (2, 1) is byte 23 and must be 22; a copy that ignored the row step would find 13
    // there.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(bytes[(r * 3 + c) * 3 + 2], r * 10 + c + 1) << r << ',' << c;

    cv::Mat deep(4, 3, CV_16UC1, cv::Scalar(7));
    MatrixDecorator wrong(deep);
    EXPECT_THROW(Helper::getInputGetter(String("image"))(wrong, Shape2D()), std::invalid_argument);
}

}  // namespace

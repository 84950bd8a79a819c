/*
 * Tests the image samplers, the decorators stacked on them, and how a frame stores both. Synthetic
 * images have pixel values that follow from row, column and channel, so expected samples can be
 * computed directly or by a slow loop. Requests go through evaluate, which takes points, a
 * transform and an output buffer, or through evaluateImage, which renders a decorator at its own
 * size. Other tests compare two routes to the same samples: many points against one, a chain
 * against a composed transform, a grid against its points. The rest cover refused settings,
 * missing inner decorators and the sharing of pixels.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Data/Type.h"
#include "Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Processing/Frame.h"
#include "Src/BrevantTracking/Utilities/XorshiftRng.h"

namespace {

using namespace BV;

// value(r, c, k) = (7r + 3c + 50k) mod 256, in a buffer with padded rows.
cv::Mat gradient(int rows, int cols, int channels, int padding = 5) {
    // The image is a view of a wider buffer, so its row step is larger than its row of pixels.
    // Code that steps by cols * channels instead of the real step reads the padding and gets wrong
    // values. The view shares ownership of the buffer, which therefore outlives this function.
    cv::Mat storage(rows, cols * channels + padding, CV_8U, cv::Scalar(0));
    cv::Mat image = storage(cv::Rect(0, 0, cols * channels, rows)).reshape(channels);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int k = 0; k < channels; ++k)
                image.ptr<unsigned char>(r)[c * channels + k] =
                    static_cast<unsigned char>((7 * r + 3 * c + 50 * k) % 256);
    return image;
}

// Works on one channel of interleaved pixels and truncates the mean, as an integer division does.
// The arguments are height before width, the reverse of the sampler's constructor.
int windowMean(cv::Mat const& image, int channel, int row0, int col0, int kH, int kW) {
    int sum = 0;
    for (int i = 0; i < kH; ++i)
        for (int j = 0; j < kW; ++j)
            sum += image.ptr<unsigned char>(row0 + i)[(col0 + j) * image.channels() + channel];
    return sum / (kW * kH);
}

short sampleAt(ImageDecorator const& d, Point<float> p) {
    std::vector<Point<float>> points{p};
    // A mean of bytes lies between 0 and 255, so a returned -1 means that evaluate wrote nothing.
    std::vector<short> values(static_cast<std::size_t>(d.channels()), -1);
    d.evaluate(std::span<Point<float>>(points), AffineTransform2D<float>{}, values);
    return values[0];
}

TEST(BoxBlurInterpolation, WindowsAgainstDirectLoop) {
    cv::Mat one = gradient(480, 640, 1);
    cv::Mat four = gradient(480, 640, 4);
    struct Case {
        char const* what;
        cv::Mat const* image;
        int channel;
        short kW, kH;
        Point<float> at;
        int row0, col0, rows, cols;  // expected window
    };
    // A window starts at the rounded coordinate minus (size - 1) / 2 in integer division: 10.4
    // rounds to 10 and a width of 3 starts at 9, 10.6 starts at 10, and width 16 at 30 starts at
    // 30 - 7 = 23. Near a border the start is held back while the size is kept, so row 479 reads
    // rows 476 to 478. Widths 1 and 2 with height 3 are read as width 3, and the 5x5 window off
    // the left edge falls back to one pixel.
    Case const cases[] = {
        {"3x3 at 10.4", &one, 0, 3, 3, {10.4f, 20}, 19, 9, 3, 3},
        {"3x3 at 10.6", &one, 0, 3, 3, {10.6f, 20}, 19, 10, 3, 3},
        {"3x3 at -0.7 clamps", &one, 0, 3, 3, {-0.7f, 20}, 19, 0, 3, 3},
        {"3x3 last row", &one, 0, 3, 3, {10, 479}, 476, 9, 3, 3},
        {"3x3 far outside", &one, 0, 3, 3, {-1000, 5000}, 476, 0, 3, 3},
        {"4 channels last column", &four, 2, 3, 3, {639, 20}, 19, 628, 3, 3},
        {"1x3 is 3 wide", &one, 0, 1, 3, {10, 20}, 19, 9, 3, 3},
        {"2x3 is 3 wide", &one, 0, 2, 3, {10, 20}, 19, 9, 3, 3},
        {"3x1", &one, 0, 3, 1, {10, 20}, 20, 9, 1, 3},
        {"5x5 inside", &one, 0, 5, 5, {10, 20}, 18, 8, 5, 5},
        {"5x5 at -0.7 single pixel", &one, 0, 5, 5, {-0.7f, 20}, 18, 0, 1, 1},
        {"11x3 inside, one run of eight and three alone", &one, 0, 11, 3, {30, 20}, 19, 25, 3, 11},
        {"16x2 inside, two runs of eight", &one, 0, 16, 2, {30, 20}, 20, 23, 2, 16},
    };
    for (Case const& c : cases) {
        BoxBlurInterpolation blur = BoxBlurInterpolation(ImageCRef(*c.image), c.channel, c.kW, c.kH);
        ASSERT_FALSE(blur.isNone()) << c.what;
        // For the first case the window covers rows 19 to 21 and columns 9 to 11. No value wraps
        // there, so the mean is that of the centre pixel, 7 * 20 + 3 * 10 = 170.
        EXPECT_EQ(sampleAt(blur, c.at), windowMean(*c.image, c.channel, c.row0, c.col0, c.rows, c.cols)) << c.what;
    }
    // In a constant image the mean does not depend on where the window lands, so a point far
    // outside must also give exactly 200; a read beyond the pixels would likely show.
    cv::Mat flat(480, 640, CV_8U, cv::Scalar(200));
    BoxBlurInterpolation blur = BoxBlurInterpolation(ImageCRef(flat), 0, 3, 3);
    for (Point<float> p : {Point<float>{5, 5}, Point<float>{-300, 9000}})
        EXPECT_EQ(sampleAt(blur, p), 200);
}

// Four points a step through the vector origins against the same points one request each.
TEST(BoxBlurInterpolation, VectorPathEqualsScalarPath) {
    cv::Mat image = gradient(72, 128, 3);
    XorshiftRng rng;
    std::vector<Point<float>> points;
    // 1003 is 4 * 250 + 3, so three points are left over after the groups of four. The coordinates
    // reach past the image on its sides, which brings the clamping into the comparison.
    for (int i = 0; i < 1003; ++i)
        points.push_back(
            {static_cast<float>(rng() % 2000) / 10.0f - 40, static_cast<float>(rng() % 1200) / 10.0f - 20});
    AffineTransform2D<float> t{1.5f, -2.25f, 0.9f, 0.1f, -0.2f, 1.1f};
    for (short kH : {short(1), short(3)}) {
        BoxBlurInterpolation blur = BoxBlurInterpolation(ImageCRef(image), 1, 3, kH);
        std::vector<short> fast(points.size()), slow(points.size());
        // evaluate takes a mutable span and may overwrite the points, so both routes work on
        // copies and start from the same coordinates.
        std::vector<Point<float>> copy = points;
        blur.evaluate(std::span<Point<float>>(copy), t, fast);
        for (std::size_t i = 0; i < points.size(); ++i) {
            Point<float> one = points[i];
            // A request for a single point cannot fill a step of four, which forces the scalar
            // path.
            blur.evaluate(std::span<Point<float>>(&one, 1), t, std::span<short>(&slow[i], 1));
        }
        EXPECT_EQ(fast, slow);
    }
}

TEST(BoxBlurInterpolation, RefusedSettings) {
    cv::Mat one = gradient(10, 10, 1);
    // Constructors report bad settings by throwing std::invalid_argument, while the factory
    // further down answers a zero width with a None object.
    EXPECT_THROW(BoxBlurInterpolation(ImageCRef(one), 0, 12, 11), std::invalid_argument);
    EXPECT_THROW(BoxBlurInterpolation(ImageCRef(one), 0, 0, 5), std::invalid_argument);
    // Googletest allows one stderr capture at a time, so each one is read out before the next
    // begins.
    testing::internal::CaptureStderr();
    EXPECT_THROW(BoxBlurInterpolation(ImageCRef(one), 1, 3, 3), std::invalid_argument);
    // Finding the file line at exactly the banner's length, 20 characters, proves that the report
    // starts with the banner and that nothing stands between the two.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find(
                  "File: Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation, Line "),
              std::string("\nAssertion failed!\n\n").size());
    BoxBlurInterpolationFactory factory;
    factory.setKernelWidth(0);
    EXPECT_TRUE(factory.create(ImageCRef(one)).isNone());

    // Two channels pass the constructor, and the refusal comes at evaluation: a report on stderr,
    // no exception, and the output left as it was.
    cv::Mat two = gradient(10, 10, 2);
    BoxBlurInterpolation blur = BoxBlurInterpolation(ImageCRef(two), 0, 3, 3);
    ASSERT_FALSE(blur.isNone());
    testing::internal::CaptureStderr();
    EXPECT_EQ(sampleAt(blur, {2, 2}), -1);  // "Not implemented": output untouched
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Expression: false\nMessage: Not implemented"), std::string::npos) << report;
    // A check without a message prints none.
    testing::internal::CaptureStderr();
    // Channel indices count from zero, so 2 is the first one refused for a two-channel image.
    EXPECT_THROW(NnInterpolation(ImageCRef(two), 2), std::invalid_argument);
    report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("File: Src/BrevantTracking/Imaging/Interpolations/NnInterpolation, Line "), std::string::npos)
        << report;
    EXPECT_TRUE(report.ends_with("\nExpression: channelIndex < image.channels()\n")) << report;
}

TEST(NnInterpolation, ChannelsAndWholeImage) {
    cv::Mat four = gradient(8, 9, 4);
    // Index -1 selects all channels, and evaluate then writes four values per point, which the
    // output buffer must have room for.
    NnInterpolation all = NnInterpolation(ImageCRef(four), -1);
    EXPECT_EQ(all.channels(), 4);
    std::vector<Point<float>> p{{2.4f, 3.6f}};
    std::vector<short> values(4);
    all.evaluate(std::span<Point<float>>(p), {}, values);
    // The point is x then y and rounds to column 2, row 4. Channel 0 there is 7 * 4 + 3 * 2 = 34,
    // and channel 2 is 134.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(values[static_cast<std::size_t>(k)], four.ptr<unsigned char>(4)[2 * 4 + k]);
    NnInterpolation third = NnInterpolation(ImageCRef(four), 2);
    EXPECT_EQ(third.channels(), 1);
    cv::Mat extracted = third.evaluateImage();
    EXPECT_EQ(extracted.channels(), 1);
    EXPECT_EQ(extracted.at<unsigned char>(4, 2), four.ptr<unsigned char>(4)[2 * 4 + 2]);

    cv::Mat one = gradient(8, 9, 1);
    NnInterpolationFactory factory;
    // The owning form attaches the image to the sampler it returns, as the ImageProperty check
    // below confirms.
    Object made = factory.createOwning(one);
    ASSERT_TRUE(isInstance<NnInterpolation>(made));
    Polymorphic<ImageDecorator> decorator(made);
    EXPECT_EQ(decorator->channels(), 1);
    EXPECT_TRUE(made.hasAttached(ImageDecoratorFactory::ImageProperty));
    EXPECT_THROW(NnInterpolation(ImageCRef(one), 1), std::invalid_argument);
    EXPECT_TRUE(static_cast<cv::Mat>(ImageCRef(cv::Mat())).empty());
    // A picture without pixels keeps its shape: a sampler of its third channel is made.
    const cv::Mat noPixels(5, 0, CV_8UC3);
    const ImageCRef shaped(noPixels);
    EXPECT_EQ(shaped.data, nullptr);
    EXPECT_EQ(shaped.rows, 5);
    EXPECT_EQ(shaped.channels(), 3);
    EXPECT_EQ(NnInterpolation(shaped, 2).channels(), 1);
    EXPECT_TRUE(static_cast<cv::Mat>(shaped).empty());
    EXPECT_EQ(static_cast<cv::Mat>(ImageCRef(one)).data, one.data);  // a header, no copy
}

TEST(ImageDecorators, AffineChainsComposeAndReportOwnSize) {
    cv::Mat image = gradient(60, 80, 1);
    BoxBlurInterpolation blur = BoxBlurInterpolation(ImageCRef(image), 0, 3, 3);
    ImageDecorator::setImagePath(blur, String("cam.png"));
    AffineTransform2D<float> q{4, 2, 0.5f, 0.1f, -0.1f, 0.5f};
    AffineTransform2D<float> r{1, -1, 1.2f, 0, 0, 0.8f};
    AffineTransformImageDecorator inner(blur, q, 30, 40);
    AffineTransformImageDecorator outer(inner, r, 10, 20);
    // A point of the outer decorator goes through r first and then q, so the single equivalent
    // transform is q.compose(r). Swapping the two would sample other places.
    AffineTransformImageDecorator composed(blur, q.compose(r), 10, 20);
    EXPECT_EQ(outer.height(), 10);
    EXPECT_EQ(outer.width(), 20);
    EXPECT_EQ(outer.channels(), 1);
    // The image id is the address of the pixels and is passed up through both layers, as is the
    // path set on the innermost sampler.
    EXPECT_EQ(outer.getImageId(), image.data);
    EXPECT_EQ(ImageDecorator::getImagePath(outer), String("cam.png"));
    EXPECT_EQ(ImageDecorator::getImagePath(Object(None{})), String());
    EXPECT_EQ(outer.getCamera().fx, 0.0f);
    cv::Mat a = outer.evaluateImage();
    cv::Mat b = composed.evaluateImage();
    // The decorators take height before width, whereas cv::Size takes width first.
    ASSERT_EQ(a.size(), cv::Size(20, 10));
    EXPECT_EQ(cv::countNonZero(a != b), 0);
}

// The bases make nothing by name; a composite made by name and a frame's unset
// decorator hold no sampler, and nothing reaches through them.
TEST(ImageDecorators, AbstractBasesAndMissingDecoratorsHoldNone) {
    for (char const* name : {"BV::ImageDecorator", "BV::CompositeImageDecorator", "BV::ImageDecoratorFactory"}) {
        EXPECT_FALSE(Type::fromName(name).isNone()) << name << " is registered";
        EXPECT_TRUE(Type::fromName(name).createInstance().isNone()) << name;
    }
    // A composite created by type name is a real object without an inner decorator. Calls that
    // need the inner one throw std::logic_error, while reading the image path gives an empty
    // string.
    Object byName = Type::fromName("BV::AffineTransformImageDecorator").createInstance();
    ASSERT_TRUE(isInstance<AffineTransformImageDecorator>(byName));
    Polymorphic<ImageDecorator> empty(byName);
    ASSERT_FALSE(empty.isNone());
    std::vector<Point<float>> points(1);
    std::vector<short> values(1);
    EXPECT_THROW(Polymorphic<CompositeImageDecorator>(byName)->getInnerDecorator(), std::logic_error);
    EXPECT_THROW(empty->channels(), std::logic_error);
    EXPECT_THROW(empty->evaluate(std::span<Point<float>>(points), {}, std::span<short>(values)), std::logic_error);
    EXPECT_EQ(ImageDecorator::getImagePath(byName), String());

    cv::Mat image = gradient(8, 8, 1);
    Frame frame;
    NnInterpolation decorator(ImageCRef(image), 0);
    frame.setImageDecorator(2, decorator);
    frame.setImageDecorator(4, NnInterpolation(None{}));
    // Covers a negative id, gaps below and between the stored ids, a slot that was set to None,
    // and an id past the end. All of them read as None instead of failing.
    for (int id : {-1, 0, 1, 3, 4, 5})
        EXPECT_TRUE(frame.getImageDecorator(id).isNone()) << id;
    ImageDecorator const& stored = frame.getImageDecorator(2);
    ASSERT_FALSE(stored.isNone());
    EXPECT_TRUE(stored.isSameObject(decorator));
    EXPECT_EQ(stored.getImageId(), image.data);
    EXPECT_EQ(stored.channels(), 1);

    // Raw images: unknown ids read as empty, a set one shares the caller's pixels.
    frame.setImage(1, image);
    for (int id : {-1, 0, 5})
        EXPECT_TRUE(frame.getImage(id).empty()) << id;
    // The write comes after setImage, so seeing 201 through the frame proves that the pixels are
    // shared and were not copied.
    image.at<uchar>(3, 4) = 201;
    EXPECT_EQ(frame.getImage(1).at<uchar>(3, 4), 201);
    EXPECT_EQ(frame.getImage(1).data, image.data);
}

TEST(ImageDecorators, LogPolarSeparableGridEqualsPointsForm) {
    cv::Mat image = gradient(64, 64, 1);
    BoxBlurInterpolation blur = BoxBlurInterpolation(ImageCRef(image), 0, 3, 3);
    // The transform centres the polar pattern on (32, 32) in the image.
    LogPolarImageDecorator polar(blur, {32, 32, 1, 0, 0, 1});
    // The grid has no cross terms, so the column alone sets the logarithm of the radius, 0.5 +
    // 0.08c, and the row alone sets the angle, 0.1 + 0.2r. That is what lets the grid form handle
    // the two axes separately. The largest radius, at column 29, is exp(2.82) or about 16.8, which
    // keeps the samples inside the 64 by 64 image.
    AffineTransform2D<float> grid{0.5f, 0.1f, 0.08f, 0, 0, 0.2f};
    int rows = 6, cols = 30;
    std::vector<short> fromGrid(static_cast<std::size_t>(rows * cols)), fromPoints(fromGrid.size());
    polar.evaluate(rows, cols, grid, fromGrid);
    std::vector<Point<float>> points;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            points.push_back({static_cast<float>(c), static_cast<float>(r)});
    polar.evaluate(std::span<Point<float>>(points), grid, fromPoints);
    EXPECT_EQ(fromGrid, fromPoints);
    // The points form leaves the Cartesian points behind.
    EXPECT_NEAR(points[0].x, std::exp(0.5f) * std::cos(0.1f), 1e-5f);
    // The expected values carry no offset of 32, so the points left behind are relative to the
    // pattern's centre and not image coordinates.
    EXPECT_NEAR(points[0].y, std::exp(0.5f) * std::sin(0.1f), 1e-5f);
    // No size was given to the decorator, and it renders at the size of the image below it.
    EXPECT_EQ(polar.evaluateImage().size(), cv::Size(64, 64));
}

}  // namespace

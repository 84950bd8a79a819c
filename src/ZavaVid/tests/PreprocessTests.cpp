/*
 * Exercises the preprocessing of ZavaVidImplBase through a stub backend, so normalisation and
 * layout conversion are tested without an engine. The tests wrap their own vectors as tensors that
 * share the storage, then judge the result by its values, its data pointer and the inPlace flag.
 * That flag works in both directions: on entry it says whether the caller's data may be
 * overwritten, and it comes back true once a copy has been made. OpenCV serves as the reference
 * for the arithmetic.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ZavaVidImplBase.h"

using namespace ZavaVid;

namespace {
// The smallest concrete backend: its map Predict hands the tensors straight back. That override
// would hide the base class's other Predict overloads, so the using-declaration brings them back
// for the single-tensor call in the last test.
class TestBackend : public ZavaVidImplBase {
public:
    TestBackend(const Options& o, TensorFormat f) : ZavaVidImplBase(o, f) {}
    TensorMap Predict(TensorMap& tensors, bool) override { return tensors; }
    using ZavaVidImplBase::Predict;
};

Options normalising(std::vector<float> mean, float scale) {
    Options o;
    o.mean = std::move(mean);
    o.scale = scale;
    o.enableMeanSubtraction = true;
    o.enableScale = true;
    return o;
}

// Repeats the values -3 to 13. The period of 17 shares no factor with the channel counts or the 12
// pixels used below, so reading the wrong channel or image gives different numbers.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(i % 17) - 3.0f;
    return v;
}
}  // namespace

TEST(ZavaVidPreprocess, MatchesOpenCVOnEveryImageOfABatch) {
    struct Case {
        DataLayout layout;
        int channels;
    };
    // Six interleaved channels are more than the four values a cv::Scalar holds, so the means
    // cannot be applied there as one scalar.
    for (Case c : {Case{NHWC, 3}, Case{NHWC, 6}, Case{NCHW, 3}}) {
        std::vector<float> mean;
        for (int k = 0; k < c.channels; ++k)
            mean.push_back(static_cast<float>(k + 1));
        TestBackend backend(normalising(mean, 0.5f), TensorFormat{Float32, c.layout});
        const TensorShape shape{4, 3, c.channels, 2};
        std::vector<float> data = ramp(4 * 3 * static_cast<std::size_t>(c.channels) * 2);
        const std::vector<float> original = data;
        Tensor input = Tensor::Wrap(shape, TensorFormat{Float32, c.layout}, data.data());
        bool inPlace = false;
        Tensor out = backend.Preprocess(input, inPlace);
        EXPECT_TRUE(inPlace);
        EXPECT_EQ(data, original) << "the caller's data stays when in-place use was not allowed";

        const auto* got = reinterpret_cast<const float*>(out.GetData());
        const int pixels = 12;
        for (int image = 0; image < 2; ++image) {
            // Images lie one after another in the batch: with 3 channels the second starts at
            // float 1 * 12 * 3 = 36.
            const float* src = original.data() + image * pixels * c.channels;
            cv::Mat expected;
            if (c.layout == NHWC) {
                // An interleaved image is viewed as one row of 12 multi-channel pixels, with the
                // means repeated for each pixel. cv::Mat takes a non-const pointer, hence the
                // cast; the subtraction writes to expected, so the source stays as it was.
                cv::Mat m(1, pixels, CV_32FC(c.channels), const_cast<float*>(src));
                cv::Mat meanRow(1, pixels, CV_32FC(c.channels));
                for (int p = 0; p < pixels; ++p)
                    for (int k = 0; k < c.channels; ++k)
                        meanRow.ptr<float>()[p * c.channels + k] = mean[static_cast<std::size_t>(k)];
                cv::subtract(m, meanRow, expected);
            } else {
                // In the planar layout each channel is a run of 12 floats, so channels become rows
                // and one mean fills a whole row.
                cv::Mat m(c.channels, pixels, CV_32F, const_cast<float*>(src));
                cv::Mat meanCol(c.channels, pixels, CV_32F);
                for (int k = 0; k < c.channels; ++k)
                    meanCol.row(k).setTo(mean[static_cast<std::size_t>(k)]);
                cv::subtract(m, meanCol, expected);
            }
            cv::Mat flat = expected.reshape(1);  // one channel: a Scalar holds at most four
            // reshape shares its data with expected, and multiply keeps a destination of matching
            // size and type, so scaling flat also scales the values that want points to.
            cv::multiply(flat, cv::Scalar::all(0.5), flat);
            const float* want = expected.ptr<float>();
            for (int i = 0; i < pixels * c.channels; ++i)
                ASSERT_FLOAT_EQ(got[image * pixels * c.channels + i], want[i])
                    << "layout " << c.layout << " channels " << c.channels << " image " << image << " at " << i;
        }
    }
}

// The pixel gives (3 - 1) * 0.5 = 1, (4 - 2) * 0.5 = 1 and (5 - 3) * 0.5 = 1. Scaling first would
// give 0.5, 0 and -0.5, so the result tells the two orders apart.
TEST(ZavaVidPreprocess, ExampleOfTheOrderMeanThenScale) {
    TestBackend backend(normalising({1, 2, 3}, 0.5f), TensorFormat{Float32, NHWC});
    std::vector<float> pixel{3, 4, 5};
    Tensor t = Tensor::Wrap({1, 1, 3, 1}, TensorFormat{Float32, NHWC}, pixel.data());
    bool inPlace = true;
    Tensor out = backend.Preprocess(t, inPlace);
    EXPECT_EQ(out.GetData(), t.GetData()) << "in-place use was allowed";
    EXPECT_EQ(pixel, (std::vector<float>{1, 1, 1}));
}

TEST(ZavaVidPreprocess, FlagsOffPassesTheCallersStorage) {
    TestBackend backend(Options{}, TensorFormat{Float32, NHWC});
    std::vector<float> data(4);
    Tensor t = Tensor::Wrap({2, 2, 1, 1}, TensorFormat{Float32, NHWC}, data.data());
    // With neither mean nor scale enabled and the layout already right there is nothing to write,
    // so no copy is made and the flag stays false.
    bool inPlace = false;
    EXPECT_EQ(backend.Preprocess(t, inPlace).GetData(), t.GetData());
    EXPECT_FALSE(inPlace);
}

TEST(ZavaVidPreprocess, RefusalsLeaveTheInputUnchanged) {
    std::vector<float> data = ramp(2 * 2 * 3);
    const std::vector<float> original = data;
    // Two means against three channels. Overwriting is allowed in the first call, so unchanged
    // data shows that the check runs before the first write.
    TestBackend planar(normalising({1, 2}, 0.5f), TensorFormat{Float32, NCHW});
    Tensor t = Tensor::Wrap({2, 2, 3, 1}, TensorFormat{Float32, NCHW}, data.data());
    bool inPlace = true;
    try {
        planar.Preprocess(t, inPlace);
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(),
                     "Exception in PN7ZavaVid15ZavaVidImplBaseE.Preprocess::Condition mean.size() != "
                     "shape.channels should be false");
    }
    EXPECT_EQ(data, original);
    // The deep copy comes before the checks: a refused call has already made it.
    bool copied = false;
    EXPECT_THROW(planar.Preprocess(t, copied), RuntimeException);
    EXPECT_TRUE(copied);

    Options scaleOnly;
    scaleOnly.enableScale = true;
    TestBackend wide(scaleOnly, TensorFormat{Float32, NHWC});
    // 513 channels is one more than a cv::Mat can have. The tensor is refused when scaling is on
    // and accepted by the backend with both flags off, so the limit belongs to normalisation and
    // not to the tensor.
    std::vector<float> many(513);
    Tensor deep = Tensor::Wrap({1, 1, 513, 1}, TensorFormat{Float32, NHWC}, many.data());
    EXPECT_THROW(wide.Preprocess(deep, inPlace), RuntimeException);
    TestBackend plain(Options{}, TensorFormat{Float32, NHWC});
    EXPECT_NO_THROW(plain.Preprocess(deep, inPlace));
}

TEST(ZavaVidPreprocess, MapInPlaceFlagFollowsWhetherEveryTensorWasConverted) {
    TestBackend backend(Options{}, TensorFormat{Float32, NHWC});
    std::vector<float> a(4), b(4);
    // Both tensors are NCHW and the backend wants NHWC, so both are converted. In the mixed map
    // below, b already has the right layout and stays in the caller's storage, so the one flag for
    // the whole map has to stay false.
    TensorMap both{{"a", Tensor::Wrap({2, 2, 1, 1}, TensorFormat{Float32, NCHW}, a.data())},
                   {"b", Tensor::Wrap({2, 2, 1, 1}, TensorFormat{Float32, NCHW}, b.data())}};
    bool inPlace = false;
    backend.Preprocess(both, inPlace);
    EXPECT_TRUE(inPlace);
    TensorMap mixed{{"a", Tensor::Wrap({2, 2, 1, 1}, TensorFormat{Float32, NCHW}, a.data())},
                    {"b", Tensor::Wrap({2, 2, 1, 1}, TensorFormat{Float32, NHWC}, b.data())}};
    inPlace = false;
    backend.Preprocess(mixed, inPlace);
    EXPECT_FALSE(inPlace);
}

TEST(ZavaVidImplBase, OptionsAndDefaultRefusals) {
    TestBackend backend(Options{}, TensorFormat{Float32, NHWC});
    Options bad;
    bad.scale = 1.5f;
    EXPECT_THROW(backend.SetOptions(bad), InvalidArgumentException);
    // NaN compares false with any bound, so a range check has to be written to catch it; 1.5 alone
    // would not show that. This case goes through the constructor, the one before through
    // SetOptions.
    bad.scale = std::nanf("");
    EXPECT_THROW(TestBackend(bad, TensorFormat{Float32, NHWC}), InvalidArgumentException);

    std::vector<float> data(1);
    Tensor t = Tensor::Wrap({1, 1, 1, 1}, TensorFormat{Float32, NHWC}, data.data());
    try {
        // No model has been loaded, so there is no single model input whose name the lone tensor
        // could take.
        backend.Predict(t, true);
        FAIL();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(),
                     "Exception in PN7ZavaVid15ZavaVidImplBaseE.Predict::Condition "
                     "m_modelParams.m_modelInputs.size() != 1 should be false");
    }
    std::istringstream empty;
    // TestBackend does not override this overload, so the base class's own refusal is what is
    // reached.
    EXPECT_THROW(backend.LoadModel(empty, ModelParams{}), RuntimeException);
}

// The code scanner's hot paths against their references, interleaved:
// Reed-Solomon decoding of 18x18 words against libfec, the quartic root finder
// against GSL, and the planar pose against OpenCV's IPPE square solver.

#include <benchmark/benchmark.h>
#include <gsl/gsl_poly.h>
#include <opencv2/calib3d.hpp>

extern "C" {
#include <fec.h>
}

#include <random>
#include <set>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "quorscan/Exception.h"
#include "quorscan/GenericGF.h"
#include "quorscan/ReedSolomonDecoder.h"
#include "quorscan/ReedSolomonEncoder.h"
#include "quorscan/rpp/PoseMath.h"
#include "quorscan/rpp/Rpoly.h"
#include "quorscan/rpp/Rpp.h"

namespace {

constexpr int WORDS = 10000;
// Digits in a word: 22 of data and 6 of check. Six check digits can correct up to 6 / 2 = 3 wrong
// digits at unknown places.
constexpr int TOTAL = 28;
constexpr int CHECKS = 6;

// Seeded 18x18 code words (GF(64), 6 check digits) with 0 to 3 wrong digits.
std::vector<std::vector<int>> damagedWords() {
    // The field's parameters must agree with those in BM_ReedSolomonDecode18x18, for its decoder
    // and for libfec; otherwise undamaged words would look damaged.
    quorscan::Ref<quorscan::GenericGF> field(new quorscan::GenericGF(0x43, 64, 1));
    quorscan::ReedSolomonEncoder encoder(field);
    std::mt19937 random(18);
    std::uniform_int_distribution<int> symbol(0, 63);
    std::uniform_int_distribution<int> position(0, TOTAL - 1);
    // Starts at 1 because XOR with 0 would leave the digit as it was. With both operands below 64,
    // the result stays a valid digit.
    std::uniform_int_distribution<int> flip(1, 63);
    std::vector<std::vector<int>> words;
    for (int w = 0; w < WORDS; ++w) {
        quorscan::ArrayRef<int> word(TOTAL);
        // Only the 22 data digits are drawn; the last 6 places are left for the encoder.
        for (int i = 0; i < TOTAL - CHECKS; ++i)
            word[i] = symbol(random);
        encoder.encode(word, CHECKS);
        std::vector<int> damaged = word.values();
        std::set<int> hit;
        // Word w gets w % 4 wrong digits: word 4 none, word 5 one, word 7 three. The set refuses a
        // position drawn twice, so the count is exact and a second XOR cannot undo the first.
        // Three is the most that 6 check digits can repair.
        while (static_cast<int>(hit.size()) < w % 4) {
            const int p = position(random);
            if (hit.insert(p).second)
                damaged[static_cast<std::size_t>(p)] ^= flip(random);
        }
        words.push_back(damaged);
    }
    return words;
}

void BM_ReedSolomonDecode18x18(benchmark::State& state) {
    const std::vector<std::vector<int>> words = damagedWords();
    quorscan::Ref<quorscan::GenericGF> field(new quorscan::GenericGF(0x43, 64, 1));
    // libfec's arguments are 6-bit symbols, the field polynomial, first root 1, root step 1, the
    // number of check digits and the padding. A full word over this field has 63 digits, so 63 -
    // 28 = 35 of padding shortens it to 28.
    void* fec = init_rs_int(6, 0x43, 1, 1, CHECKS, 63 - TOTAL);
    std::vector<quorscan::ArrayRef<int>> ours;
    std::vector<std::vector<unsigned>> theirs;
    // Added to by both decoders. It should stay 0, since no word carries more than three errors.
    int refused = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            // The word list is rebuilt ahead of the clock, so the preparation is not charged to
            // the decoder.
            ours.clear();
            for (const auto& w : words)
                ours.emplace_back(w.data(), TOTAL);
            return BenchSupport::secondsOf([&] {
                quorscan::ReedSolomonDecoder decoder(field);
                for (auto& word : ours) {
                    // Caught per word, so one refusal does not end the round and the remaining
                    // words are still decoded.
                    try {
                        decoder.decode(word, CHECKS);
                    } catch (const quorscan::Exception&) {
                        ++refused;
                    }
                }
            });
        },
        [&] {
            // decode_rs_int corrects its buffer in place, so each round needs new copies of the
            // damaged words; without them, later rounds would decode words already repaired.
            theirs.clear();
            for (const auto& w : words)
                theirs.emplace_back(w.begin(), w.end());
            return BenchSupport::secondsOf([&] {
                // Returns the number of corrected digits, or -1 when the word cannot be repaired.
                // No erasure positions are passed, so it must locate the errors itself.
                for (auto& word : theirs)
                    refused += decode_rs_int(fec, word.data(), nullptr, 0) < 0 ? 1 : 0;
            });
        },
        WORDS);
    benchmark::DoNotOptimize(refused);
    free_rs_int(fec);
}
BENCHMARK(BM_ReedSolomonDecode18x18)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QuarticRoots(benchmark::State& state) {
    constexpr int COUNT = 2000;
    std::mt19937 random(4);
    std::uniform_real_distribution<double> any(-10.0, 10.0);
    // Five coefficients per quartic, highest power first. Both solvers need a non-zero leading
    // coefficient, which a continuous draw from -10 to 10 practically always gives.
    std::vector<std::vector<double>> quartics(COUNT, std::vector<double>(5));
    for (auto& q : quartics) {
        for (double& c : q)
            c = any(random);
    }
    // GSL sizes this by the number of coefficients, 5, not by the degree, 4. One workspace serves
    // all rounds and is freed after the last.
    gsl_poly_complex_workspace* workspace = gsl_poly_complex_workspace_alloc(5);
    // Takes one root from each solution so that the compiler cannot drop the solving as unused
    // work.
    double sink = 0.0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const auto& q : quartics) {
                    double re[5] = {0};
                    double im[5] = {0};
                    // Passed by pointer, so it is set again for each quartic rather than shared
                    // between calls.
                    int degree = 4;
                    rpoly_ak1(q.data(), &degree, re, im);
                    sink += re[0];
                }
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const auto& q : quartics) {
                    // GSL wants the constant term first. For x^4 - 16, q is {1, 0, 0, 0, -16} and
                    // this is {-16, 0, 0, 0, 1}. The reversal is part of the timing.
                    const double ascending[5] = {q[4], q[3], q[2], q[1], q[0]};
                    // Four complex roots as pairs of real and imaginary parts, so z[0] is the
                    // first root's real part.
                    double z[8];
                    gsl_poly_complex_solve(ascending, 5, workspace, z);
                    sink += z[0];
                }
            });
        },
        COUNT);
    benchmark::DoNotOptimize(sink);
    gsl_poly_complex_workspace_free(workspace);
}
BENCHMARK(BM_QuarticRoots)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlanarPoseOfASquare(benchmark::State& state) {
    constexpr int COUNT = 200;
    constexpr double FOCAL = 800.0;
    const cv::Mat K = (cv::Mat_<double>(3, 3) << FOCAL, 0, 320, 0, FOCAL, 240, 0, 0, 1);
    // Corners in the order IPPE's square solver wants; the same points for both.
    const cv::Mat model = (cv::Mat_<double>(3, 4) << -0.5, 0.5, 0.5, -0.5, 0.5, 0.5, -0.5, -0.5, 0, 0, 0, 0);
    // The same four corners as the columns of model, as the point list solvePnP takes: a unit
    // square in the plane z = 0.
    std::vector<cv::Point3d> objectPoints;
    for (int j = 0; j < 4; ++j)
        objectPoints.emplace_back(model.at<double>(0, j), model.at<double>(1, j), 0.0);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(0.0, 70.0);
    std::uniform_real_distribution<double> turn(0.0, 360.0);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<cv::Mat> images;
    std::vector<std::vector<cv::Point2d>> pixels;
    for (int k = 0; k < COUNT; ++k) {
        const cv::Vec<double, 3> axis(std::cos(turn(random)), std::sin(turn(random)), 0.0);
        const cv::Mat R = RPP::quat2mat(RPP::Quaternion_byAngleAndVector(angle(random) * CV_PI / 180, axis));
        // At depth 5 with focal length 800, the unit square seen face-on is 800 / 5 = 160 pixels
        // wide, centred at pixel (352, 224).
        const cv::Mat t = (cv::Mat_<double>(3, 1) << 0.2, -0.1, 5.0);
        const cv::Mat camera = RPP::Xform(model, R, t);
        // Made anew in each pass, because copying a cv::Mat shares its pixels: one matrix reused
        // across passes would leave every entry of images showing the last pose.
        cv::Mat image(3, 4, CV_64F);
        std::vector<cv::Point2d> px;
        for (int j = 0; j < 4; ++j) {
            // The noise is drawn in pixels, with deviation 0.3, and divided by the focal length to
            // suit normalised coordinates: 0.4 pixel becomes 0.0005.
            const double x = camera.at<double>(0, j) / camera.at<double>(2, j) + noise(random) / FOCAL;
            const double y = camera.at<double>(1, j) / camera.at<double>(2, j) + noise(random) / FOCAL;
            image.at<double>(0, j) = x;
            image.at<double>(1, j) = y;
            image.at<double>(2, j) = 1.0;
            // The same noisy point mapped through K, so both solvers see identical data: x = 0.04
            // becomes 0.04 * 800 + 320 = 352.
            px.emplace_back(x * FOCAL + 320, y * FOCAL + 240);
        }
        images.push_back(image);
        pixels.push_back(px);
    }
    double sink = 0.0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const cv::Mat& image : images) {
                    cv::Mat R, t;
                    int iterations;
                    double objErr, imgErr;
                    // Takes the normalised points and therefore no camera matrix, whereas solvePnP
                    // below gets pixels and K.
                    RPP::Rpp(model, image, R, t, iterations, objErr, imgErr);
                    sink += t.at<double>(2);
                }
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (const auto& px : pixels) {
                    cv::Mat rvec, tvec;
                    // No lens distortion and no starting guess. The IPPE square method accepts
                    // exactly four points, in the corner order used by model.
                    cv::solvePnP(objectPoints, px, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE_SQUARE);
                    sink += tvec.at<double>(2);
                }
            });
        },
        COUNT);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PlanarPoseOfASquare)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

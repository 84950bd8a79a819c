// Costs of the 2D regressors' hot paths against baselines, measured alternately in one
// run (bench/support/PairedRatio.h).

#include <benchmark/benchmark.h>

#include <dlib/image_processing.h>
#include <opencv2/imgproc.hpp>
#include <random>
#include <utility>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Math/Geometry/Triangulation2D.h"
#include "Src/BrevantTracking/Processing/Filters/Shape2DKalmanFilter.h"
#include "Src/BrevantTracking/Processing/Filters/Shape2DLinearTrajectoryFilter.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/AccumulateVectors.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "bench/support/PairedRatio.h"

namespace {

using namespace BV;

// Builds synthetic models, a triangulation and noisy candidate shapes, then times the 2D
// regression code against dlib, OpenCV, a plain loop and a plain mean of shapes. The constants
// here size both sides of a comparison, so changing one changes the library model and its rival
// together. Setup happens before runPaired or in the lambdas outside secondsOf; only the work
// inside secondsOf is timed. The two filter benchmarks share runFilter and differ only in the
// filter they pass.
constexpr int LANDMARKS = 68;
constexpr int TREES = 500;
// A tree of this depth has 2^4 - 1 = 15 split nodes and 2^4 = 16 leaves.
constexpr int DEPTH = 4;
constexpr int FEATURE_POINTS = 400;
constexpr int UNITS = 48;
constexpr int PICTURE = 96;

// Landmarks go once round the origin while the radius cycles through 0.4, 0.525, 0.65 and 0.775,
// so the points do not all lie on one circle. Coordinates stay within 0.775 of the origin, which
// the scales used below rely on to keep the face inside the picture.
std::vector<Point<float>> meanLandmarks() {
    std::vector<Point<float>> mean;
    for (int i = 0; i < LANDMARKS; ++i) {
        float angle = 6.2831853f * static_cast<float>(i) / LANDMARKS;
        float radius = 0.4f + 0.5f * static_cast<float>(i % 4) / 4;
        mean.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return mean;
}

cv::Mat synthetic(int seed) {
    cv::Mat image(PICTURE, PICTURE, CV_8UC1);
    std::mt19937 random(static_cast<unsigned>(seed));
    cv::randu(image, 0, 255);
    cv::GaussianBlur(image, image, cv::Size(9, 9), 3);
    return image;
}

// Fills a regressor with random but valid content from a fixed seed. Its predictions mean nothing;
// what counts is that the numbers of trees, nodes, leaves and feature points give a realistic
// amount of work.
Ert16Regressor ert16Model() {
    std::mt19937 random(11);
    // The bounds of this distribution are inclusive, so the - 1 keeps feature indices within the
    // 400 encoded points.
    std::uniform_int_distribution<int> feature(0, FEATURE_POINTS - 1), threshold(-60, 60), leaf(-40, 40);
    Detail::Ert16RegressorBuilder builder;
    Shape2D mean;
    mean.setLocalLandmarks(meanLandmarks());
    builder.refMeanShape() = mean;
    std::vector<std::uint16_t> anchors;
    std::vector<Point<float>> offsets;
    std::uniform_real_distribution<float> offset(-0.2f, 0.2f);
    for (int i = 0; i < FEATURE_POINTS; ++i) {
        // Feature points are spread over the landmarks in turn: point 70 is anchored to landmark
        // 70 % 68 = 2.
        anchors.push_back(static_cast<std::uint16_t>(i % LANDMARKS));
        offsets.push_back({offset(random), offset(random)});
    }
    builder.refFeaturePointEncodingPtr() =
        AnchorOffsetPointEncoder::makeEncoding(std::move(anchors), std::move(offsets));
    // Two rows per landmark give 136 rows. There are 47 columns against the 48 values of a leaf
    // row, and a single index, 0, is set as an additional unit further down.
    Math::PaddedMatrix<float> units(2 * LANDMARKS, UNITS - 1);
    for (int r = 0; r < units.rows(); ++r)
        for (int c = 0; c < units.cols(); ++c)
            units.at(r, c) = 0.0001f * static_cast<float>(leaf(random));
    builder.refUnitsTransform() = units;
    for (int t = 0; t < TREES; ++t) {
        Ert16Tree tree;
        for (int n = 0; n < (1 << DEPTH) - 1; ++n)
            tree.nodes.push_back({static_cast<std::uint16_t>(feature(random)),
                                  static_cast<std::uint16_t>(feature(random)),
                                  static_cast<std::int16_t>(threshold(random))});
        // Leaves need one row for each of the 16 ends of the tree and one column per unit; the row
        // count must follow DEPTH just as the node count above does.
        Math::initPaddedInt16Matrix(tree.leaves, 1 << DEPTH, UNITS);
        for (int r = 0; r < (1 << DEPTH); ++r)
            for (int c = 0; c < UNITS; ++c)
                tree.leaves.at(r, c) = static_cast<short>(leaf(random));
        builder.refForest().push_back(std::move(tree));
    }
    builder.refAdditionalUnitIndices() = {0};
    // Read back so the depth groups are in place, as for a model file.
    Ert16Regressor built = object_cast<Ert16Regressor>(builder.build());
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    formatter.serialize(stream, built);
    // Writing leaves the stream at its end, so it must go back to the start before the reader can
    // find the model.
    stream.rewind();
    IO::BinaryFormatter reader;
    return object_cast<Ert16Regressor>(reader.deserialize(stream));
}

// Trains a dlib predictor with the same amount of work as ert16Model: 10 cascade levels of 500 /
// 10 = 50 trees, the same depth and the same feature pool size. The accuracy of the result is of
// no interest.
dlib::shape_predictor dlibModel(std::vector<dlib::array2d<unsigned char>>& images) {
    std::vector<std::vector<dlib::full_object_detection>> shapes(images.size());
    std::vector<Point<float>> mean = meanLandmarks();
    dlib::rectangle box(16, 16, 80, 80);
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::vector<dlib::point> parts;
        // Parts are placed at 48 + 30 * p, at most about 23 pixels from the centre, so they fall
        // inside the box from 16 to 80. Adding i moves the second face one pixel to the right, so
        // the training shapes are not identical.
        for (Point<float> p : mean)
            parts.emplace_back(static_cast<long>(48 + 30 * p.x + static_cast<float>(i)),
                               static_cast<long>(48 + 30 * p.y));
        shapes[i].emplace_back(box, parts);
    }
    dlib::shape_predictor_trainer trainer;
    trainer.set_cascade_depth(10);
    trainer.set_num_trees_per_cascade_level(TREES / 10);
    trainer.set_tree_depth(DEPTH);
    trainer.set_feature_pool_size(FEATURE_POINTS);
    // One start shape per sample and two test splits per node keep training short; they change
    // neither the number nor the depth of the trees.
    trainer.set_oversampling_amount(1);
    trainer.set_num_test_splits(2);
    trainer.set_num_threads(1);
    return trainer.train(images, shapes);
}

void BM_Ert16AgainstDlib(benchmark::State& state) {
    Ert16Regressor model = ert16Model();
    cv::Mat picture = synthetic(1);
    NnInterpolation image = NnInterpolation(ImageCRef(picture), 0);
    Shape2D face;
    face.setLocalLandmarks(meanLandmarks());
    // The values 30 and 48, 48 match the 48 + 30 * p of dlibModel, so both models work on a face
    // of the same size and place.
    face.transform2D() = {30, 0, 48, 48};
    std::vector<dlib::array2d<unsigned char>> images(2);
    for (std::size_t i = 0; i < images.size(); ++i) {
        cv::Mat source = synthetic(static_cast<int>(i) + 2);
        images[i].set_size(source.rows, source.cols);
        for (int r = 0; r < source.rows; ++r)
            for (int c = 0; c < source.cols; ++c)
                images[i][r][c] = source.at<unsigned char>(r, c);
    }
    dlib::shape_predictor predictor = dlibModel(images);
    // The box must equal the training box, because dlib places its mean shape relative to it.
    dlib::rectangle box(16, 16, 80, 80);
    BenchSupport::runPaired(
        state,
        [&] {
            // Processing changes the shape, so every round starts from the same face with a fresh
            // context. Both are made before the timer starts.
            Shape2D shape = face;
            ShapeRegressionContext context;
            return BenchSupport::secondsOf([&] {
                model.process(image, shape, context);
                benchmark::DoNotOptimize(shape.getLocalLandmarks().data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                dlib::full_object_detection detection = predictor(images[0], box);
                benchmark::DoNotOptimize(detection.part(0).x());
            });
        });
}
BENCHMARK(BM_Ert16AgainstDlib)->UseManualTime();

void BM_AccumulateAgainstPlainLoop(benchmark::State& state) {
    // The largest entry is 499 * 31 + 47 = 15516, which fits a short. The accumulator is not
    // cleared between rounds, as only the time matters.
    Math::PaddedMatrix<short> rows(TREES, UNITS), accumulator(1, UNITS);
    std::vector<short const*> sources;
    for (int r = 0; r < TREES; ++r) {
        for (int c = 0; c < UNITS; ++c)
            rows.at(r, c) = static_cast<short>(r * 31 + c);
        // 97 shares no factor with 500, so the steps 0, 97, 194 and so on reach every row exactly
        // once, in scattered order. This avoids a plain walk through memory that the hardware
        // could predict.
        sources.push_back(rows.row((r * 97) % TREES));
    }
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                Detail::accumulateVectorsAligned<short>(accumulator.row(0), sources, UNITS);
                benchmark::DoNotOptimize(accumulator.row(0));
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                short* out = accumulator.row(0);
                for (short const* source : sources)
                    for (int k = 0; k < UNITS; ++k)
                        out[k] = static_cast<short>(out[k] + source[k]);
                benchmark::DoNotOptimize(out);
            });
        });
}
BENCHMARK(BM_AccumulateAgainstPlainLoop)->UseManualTime();

void BM_FindTrianglesAgainstSubdiv2D(benchmark::State& state) {
    std::mt19937 random(5);
    // Points stay between 5 and 95 because Subdiv2D rejects points outside its 100 x 100
    // rectangle.
    std::uniform_real_distribution<float> coordinate(5, 95);
    cv::Subdiv2D subdiv(cv::Rect(0, 0, 100, 100));
    std::vector<cv::Point2f> points;
    for (int i = 0; i < LANDMARKS; ++i)
        points.emplace_back(coordinate(random), coordinate(random));
    subdiv.insert(points);
    std::vector<cv::Vec6f> triangles;
    subdiv.getTriangleList(triangles);
    Triangulation2D::Builder builder;
    for (cv::Point2f p : points)
        builder.addPoint({p.x, p.y});
    // Subdiv2D returns triangles as coordinates, while the builder needs point indices. Exact
    // comparison works because the coordinates come back unchanged as floats; a corner that is no
    // input point gives -1.
    auto indexOf = [&](float x, float y) {
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i].x == x && points[i].y == y)
                return static_cast<int>(i);
        return -1;
    };
    for (cv::Vec6f const& t : triangles) {
        int a = indexOf(t[0], t[1]), b = indexOf(t[2], t[3]), c = indexOf(t[4], t[5]);
        // A triangle with an unknown corner, such as one of Subdiv2D's own outer vertices, is left
        // out.
        if (a >= 0 && b >= 0 && c >= 0)
            builder.addTriangle(a, b, c);
    }
    Triangulation2D triangulation = object_cast<Triangulation2D>(builder.build());
    std::vector<Point<float>> queries;
    for (int i = 0; i < FEATURE_POINTS; ++i)
        queries.push_back({coordinate(random), coordinate(random)});
    std::vector<Triangle<int>> found(queries.size());
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                triangulation.findTriangles(queries.data(), found.data(), static_cast<int>(queries.size()));
                benchmark::DoNotOptimize(found.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                int edge = 0, vertex = 0;
                for (Point<float> q : queries)
                    benchmark::DoNotOptimize(subdiv.locate(cv::Point2f(q.x, q.y), edge, vertex));
            });
        },
        FEATURE_POINTS);
}
BENCHMARK(BM_FindTrianglesAgainstSubdiv2D)->UseManualTime();

// The frame number is the seed, so the same frame gives the same five shapes whenever it is asked
// for.
List<Shape2D> candidates(int frame) {
    std::mt19937 random(static_cast<unsigned>(frame));
    std::normal_distribution<float> noise(0, 0.5f);
    List<Shape2D> list;
    for (int c = 0; c < 5; ++c) {
        Shape2D shape;
        shape.setLocalLandmarks(meanLandmarks());
        shape.transform2D() = {40 + noise(random), noise(random), 200 + noise(random), 150 + noise(random)};
        list.add(shape);
    }
    return list;
}

void runFilter(benchmark::State& state, ShapeDenoisingFilter const& filter) {
    Polymorphic<ShapeDenoisingFilter> f(filter);
    TrackingSession session;
    ShapeRegressionContext context;
    // Session and context outlive the rounds, so anything a filter keeps there carries over from
    // one frame to the next.
    context.session = &session;
    int frame = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            // Only this side advances the frame; the baseline rebuilds the list for the current
            // number and so averages the shapes the filter saw last. Building the list is not
            // timed.
            List<Shape2D> list = candidates(++frame);
            return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(f->estimate(list, context)); });
        },
        [&] {
            List<Shape2D> list = candidates(frame);
            return BenchSupport::secondsOf(
                [&] { benchmark::DoNotOptimize(ShapeUtils::calculateMeanUsingFitter(list)); });
        });
}

void BM_KalmanFilterAgainstMean(benchmark::State& state) { runFilter(state, Shape2DKalmanFilter()); }
BENCHMARK(BM_KalmanFilterAgainstMean)->UseManualTime();

void BM_TrajectoryFilterAgainstMean(benchmark::State& state) {
    LinearTrajectorySettings settings;
    // Both settings need one entry per landmark. The 68 coefficients of 1/68 add up to 1 in x, and
    // those in y are 0.
    settings.priorNoiseDistribution.assign(LANDMARKS, GaussianBlob2D<float>{0, 0.01f, 0.01f, 0, 0});
    settings.movementEstimateCoefficients.assign(LANDMARKS, Point<float>{1.0f / LANDMARKS, 0});
    runFilter(state, Shape2DLinearTrajectoryFilter(settings));
}
BENCHMARK(BM_TrajectoryFilterAgainstMean)->UseManualTime();

}  // namespace

// Costs of the phase-correlation flow and the skull against raw baselines, measured
// alternately in one run (bench/support/PairedRatio.h).

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "Src/BrevantTracking/Imaging/Interpolations/NnInterpolation.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Tracking/OpticalFlow/PhaseCorrelationSparseFlow.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Skull/SkullRegressor.h"
#include "bench/support/PairedRatio.h"

namespace {

using namespace BV;

constexpr int PICTURE = 256;

// Smoothed noise, the same for the same seed because OpenCV's generator is reset first. The blur
// ties neighbouring pixels together, giving structure wider than one pixel for the correlation to
// lock on to.
cv::Mat texture(unsigned seed) {
    cv::Mat image(PICTURE, PICTURE, CV_8UC1);
    cv::theRNG().state = seed;
    cv::randu(image, 0, 255);
    cv::GaussianBlur(image, image, cv::Size(7, 7), 2);
    return image;
}

NnInterpolation decoratorOver(cv::Mat const& picture) {
    NnInterpolationFactory factory;
    factory.setChannelIndex(0);
    return object_cast<NnInterpolation>(factory.createOwning(picture));
}

// The flow's time includes sampling both patches from the pictures and making both descriptors;
// the baseline gets its patches and window ready-made and times the correlation alone.
void BM_FlowAgainstPhaseCorrelate(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    cv::Mat first = texture(1);
    cv::Mat second;
    // A pure translation: the content moves 2 pixels right and 1 down, so second(x, y) is first(x
    // - 2, y - 1). The strip left empty at the top and left edges stays outside the patches.
    cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 2, 0, 1, 1);
    cv::warpAffine(first, second, shift, first.size());
    PhaseCorrelationSparseFlow flow(n, 0.5f, 0.25f);
    NnInterpolation a = decoratorOver(first);
    NnInterpolation b = decoratorOver(second);
    float c = PICTURE / 2.0f;
    SimilarityTransform2D<float> where{static_cast<float>(n), 0, c, c};
    // The same centred square that the flow is given: for n = 64 it starts at 128 - 32 = 96 and
    // ends before 160, well within the 256-pixel picture.
    cv::Rect patch(PICTURE / 2 - n / 2, PICTURE / 2 - n / 2, n, n);
    cv::Mat pa, pb, window;
    // phaseCorrelate accepts only floating-point images, and its window must have the patches'
    // size and type.
    first(patch).convertTo(pa, CV_32F);
    second(patch).convertTo(pb, CV_32F);
    cv::createHanningWindow(window, pa.size(), CV_32F);
    float sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                PhaseCorrelationSparseFlow::Descriptor da = flow.at(where, a, CoordinateSystem::Cartesian);
                PhaseCorrelationSparseFlow::Descriptor db = flow.at(where, b, CoordinateSystem::Cartesian);
                // The first descriptor is moved into flow, so it cannot be used again; both are
                // made anew in each round.
                sink += flow.flow(std::move(da), db).dx;
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] { sink += static_cast<float>(cv::phaseCorrelate(pa, pb, window).x); });
        });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_FlowAgainstPhaseCorrelate)->Arg(32)->Arg(64)->UseManualTime();

// The face model has 1000 vertices and 60 weights, so its operator is a 3000 x 60 matrix plus 3000
// offsets.
constexpr int RANGE = 1000;
constexpr int EXPRESSIONS = 20;
constexpr int IDENTITIES = 40;
constexpr int SKULL = 300;

// Builds a random but repeatable model. Each row is one coordinate of a vertex: an offset within
// 10 either way, and one small factor per weight, so the weights bend the mesh only a little
// around its offsets.
MeshModel benchModel() {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1, 1);
    Math::AffineTransformBuilder op(EXPRESSIONS + IDENTITIES, 3 * RANGE);
    for (int r = 0; r < 3 * RANGE; ++r) {
        op.translate()[static_cast<std::size_t>(r)] = 10 * value(random);
        for (int c = 0; c < EXPRESSIONS + IDENTITIES; ++c)
            op.linearPart().at(r, c) = 0.1f * value(random);
    }
    MeshModelBuilder builder(3, RANGE, EXPRESSIONS, IDENTITIES);
    builder.setOperator(object_cast<Math::AffineTransform>(op.build()));
    MeshTopologyBuilder topology;
    // A single triangle is topology enough here; the separators 0 and 3 enclose its three indices
    // as one part.
    topology.meshFaces() = {0, 1, 2};
    topology.partNames() = {String("face")};
    topology.partFacesSeparators() = {0, 3};
    builder.setTopology(object_cast<MeshTopology>(topology.build()));
    return object_cast<MeshModel>(builder.build());
}

void BM_SkullAgainstModelEvaluation(benchmark::State& state) {
    MeshModel model = benchModel();
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-12, 12);
    std::vector<glm::vec3> vertices(SKULL);
    // A braced list is evaluated from left to right, so the three draws fall on x, y and z in a
    // fixed order and the points are the same on every run.
    for (glm::vec3& v : vertices)
        v = {value(random), value(random), value(random)};
    MeshTopologyBuilder skullFaces;
    // The skull's vertices are numbered after the face's: the first is 1000, and with 300 of them
    // the last is 1299.
    skullFaces.meshFaces() = {RANGE, RANGE + 1, RANGE + 2};
    skullFaces.partNames() = {String("skull")};
    skullFaces.partFacesSeparators() = {0, 3};
    std::vector<SimilarityTransform2D<float>> uv{{1, 0, 0, 0}, {1, 0, 0, 0}};
    SkullRegressor skull(vertices, object_cast<MeshTopology>(skullFaces.build()), uv, 0, RANGE, {1, 0.5f, 0.7f});
    Shape3D face;
    face.setModel(model);
    // The weights are set before the face is added to the list, so the shape that goes in already
    // has them.
    for (float& w : face.identityWeights())
        w = 0.3f;
    List<ShapeBase> shapes;
    shapes.add(face);
    ShapeRegressionContext context;
    // Left empty: process is handed a picture, but this benchmark has none to give.
    NnInterpolation noPicture;
    skull.process(noPicture, shapes, context);  // binds once, outside the rounds
    std::vector<float> weights(EXPRESSIONS + IDENTITIES, 0.3f);
    // Three floats per vertex, the operator's full output of 3000 values.
    std::vector<float> mesh(3 * RANGE);
    std::size_t sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf(
                [&] { sink += static_cast<std::size_t>(skull.process(noPicture, shapes, context).size()); });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Evaluates the whole mesh from offset 0 for all 60 weights, the plain matrix work
                // to set the skull against.
                model.getOperator()->evaluateSubrange(weights, mesh, 0);
                sink += static_cast<std::size_t>(mesh[0] > 0);
            });
        });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_SkullAgainstModelEvaluation)->UseManualTime();

}  // namespace

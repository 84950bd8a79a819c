/*
 * Moves a 2D shape's landmarks by running a regression forest over 16-bit features taken from the
 * shape and the image, and offers a builder that assembles and validates such a model. Both
 * process and computeBinaryFeatures work on a second handle to the shape, call computeFeatures,
 * then send every tree through walkForest. They differ in the result: process sums leaf rows and
 * maps them to landmark offsets, while computeBinaryFeatures returns the leaf indices. The walking
 * code does not test indices, so it relies on the invariants that checkErt16Model establishes in
 * build. Scratch vectors come from static pools shared by all regressors.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Regressors/internal/Ert16Model.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/AccumulateVectors.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/ScratchVectorPool.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

using Detail::Ert16Fields;

namespace {

Ert16Fields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<Ert16Fields>(object); }

// Each operation keeps its own pair of process-wide pools.
struct ProcessPools {};
struct BinaryFeaturePools {};
// The tag type only selects the instantiation: each tag gets its own function-local static,
// constructed on first use.
template <class Operation>
Detail::ScratchVectorPool<short>& featurePool() {
    static Detail::ScratchVectorPool<short> pool;
    return pool;
}
template <class Operation>
Detail::ScratchVectorPool<short const*>& rowPool() {
    static Detail::ScratchVectorPool<short const*> pool;
    return pool;
}

bool testHolds(Ert16Node const& node, short const* features) {
    // Subtracting as unsigned and narrowing to 16 bits makes the difference wrap instead of
    // saturating. For example, 30000 - (-30000) = 60000 becomes -5536, so the test holds for a
    // threshold of 0. A wider comparison would send such samples to another leaf.
    auto diff = static_cast<std::int16_t>(static_cast<std::uint16_t>(features[node.featureA]) -
                                          static_cast<std::uint16_t>(features[node.featureB]));
    return diff <= node.threshold;
}

// The plain walk; the reached leaf index.
int walk(Ert16Tree const& tree, short const* features) {
    // Stops at the first index past the nodes, so the tree need not be complete, and a tree
    // without nodes gives leaf 0. With 3 nodes, failing and then holding goes 0, 1, 4, which is
    // leaf 4 - 3 = 1.
    std::size_t count = tree.nodes.size();
    std::size_t i = 0;
    while (i < count)
        i = 2 * i + 1 + (testHolds(tree.nodes[i], features) ? 1 : 0);
    return static_cast<int>(i - count);
}

// A complete tree of exactly DEPTH levels, unrolled.
template <int DEPTH>
int walkDepth(Ert16Tree const& tree, short const* features) {
    // Nothing here looks at the node count: the tree must hold exactly 2^DEPTH - 1 nodes,
    // otherwise the loop reads past them or returns a wrong leaf. The groups from
    // computeErt16DepthGroupEnds meet this condition.
    Ert16Node const* nodes = tree.nodes.data();
    std::size_t i = 0;
    for (int level = 0; level < DEPTH; ++level)
        i = 2 * i + 1 + static_cast<std::size_t>(testHolds(nodes[i], features));
    return static_cast<int>(i - ((std::size_t{1} << DEPTH) - 1));
}

using WalkFunction = int (*)(Ert16Tree const&, short const*);
// Indexed by level, so entry n must walk trees of n levels. Raising DEPTH_GROUPS without adding
// entries would leave null pointers at the end.
constexpr WalkFunction DEPTH_WALKS[Ert16Limits::DEPTH_GROUPS] = {&walkDepth<0>, &walkDepth<1>, &walkDepth<2>,
                                                                 &walkDepth<3>, &walkDepth<4>, &walkDepth<5>};

// Calls visit(tree index, leaf) for every tree from `start` on, in forest order.
template <class Visit>
void walkForest(Ert16Fields const& f, std::size_t start, short const* features, Visit&& visit) {
    // k runs on across all the loops, because the group ends are cumulative positions in the
    // forest. With ends 1, 1, 4, 4, 4, 4 and six trees, tree 0 has no nodes, trees 1 to 3 use the
    // two-level walk, and trees 4 and 5 fall through to the plain walk. Without ends, every tree
    // takes the plain walk.
    std::size_t k = start;
    if (!f.depthGroupEnds.empty()) {
        for (int level = 0; level < Ert16Limits::DEPTH_GROUPS && level < static_cast<int>(f.depthGroupEnds.size());
             ++level) {
            std::size_t end = f.depthGroupEnds[static_cast<std::size_t>(level)];
            for (; k < end; ++k)
                visit(k, DEPTH_WALKS[level](f.forest[k], features));
        }
    }
    for (; k < f.forest.size(); ++k)
        visit(k, walk(f.forest[k], features));
}

// The feature vector of steps 1-5: refits the shape into the mean shape's frame and
// samples the image. False, the shape untouched, when the model cannot take it.
bool computeFeatures(Ert16Fields const& f, ImageDecorator const& image, Shape2D& shape, std::vector<short>& features) {
    int n = shape.getLandmarkCount();
    bool withOperator = !f.shapeFeaturesOperatorPtr.isNone();
    Polymorphic<Math::Operator<float>> op(f.shapeFeaturesOperatorPtr);
    // These bounds cover later unchecked accesses: process reads transform rows 2i and 2i + 1 for
    // each landmark, and the operator input is written at the same indices below.
    if (!BV_CHECK_MSG(f.unitsTransform.rows() >= 2 * n && (!withOperator || op->inputDimension() >= 2 * n) &&
                          !f.featurePointEncodingPtr.isNone() && !f.meanShape.isNone(),
                      Diagnostics::Levels::REPORT, "the ERT16 model cannot take a shape of %d landmarks", n))
        return false;
    Polymorphic<FeaturePointEncoding> encoding(f.featurePointEncodingPtr);

    std::span<Point<float>> local = shape.localLandmarks();
    SimilarityTransform2D<float>& transform = shape.transform2D();
    ShapeUtils::refit2D(f.meanShape, local, transform);

    // The extra slot is feature 0, which stays zero, so a node can test a single feature by
    // pairing it with index 0. With 10 operator outputs and 50 points the vector has 61 entries:
    // the zero, outputs at 1 to 10, samples at 11 to 60. Without an operator the samples start at
    // 0.
    std::size_t shapeFeatures = withOperator ? static_cast<std::size_t>(op->outputDimension()) + 1 : 0;
    auto points = static_cast<std::size_t>(encoding->getPointCount());
    features.assign(shapeFeatures + points, 0);
    if (withOperator) {
        std::vector<float> input(static_cast<std::size_t>(op->inputDimension()), 0.0f);
        std::vector<float> output(static_cast<std::size_t>(op->outputDimension()), 0.0f);
        for (std::size_t i = 0; i < local.size(); ++i) {
            input[2 * i] = local[i].x;
            input[2 * i + 1] = local[i].y;
        }
        // An operator with exactly one input more than the coordinates gets a constant 1 there,
        // which can serve as a bias term. For 68 landmarks that is input[136] of 137. Any other
        // surplus inputs stay zero.
        if (input.size() == 2 * local.size() + 1)
            input.back() = 1.0f;
        op->evaluate(input, output);
        for (std::size_t i = 1; i < shapeFeatures; ++i) {
            float rounded = std::round(output[i - 1]);
            // Clamping comes before the cast because converting a float outside the range of short
            // is undefined.
            features[i] = static_cast<short>(std::clamp(rounded, -32768.0f, 32767.0f));
        }
    }
    std::span<short> samples = std::span(features).subspan(shapeFeatures);
    bool placed = encoding->computeFeatureVector(image, local, transform, samples);
    return BV_CHECK_MSG(placed, Diagnostics::Levels::REPORT, "the feature points need landmarks a shape of %d lacks",
                        n);
}

// Blocks of four go into separate partial sums and the remainder is added one by one: 10 columns
// make two blocks and two single steps. Regrouping the additions can change the rounding of the
// result.
float dot(float const* row, float const* units, int cols) {
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int c = 0;
    for (; c + 4 <= cols; c += 4) {
        s0 += row[c] * units[c];
        s1 += row[c + 1] * units[c + 1];
        s2 += row[c + 2] * units[c + 2];
        s3 += row[c + 3] * units[c + 3];
    }
    float sum = (s0 + s1) + (s2 + s3);
    for (; c < cols; ++c)
        sum += row[c] * units[c];
    return sum;
}

}  // namespace

Ert16Regressor::Ert16Regressor() {
    Detail::ObjectDetails::emplaceFields<Ert16Fields>(*this);
    Detail::ObjectDetails::setClass<Ert16Regressor>(*this);
}

Detail::Ert16Fields const& Detail::ert16Model(Ert16Regressor const& regressor) { return fieldsOf(regressor); }

// Returns one cumulative end per level and advances only while tree sizes follow in ascending
// order. Node counts 0, 3, 3, 1 give ends 1, 1, 3, 3, 3, 3; the last tree comes too late for its
// group and is left to the plain walk.
std::vector<std::size_t> Detail::computeErt16DepthGroupEnds(std::vector<Ert16Tree> const& forest) {
    std::vector<std::size_t> ends;
    std::size_t k = 0;
    for (int level = 0; level < Ert16Limits::DEPTH_GROUPS; ++level) {
        std::size_t nodes = (std::size_t{1} << level) - 1;
        while (k < forest.size() && forest[k].nodes.size() == nodes)
            ++k;
        ends.push_back(k);
    }
    return ends;
}

bool Detail::checkErt16Model(Ert16Regressor const& regressor) {
    Ert16Fields const& f = fieldsOf(regressor);
    auto report = [](char const* what) {
        BV_CHECK_MSG(false, Diagnostics::Levels::REPORT, "ERT16 model: %s", what);
        return false;
    };
    if (f.featurePointEncodingPtr.isNone())
        return report("no feature-point encoding");
    if (f.meanShape.isNone())
        return report("no mean shape");
    Polymorphic<FeaturePointEncoding> encoding(f.featurePointEncodingPtr);
    // Shapes are refitted to the mean shape: its landmarks must place every feature point.
    std::vector<Point<float>> points(static_cast<std::size_t>(encoding->getPointCount()));
    if (!encoding->computeFeaturePoints(f.meanShape.getLocalLandmarks(), points))
        return report("the encoding names landmarks the mean shape lacks");
    // A forest without trees is valid, since process then returns before using the model.
    if (f.forest.empty())
        return true;
    Polymorphic<Math::Operator<float>> op(f.shapeFeaturesOperatorPtr);
    // Must match the vector length computeFeatures builds, including the extra zero slot, because
    // testHolds indexes it unchecked.
    std::size_t length = static_cast<std::size_t>(encoding->getPointCount()) +
                         (op.isNone() ? 0 : static_cast<std::size_t>(op->outputDimension()) + 1);
    int d = f.forest.front().leaves.cols();
    // process takes width and stride from the first tree and applies them to every leaf row, so
    // all trees must agree.
    for (Ert16Tree const& tree : f.forest) {
        if (tree.leaves.cols() != d)
            return report("trees of different output dimensions");
        for (Ert16Node const& node : tree.nodes)
            if (node.featureA >= length || node.featureB >= length)
                return report("a feature index beyond the feature vector");
    }
    // Equality is allowed; it just leaves no output over for a confidence.
    if (f.unitsTransform.cols() > d)
        return report("more units transform columns than tree outputs");
    return true;
}

void Ert16Regressor::process(ImageDecorator const& image, ShapeBase& base, ShapeRegressionContext& context) const {
    Ert16Fields const& f = fieldsOf(*this);
    Shape2D shape = object_cast<Shape2D>(base);
    if (shape.isNone() || f.forest.empty())
        return;
    auto features = featurePool<ProcessPools>().take();
    // All changes go to this handle, and base is assigned only at the end, so a failure in
    // computeFeatures leaves the caller's shape as it was.
    Shape2D work = shape;
    if (!computeFeatures(f, image, work, *features))
        return;
    Ert16Tree const& first = f.forest.front();
    int d = first.leaves.cols();
    int stride = first.leaves.stride();
    auto* accumulator = static_cast<short*>(Detail::aligned_malloc(static_cast<std::size_t>(stride) * 2 + 16, 16));
    std::fill(accumulator, accumulator + stride, short{0});
    std::size_t start = 0;
    // A first tree without nodes is a constant term: its row 0 seeds the sum, and the walk starts
    // at tree 1 so that it is not added twice.
    if (first.nodes.empty()) {
        if (first.leaves.rows() > 0)
            std::copy(first.leaves.row(0), first.leaves.row(0) + d, accumulator);
        start = 1;
    }
    auto rows = rowPool<ProcessPools>().take();
    // A pooled vector still holds row pointers from an earlier call, possibly of another
    // regressor, so it must be emptied before use.
    rows->clear();
    rows->reserve(f.forest.size());
    walkForest(f, start, features->data(), [&](std::size_t k, int leaf) {
        Ert16Tree const& tree = f.forest[k];
        if (leaf < tree.leaves.rows())
            rows->push_back(tree.leaves.row(leaf));
    });
    Detail::accumulateVectorsAligned<short>(accumulator, *rows, stride);

    std::vector<float> units(static_cast<std::size_t>(stride) + 4, 0.0f);
    for (int k = 0; k < stride; ++k)
        units[static_cast<std::size_t>(k)] = accumulator[k];
    Detail::aligned_free(accumulator);
    Math::PaddedMatrix<float> const& u = f.unitsTransform;
    std::span<Point<float>> local = work.localLandmarks();
    for (std::size_t i = 0; i < local.size(); ++i) {
        // The landmarks were refitted before sampling, so the offsets are added in the mean
        // shape's frame.
        local[i].x += dot(u.row(static_cast<int>(2 * i)), units.data(), u.cols());
        local[i].y += dot(u.row(static_cast<int>(2 * i + 1)), units.data(), u.cols());
    }
    // The first output past the mapped columns is the confidence: with 20 outputs and 19 columns,
    // units[19]. When all outputs are mapped, the context keeps its previous value.
    if (u.cols() < d)
        context.confidence = static_cast<double>(units[static_cast<std::size_t>(u.cols())]);
    static_cast<Object&>(base) = work;
}

std::vector<std::uint8_t> Ert16Regressor::computeBinaryFeatures(ImageDecorator const& image,
                                                                ShapeBase const& base) const {
    Ert16Fields const& f = fieldsOf(*this);
    std::vector<std::uint8_t> leaves;
    Shape2D shape = object_cast<Shape2D>(base);
    if (shape.isNone() || f.forest.empty())
        return leaves;
    auto features = featurePool<BinaryFeaturePools>().take();
    // A handle of its own, so refitting detaches from the caller's shape.
    Shape2D work = shape;
    if (!computeFeatures(f, image, work, *features))
        return leaves;
    // A constant first tree has no decision to report, so the result is then one entry shorter
    // than the forest.
    std::size_t start = f.forest.front().nodes.empty() ? 1 : 0;
    leaves.reserve(f.forest.size());
    auto rows = rowPool<BinaryFeaturePools>().take();
    rows->clear();
    rows->reserve(f.forest.size());
    bool fits = true;
    walkForest(f, start, features->data(), [&](std::size_t k, int leafIndex) {
        Ert16Tree const& tree = f.forest[k];
        if (leafIndex < tree.leaves.rows())
            rows->push_back(tree.leaves.row(leafIndex));
        // Eight full levels still fit, with leaves 0 to 255. Once one index fails, the flag
        // suppresses further reports, and the whole result is dropped after the walk.
        if (fits && !BV_CHECK(0 <= leafIndex && leafIndex < 256, Diagnostics::Levels::REPORT))
            fits = false;
        leaves.push_back(static_cast<std::uint8_t>(leafIndex));
    });
    if (!fits)
        leaves.clear();
    return leaves;
}

template <>
struct ObjectFields<Detail::Ert16RegressorBuilder> {
    Ert16Regressor regressor;
};

namespace Detail {

namespace {
using Ert16BuilderFields = VirtualObjectFields<Ert16RegressorBuilder>;
Ert16BuilderFields& builderOf(Object const& object) { return ObjectDetails::fields<Ert16BuilderFields>(object); }
// Goes from builder to held regressor to its fields, so the ref methods below edit the model in
// place, without any check until build.
Ert16Fields& heldOf(Object const& builder) { return fieldsOf(builderOf(builder).regressor); }
}  // namespace

Ert16RegressorBuilder::Ert16RegressorBuilder() {
    ObjectDetails::emplaceFields<Ert16BuilderFields>(*this);
    ObjectDetails::setClass<Ert16RegressorBuilder>(*this);
}

Shape2D& Ert16RegressorBuilder::refMeanShape() { return heldOf(*this).meanShape; }
Math::PaddedMatrix<float>& Ert16RegressorBuilder::refUnitsTransform() { return heldOf(*this).unitsTransform; }
std::vector<Ert16Tree>& Ert16RegressorBuilder::refForest() { return heldOf(*this).forest; }
Polymorphic<FeaturePointEncoding>& Ert16RegressorBuilder::refFeaturePointEncodingPtr() {
    return heldOf(*this).featurePointEncodingPtr;
}
std::vector<std::uint8_t>& Ert16RegressorBuilder::refAdditionalUnitIndices() {
    return heldOf(*this).additionalUnitIndices;
}
std::int32_t& Ert16RegressorBuilder::refVersion() { return heldOf(*this).version; }
Polymorphic<Math::Operator<float>>& Ert16RegressorBuilder::refShapeFeaturesOperatorPtr() {
    return heldOf(*this).shapeFeaturesOperatorPtr;
}

void Ert16RegressorBuilder::baseOn(Ert16Regressor const& other) {
    Ert16Fields const& o = fieldsOf(other);
    Ert16Fields& f = heldOf(*this);
    f.meanShape = o.meanShape;
    f.unitsTransform = o.unitsTransform;
    f.forest = o.forest;
    f.featurePointEncodingPtr = o.featurePointEncodingPtr;
    f.additionalUnitIndices = o.additionalUnitIndices;
    f.shapeFeaturesOperatorPtr = o.shapeFeaturesOperatorPtr;
    f.version = o.version;
    // The forest can still be edited through refForest, and walkDepth trusts the ends. Leaving
    // them empty sends every tree through the plain walk, which reads the actual node counts and
    // reaches the same leaves.
    f.depthGroupEnds.clear();
}

Object Ert16RegressorBuilder::build() const {
    Ert16Regressor const& held = builderOf(*this).regressor;
    if (!checkErt16Model(held))
        return Object(None{});
    return held;
}

}  // namespace Detail
}  // namespace BV

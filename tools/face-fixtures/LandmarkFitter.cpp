/*
 * Trains a cascade of boosted 16-bit regression trees that moves a starting face shape towards
 * known landmarks, plus a linear confidence score built from single-test trees. Renders give the
 * mean shape, perturbed starts on them become samples, and the levels are fitted one after
 * another; each moves the samples, so the next learns what is left. The samples that reach the
 * last level, joined by real faces and faceless crops, then train the confidence. One seeded
 * random stream runs through the whole fit, so adding or reordering a draw changes everything
 * after it. Two builders at the end split the result: start, earlier levels and confidence in one
 * regressor, the last level in the other.
 */
#include "tools/face-fixtures/LandmarkFitter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeInitializationRegressor.h"
#include "tools/face-fixtures/FaceRenderer.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace QuorFaceFixtures {

namespace {

using namespace FaceLayoutConstants;
using BV::Point;

// Residuals and directions lay the landmarks out as x at 2·l and y at 2·l + 1.
constexpr int DIMENSIONS = 2 * static_cast<int>(TRACKED_LANDMARKS);
// The largest sum the trees of one level may reach in any output (16-bit accumulation).
constexpr double ACCUMULATION_LIMIT = 30000.0;
// Upper bound of the factor that turns real leaf values into 16-bit integers. It applies when the
// leaves are small or all zero, where dividing the accumulation limit by their sum would give a
// huge or infinite factor.
constexpr double LEAF_SCALE_LIMIT = 8192.0;
constexpr double CONFIDENCE_THRESHOLD_SPREAD = 8.0;
// Where the confidence samples: within a tenth of the face around the landmarks.
constexpr double CONFIDENCE_RADIUS = 0.1;

// One training example. The truth is in image coordinates and is read only by fitLevel; real faces
// and faceless crops leave it empty because they serve the confidence alone. The shape is the
// current estimate and changes as levels are applied.
struct Sample {
    BV::BoxBlurInterpolation image{BV::None{}};
    std::vector<Point<float>> truth;
    BV::Shape2D shape;
};

BV::Rectangle<double> toRectangle(cv::Rect2f box) { return {box.x, box.y, box.width, box.height}; }

// The shape the pipeline starts a face from: the initial shape placed on a detector box.
BV::Shape2D startOnBox(const BV::ShapeInitializationRegressor& initialization, const BV::ImageDecorator& image,
                       cv::Rect2f box) {
    BV::Shape2D shape = BV::ShapeUtils::buildInitialShapeFromFaceRect(toRectangle(box));
    BV::ShapeRegressionContext context;
    initialization.process(image, shape, context);
    return shape;
}

// The initial shape fitted onto known landmarks, as a followed face starts each frame.
BV::Shape2D startOnLandmarks(const BV::ShapeInitializationRegressor& initialization, const BV::ImageDecorator& image,
                             const std::vector<Point<float>>& landmarks) {
    // The landmarks go in as local ones under the default transform, so callers must pass image
    // coordinates; the initialization then replaces them with the initial shape fitted onto them.
    BV::Shape2D shape;
    shape.setLocalLandmarks(landmarks);
    BV::ShapeRegressionContext context;
    initialization.process(image, shape, context);
    return shape;
}

// A random similarity around `about`: a turn of up to ±turn radians, a scale of 1 ± grow and a
// shift of up to ±shift on either axis. The point `about` itself moves by the shift alone.
BV::SimilarityTransform2D<float> jitter(SeededRandom& random, Point<float> about, double turn, double grow,
                                        double shift) {
    const double angle = random.uniform(-turn, turn);
    const double s = 1.0 + random.uniform(-grow, grow);
    const float a = static_cast<float>(s * std::cos(angle)), b = static_cast<float>(s * std::sin(angle));
    // Declarators are initialised in order, so dx is drawn before dy and a seed keeps its meaning.
    const float dx = static_cast<float>(random.uniform(-shift, shift)),
                dy = static_cast<float>(random.uniform(-shift, shift));
    // p → about + R·(p − about) + d
    return {a, b, about.x - (a * about.x - b * about.y) + dx, about.y - (b * about.x + a * about.y) + dy};
}

// The shape in the level's frame: refitted onto the mean shape, as the regressor does.
struct Refitted {
    std::vector<Point<float>> local;
    BV::SimilarityTransform2D<float> transform;
};

// Works on copies of the landmarks and the transform, so the sample's own shape stays as it is.
// Residuals and feature points both use this frame, which makes them comparable across faces of
// different size, place and roll.
Refitted refitted(const BV::Shape2D& meanShape, const BV::Shape2D& shape) {
    Refitted r{{shape.getLocalLandmarks().begin(), shape.getLocalLandmarks().end()}, shape.getTransform2D()};
    BV::ShapeUtils::refit2D(meanShape, r.local, r.transform);
    return r;
}

// A tree before its leaves become integers. The leaves stay real numbers until the whole level is
// fitted, since the common scale depends on every tree in it.
struct TreeFit {
    BV::Ert16Tree tree;
    std::vector<std::vector<double>> leaves;  // unquantised, four rows
};

// Features of every sample at the encoding's points.
std::vector<std::vector<short>> featuresOf(const std::vector<Sample>& samples, const std::vector<Refitted>& frames,
                                           const BV::AnchorOffsetPointEncoding& encoding) {
    // One row per sample, one column per feature point; frames[i] must be the refitted frame of
    // samples[i].
    std::vector<std::vector<short>> features(samples.size(),
                                             std::vector<short>(static_cast<std::size_t>(encoding.getPointCount())));
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (!encoding.computeFeatureVector(samples[i].image, frames[i].local, frames[i].transform, features[i]))
            throw std::logic_error("feature points cannot be computed");
    return features;
}

// The node test. The difference wraps to 16 bits instead of widening: 30000 − (−10000) is 40000,
// which becomes −25536 and so passes a threshold of 0. Equality passes too. Fitting has to use
// this same arithmetic throughout, or a sample would land in a leaf it was not counted for.
bool holds(const std::vector<short>& f, const BV::Ert16Node& node) {
    auto diff = static_cast<std::int16_t>(static_cast<std::uint16_t>(f[node.featureA]) -
                                          static_cast<std::uint16_t>(f[node.featureB]));
    return diff <= node.threshold;
}

// The split of `members` that most reduces the squared residual.
BV::Ert16Node bestSplit(const std::vector<std::vector<short>>& features,
                        const std::vector<std::vector<double>>& residuals, const std::vector<std::size_t>& members,
                        int candidates, SeededRandom& random) {
    const std::size_t points = features.front().size();
    const std::size_t dims = residuals.front().size();
    std::vector<double> total(dims, 0.0);
    for (std::size_t i : members)
        for (std::size_t d = 0; d < dims; ++d)
            total[d] += residuals[i][d];
    // The fallback when no candidate separates the members: a feature minus itself is 0, which is
    // below the largest threshold, so every sample passes.
    BV::Ert16Node best{0, 0, std::numeric_limits<std::int16_t>::max()};
    // Below any real score, because a valid split can score exactly 0 and should still replace the
    // fallback.
    double bestScore = -1;
    std::vector<double> left(dims);
    for (int c = 0; c < candidates && !members.empty(); ++c) {
        BV::Ert16Node node;
        node.featureA = static_cast<std::uint16_t>(random.index(points));
        node.featureB = static_cast<std::uint16_t>(random.index(points));
        const std::vector<short>& pick = features[members[random.index(members.size())]];
        // The threshold is a member's own difference, so that member passes the test and the
        // passing side has at least one sample.
        node.threshold = static_cast<std::int16_t>(pick[node.featureA] - pick[node.featureB]);
        std::fill(left.begin(), left.end(), 0.0);
        std::size_t leftCount = 0;
        for (std::size_t i : members)
            if (!holds(features[i], node)) {
                // Despite the usual reading, `left` gathers the samples that fail the test,
                // matching the lower child in leafOf.
                ++leftCount;
                for (std::size_t d = 0; d < dims; ++d)
                    left[d] += residuals[i][d];
            }
        const std::size_t rightCount = members.size() - leftCount;
        // A one-sided split tells nothing and would divide by zero below. It happens, for example,
        // when both features are the same point: every difference is 0 and everyone passes.
        if (leftCount == 0 || rightCount == 0)
            continue;
        // Sum of squares of each side over its count. The squared residual before the split is the
        // same for every candidate, so the largest score leaves the smallest error. With residuals
        // 1, 1, −1, −1, separating the signs scores 4/2 + 4/2 = 4, while mixing them evenly scores
        // 0.
        double score = 0;
        for (std::size_t d = 0; d < dims; ++d) {
            const double right = total[d] - left[d];
            score +=
                left[d] * left[d] / static_cast<double>(leftCount) + right * right / static_cast<double>(rightCount);
        }
        if (score > bestScore) {
            bestScore = score;
            best = node;
        }
    }
    return best;
}

// Nodes are stored level by level: node i has its failing child at 2i + 1 and its passing child at
// 2i + 2, and indices past the nodes are leaves. With three nodes, passing the root leads to 2,
// failing there leads to 5, and 5 − 3 gives leaf 2. A tree without nodes yields leaf 0.
int leafOf(const BV::Ert16Tree& tree, const std::vector<short>& f) {
    std::size_t i = 0;
    while (i < tree.nodes.size())
        i = 2 * i + 1 + (holds(f, tree.nodes[i]) ? 1 : 0);
    return static_cast<int>(i - tree.nodes.size());
}

// One depth-2 tree on the residuals; the residuals lose what its leaves predict.
TreeFit fitTree(const std::vector<std::vector<short>>& features, std::vector<std::vector<double>>& residuals,
                int candidates, double shrinkage, SeededRandom& random) {
    TreeFit fit;
    std::vector<std::size_t> all(residuals.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // The push order is the layout leafOf relies on: the root, then the node for samples that fail
    // it, then the node for those that pass.
    fit.tree.nodes.push_back(bestSplit(features, residuals, all, candidates, random));
    std::vector<std::size_t> fails, passes;
    for (std::size_t i : all)
        (holds(features[i], fit.tree.nodes[0]) ? passes : fails).push_back(i);
    // An empty side is split on all samples instead, since bestSplit has nothing to pick a
    // threshold from without members. Its leaves then receive no samples and stay zero.
    fit.tree.nodes.push_back(bestSplit(features, residuals, fails.empty() ? all : fails, candidates, random));
    fit.tree.nodes.push_back(bestSplit(features, residuals, passes.empty() ? all : passes, candidates, random));

    const std::size_t dims = residuals.front().size();
    fit.leaves.assign(4, std::vector<double>(dims, 0.0));
    std::vector<std::size_t> counts(4, 0);
    std::vector<int> leaf(residuals.size());
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        leaf[i] = leafOf(fit.tree, features[i]);
        auto k = static_cast<std::size_t>(leaf[i]);
        ++counts[k];
        for (std::size_t d = 0; d < dims; ++d)
            fit.leaves[k][d] += residuals[i][d];
    }
    // A leaf predicts the mean residual of its samples, damped by the shrinkage. With a shrinkage
    // of 0.1, residuals 2 and 4 give 0.3, and the subtraction below leaves 1.7 and 3.7 for the
    // next tree. The count check keeps empty leaves from dividing by zero.
    for (std::size_t k = 0; k < 4; ++k)
        for (double& v : fit.leaves[k])
            v = counts[k] == 0 ? 0.0 : shrinkage * v / static_cast<double>(counts[k]);
    for (std::size_t i = 0; i < residuals.size(); ++i)
        for (std::size_t d = 0; d < dims; ++d)
            residuals[i][d] -= fit.leaves[static_cast<std::size_t>(leaf[i])][d];
    return fit;
}

// Draws the points whose brightness the trees compare: a random landmark as anchor and a random
// offset from it, spread according to `radius` in the mean shape's units.
BV::AnchorOffsetPointEncoding randomEncoding(int points, double radius, SeededRandom& random) {
    std::vector<std::uint16_t> anchors;
    std::vector<Point<float>> offsets;
    for (int p = 0; p < points; ++p) {
        anchors.push_back(static_cast<std::uint16_t>(random.index(TRACKED_LANDMARKS)));
        // A braced list is evaluated left to right, so x is drawn before y.
        offsets.push_back({static_cast<float>(random.normal(radius)), static_cast<float>(random.normal(radius))});
    }
    return BV::AnchorOffsetPointEncoder::makeEncoding(std::move(anchors), std::move(offsets));
}

// The leading principal directions of the residuals (rows), strongest first.
cv::Mat principalDirections(const std::vector<std::vector<double>>& residuals, int count) {
    // The residuals are not centred first, so an offset shared by all samples counts as a
    // direction worth learning. Only the upper triangle is summed; the loop after it mirrors the
    // rest.
    cv::Mat scatter = cv::Mat::zeros(DIMENSIONS, DIMENSIONS, CV_64F);
    for (const auto& r : residuals)
        for (int a = 0; a < DIMENSIONS; ++a)
            for (int b = a; b < DIMENSIONS; ++b)
                scatter.at<double>(a, b) += r[static_cast<std::size_t>(a)] * r[static_cast<std::size_t>(b)];
    for (int a = 0; a < DIMENSIONS; ++a)
        for (int b = 0; b < a; ++b)
            scatter.at<double>(a, b) = scatter.at<double>(b, a);
    cv::Mat values, vectors;
    // OpenCV returns the eigenvalues in descending order with the eigenvectors as rows, so the
    // first `count` rows are the strongest directions. The caller must keep `count` within
    // DIMENSIONS.
    cv::eigen(scatter, values, vectors);
    cv::Mat directions = vectors.rowRange(0, count).clone();
    // One sign per direction, so the fit does not hang on the solver's choice.
    for (int k = 0; k < count; ++k) {
        // An eigenvector is as valid negated as not; the component of largest magnitude is made
        // positive to settle it.
        int strongest = 0;
        for (int d = 1; d < DIMENSIONS; ++d)
            if (std::fabs(directions.at<double>(k, d)) > std::fabs(directions.at<double>(k, strongest)))
                strongest = d;
        if (directions.at<double>(k, strongest) < 0)
            directions.row(k) *= -1.0;
    }
    return directions;
}

// Rounds to the nearest integer and clamps symmetrically, so a value and its negative keep the
// same magnitude: 0.25 at a scale of 8192 becomes 2048. The clamp is a last guard, as the scales
// are chosen to keep the leaves within range.
short quantised(double value, double scale) {
    return static_cast<short>(std::clamp(std::lround(value * scale), -32767L, 32767L));
}

// Fits one level and moves `samples` by it. Residuals in the mean shape's frame are projected onto
// a few principal directions, the trees learn those coefficients, and the units transform turns
// tree output back into landmark offsets.
BV::Ert16Regressor fitLevel(std::vector<Sample>& samples, const BV::Shape2D& meanShape, const FitSettings& settings,
                            double radius, SeededRandom& random) {
    std::vector<Refitted> frames;
    std::vector<std::vector<double>> residuals;
    for (const Sample& s : samples) {
        frames.push_back(refitted(meanShape, s.shape));
        const Refitted& f = frames.back();
        // The transform leads from the local frame to the image, so its inverse brings the true
        // landmarks to where the local ones are.
        const BV::SimilarityTransform2D<float> back = f.transform.inverse();
        std::vector<double> r(DIMENSIONS);
        for (std::size_t l = 0; l < TRACKED_LANDMARKS; ++l) {
            Point<float> target = back(s.truth[l]);
            r[2 * l] = target.x - f.local[l].x;
            r[2 * l + 1] = target.y - f.local[l].y;
        }
        residuals.push_back(std::move(r));
    }
    // There are no more directions than landmark coordinates, so a larger setting is cut down.
    const int units = std::min(settings.units, DIMENSIONS);
    const cv::Mat directions = principalDirections(residuals, units);
    // The residual's projection on each direction. The trees predict these few numbers instead of
    // all the coordinates, which keeps the leaves short.
    std::vector<std::vector<double>> coefficients(samples.size(), std::vector<double>(static_cast<std::size_t>(units)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (int k = 0; k < units; ++k) {
            double c = 0;
            for (int d = 0; d < DIMENSIONS; ++d)
                c += directions.at<double>(k, d) * residuals[i][static_cast<std::size_t>(d)];
            coefficients[i][static_cast<std::size_t>(k)] = c;
        }

    BV::AnchorOffsetPointEncoding encoding = randomEncoding(settings.featurePoints, radius, random);
    const auto features = featuresOf(samples, frames, encoding);
    std::vector<TreeFit> trees;
    // Each call subtracts its tree's prediction from the coefficients, so the trees must be fitted
    // in sequence.
    for (int t = 0; t < settings.treesPerLevel; ++t)
        trees.push_back(fitTree(features, coefficients, settings.splitCandidates, settings.shrinkage, random));

    // The leaf scale: as fine as the 16-bit sums of every tree allow.
    double worst = 0;
    // For every unit, the largest leaf of each tree is added up, as though one face hit all of
    // them with the same sign. The worst unit sets the scale: two trees with 3 and 2 sum to 5,
    // 30000 / 5 = 6000 is under the limit, and the leaves become 18000 and 12000, together 30000.
    // The gap up to 32767 absorbs the rounding of single leaves.
    for (int k = 0; k < units; ++k) {
        double sum = 0;
        for (const TreeFit& fit : trees) {
            double largest = 0;
            for (const auto& row : fit.leaves)
                largest = std::max(largest, std::fabs(row[static_cast<std::size_t>(k)]));
            sum += largest;
        }
        worst = std::max(worst, sum);
    }
    const double scale = worst > 0 ? std::min(LEAF_SCALE_LIMIT, ACCUMULATION_LIMIT / worst) : LEAF_SCALE_LIMIT;

    BV::Detail::Ert16RegressorBuilder builder;
    builder.refMeanShape() = meanShape;
    builder.refFeaturePointEncodingPtr() = encoding;
    BV::Math::PaddedMatrix<float> transform(DIMENSIONS, units);
    // Directions are rows in the matrix above and columns here. Dividing by the scale undoes the
    // quantisation: a leaf of 18000 at scale 6000 moves the shape by 3 times the direction.
    for (int d = 0; d < DIMENSIONS; ++d)
        for (int k = 0; k < units; ++k)
            transform.at(d, k) = static_cast<float>(directions.at<double>(k, d) / scale);
    builder.refUnitsTransform() = transform;
    for (TreeFit& fit : trees) {
        BV::Ert16Tree tree{fit.tree.nodes, {}};
        BV::Math::initPaddedInt16Matrix(tree.leaves, static_cast<int>(fit.leaves.size()), units);
        for (std::size_t r = 0; r < fit.leaves.size(); ++r)
            for (int k = 0; k < units; ++k)
                tree.leaves.at(static_cast<int>(r), k) = quantised(fit.leaves[r][static_cast<std::size_t>(k)], scale);
        builder.refForest().push_back(std::move(tree));
    }
    BV::Ert16Regressor level = BV::object_cast<BV::Ert16Regressor>(builder.build());
    // An empty object from the builder means the model was refused; stopping here keeps it out of
    // the cascade.
    if (level.isNone())
        throw std::logic_error("the fitted ERT16 level breaks the model's rules");
    // The samples advance through the finished, quantised level rather than the real-valued trees,
    // so the next level learns from what the model will actually output, rounding included.
    for (Sample& s : samples) {
        BV::ShapeRegressionContext context;
        level.process(s.image, s.shape, context);
    }
    return level;
}

// Ridge regression of ±1 labels on stump indicators; w[0] is the bias.
std::vector<double> fitLinear(const std::vector<std::vector<short>>& features, const std::vector<BV::Ert16Node>& stumps,
                              const std::vector<double>& labels) {
    // One column for the bias, then one per stump. The products are summed into the normal
    // equations sample by sample, so the full indicator matrix is never stored.
    const int n = static_cast<int>(stumps.size()) + 1;
    cv::Mat normal = cv::Mat::zeros(n, n, CV_64F), right = cv::Mat::zeros(n, 1, CV_64F);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < features.size(); ++i) {
        x[0] = 1;
        for (std::size_t s = 0; s < stumps.size(); ++s)
            x[s + 1] = holds(features[i], stumps[s]) ? 1.0 : 0.0;
        for (int a = 0; a < n; ++a) {
            right.at<double>(a) += x[static_cast<std::size_t>(a)] * labels[i];
            for (int b = 0; b < n; ++b)
                normal.at<double>(a, b) += x[static_cast<std::size_t>(a)] * x[static_cast<std::size_t>(b)];
        }
    }
    // Grows with the number of samples, so the damping stays in proportion to the data: 2000
    // samples and 99 stumps give 0.05 · 2000 / 100 = 1.
    const double ridge = 0.05 * static_cast<double>(features.size()) / n;
    // Starts at 1 to leave the bias undamped. The added diagonal also keeps the matrix positive
    // definite, which Cholesky needs, when two stumps agree on every sample or one passes them
    // all.
    for (int a = 1; a < n; ++a)
        normal.at<double>(a, a) += ridge;
    cv::Mat w;
    cv::solve(normal, right, w, cv::DECOMP_CHOLESKY);
    return {w.begin<double>(), w.end<double>()};
}

// Learns to tell faces from other crops by their shapes as the earlier levels left them, and
// stores the result as a regressor that leaves the landmarks where they are. It sets both the
// confidence and its calibration, which belong together because they share the scale.
void fitConfidence(LandmarkModels& models, std::vector<Sample>& faces, std::vector<Sample>& others,
                   const FitSettings& settings, SeededRandom& random) {
    const BV::Shape2D& meanShape = models.initialShape;
    std::vector<Sample*> all;
    std::vector<double> labels;
    for (Sample& s : faces) {
        all.push_back(&s);
        labels.push_back(1.0);
    }
    for (Sample& s : others) {
        all.push_back(&s);
        labels.push_back(-1.0);
    }
    // featuresOf wants one contiguous list, so faces and others are copied into it in the order of
    // the labels; frames, features and labels are matched by index from here on.
    std::vector<Sample> copies;
    std::vector<Refitted> frames;
    for (Sample* s : all) {
        frames.push_back(refitted(meanShape, s->shape));
        copies.push_back(*s);
    }
    BV::AnchorOffsetPointEncoding encoding = randomEncoding(settings.featurePoints, CONFIDENCE_RADIUS, random);
    const auto features = featuresOf(copies, frames, encoding);
    std::vector<BV::Ert16Node> stumps;
    for (int s = 0; s < settings.confidenceStumps; ++s) {
        BV::Ert16Node node;
        node.featureA = static_cast<std::uint16_t>(random.index(features.front().size()));
        node.featureB = static_cast<std::uint16_t>(random.index(features.front().size()));
        // Near-zero thresholds: which of two points is brighter, a test that carries
        // over from the renders' contrast to a real face's.
        node.threshold = static_cast<std::int16_t>(
            std::lround(random.uniform(-CONFIDENCE_THRESHOLD_SPREAD, CONFIDENCE_THRESHOLD_SPREAD)));
        stumps.push_back(node);
    }
    const std::vector<double> w = fitLinear(features, stumps, labels);
    double sum = 0;
    for (double v : w)
        sum += std::fabs(v);
    // The same bound as for a level, but on a single output: the bias and all stump weights
    // together stay within the accumulation limit. The calibration divides by this scale again, so
    // at 6000 a raw sum of 6000 gives 0.5 + 0.5 = 1 and −6000 gives 0.
    const double scale = sum > 0 ? std::min(LEAF_SCALE_LIMIT, ACCUMULATION_LIMIT / sum) : LEAF_SCALE_LIMIT;

    BV::Detail::Ert16RegressorBuilder builder;
    builder.refMeanShape() = meanShape;
    builder.refFeaturePointEncodingPtr() = encoding;
    // One zero column: the landmarks stay; the second output is the confidence.
    builder.refUnitsTransform() = BV::Math::PaddedMatrix<float>(DIMENSIONS, 1);
    // The bias tree's one leaf and each stump's leaf when its test holds carry the weight
    // in the confidence unit; the other leaves are zero.
    auto weighted = [&](std::vector<BV::Ert16Node> nodes, double weight) {
        BV::Ert16Tree tree{std::move(nodes), {}};
        // A stump has a failing leaf 0 and a passing leaf 1, the bias tree a single leaf 0, so
        // rows − 1 is the right row for both. Column 0 belongs to the zero landmark unit, column 1
        // to the confidence.
        const int rows = tree.nodes.empty() ? 1 : 2;
        BV::Math::initPaddedInt16Matrix(tree.leaves, rows, 2);
        tree.leaves.at(rows - 1, 1) = quantised(weight, scale);
        return tree;
    };
    builder.refForest().push_back(weighted({}, w[0]));
    for (std::size_t s = 0; s < stumps.size(); ++s)
        builder.refForest().push_back(weighted({stumps[s]}, w[s + 1]));
    models.confidence = BV::object_cast<BV::Ert16Regressor>(builder.build());
    if (models.confidence.isNone())
        throw std::logic_error("the fitted confidence model breaks the model's rules");
    // ±1 ↦ 1 / 0.
    models.calibration = BV::ConfidenceRegressor(0.5 / scale, 0.5);
}

// Faces found in one picture share its pixels through the matrix header, so the picture must be
// treated as read-only.
struct RealFace {
    cv::Mat picture;
    cv::Rect2f box;
};

cv::Mat readGrey(const std::string& path) {
    // imread reports a missing or undecodable file as an empty matrix, not as an exception.
    cv::Mat picture = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (picture.empty())
        throw std::runtime_error("cannot read the picture " + path);
    return picture;
}

std::vector<RealFace> realFaces(const FitSettings& settings) {
    std::vector<RealFace> faces;
    // Without pictures the cascade is not loaded, so its path may then be left unset.
    if (settings.realFacePictures.empty())
        return faces;
    cv::CascadeClassifier cascade(settings.faceCascade);
    if (cascade.empty())
        throw std::runtime_error("cannot read the face cascade " + settings.faceCascade);
    for (const std::string& path : settings.realFacePictures) {
        const cv::Mat picture = readGrey(path);
        std::vector<cv::Rect> found;
        cascade.detectMultiScale(picture, found, 1.1, 5, 0, cv::Size(30, 30));
        // Sorted by top edge, then left edge. Faces are later picked by their position in this
        // list, so the order must not depend on how the detector happens to report them.
        std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) {
            return std::make_pair(a.y, a.x) < std::make_pair(b.y, b.x);
        });
        for (const cv::Rect& box : found)
            faces.push_back({picture, cv::Rect2f(box)});
    }
    if (faces.empty())
        throw std::runtime_error("no face found in the real face pictures");
    return faces;
}

// One real face as a camera might show it: scaled to a random size, flipped, its
// contrast and brightness changed, blurred and noisy; the box follows.
RealFace variedFace(const RealFace& face, SeededRandom& random) {
    // The face is resized so that its box is `target` pixels wide. A box 120 wide at x = 200 with
    // a target of 60 gives a scale of 0.5 and moves to x = 100.
    const float target = static_cast<float>(random.uniform(36, 90));
    const double scale = target / face.box.width;
    cv::Mat picture;
    cv::resize(face.picture, picture, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::Rect2f box(face.box.x * static_cast<float>(scale), face.box.y * static_cast<float>(scale), target, target);
    if (random.unit() < 0.5) {
        cv::flip(picture, picture, 1);
        // Mirrors the box with the picture: in 320 columns, a box at 100 of width 60 goes to 320 −
        // 100 − 60 = 160.
        box.x = static_cast<float>(picture.cols) - box.x - box.width;
    }
    // One draw per statement: the arguments of a call are evaluated in no fixed order.
    const double contrast = random.uniform(0.6, 1.3);
    const double brightness = random.uniform(-30, 30);
    picture.convertTo(picture, CV_8UC1, contrast, brightness);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), random.uniform(0.3, 1.2));
    cv::Mat noise(picture.size(), CV_16SC1), sum;
    // The noise generator is seeded from the shared stream, so the noise repeats with the seed;
    // adding 1 keeps the seed from being zero.
    cv::RNG rng(static_cast<std::uint64_t>(random.unit() * 4294967296.0) + 1);
    rng.fill(noise, cv::RNG::NORMAL, 0, random.uniform(0, 5));
    // Noise is added in signed 16 bits because it can be negative; the conversion back saturates,
    // so 250 + 9 becomes 255 and 3 − 5 becomes 0.
    picture.convertTo(sum, CV_16SC1);
    sum += noise;
    sum.convertTo(picture, CV_8UC1);
    // Detector boxes are not exact, so the side changes by up to 6 % about the centre and the box
    // then shifts by up to 5 % of the new side. Unshifted, a box at 100 of width 60 grown to 63
    // starts at 98.5.
    const float side = box.width * static_cast<float>(1.0 + random.uniform(-0.06, 0.06));
    const auto shiftX = static_cast<float>(random.uniform(-0.05, 0.05));
    const auto shiftY = static_cast<float>(random.uniform(-0.05, 0.05));
    box = cv::Rect2f(box.x + (box.width - side) * 0.5f + shiftX * side,
                     box.y + (box.height - side) * 0.5f + shiftY * side, side, side);
    return {picture, box};
}

}  // namespace

// Renders, real faces and backgrounds all go through this 3×3 box blur, so the features compare
// like with like. Other settings here would need the models fitted again.
BV::BoxBlurInterpolation pictureDecorator(const cv::Mat& grey) {
    BV::BoxBlurInterpolationFactory factory;
    factory.setKernelWidth(3);
    factory.setKernelHeight(3);
    factory.setChannelIndex(0);
    return BV::object_cast<BV::BoxBlurInterpolation>(factory.createOwning(grey));
}

LandmarkModels fitLandmarkModels(const FitSettings& settings) {
    // The pictures first: a missing one fails before any fitting.
    const std::vector<RealFace> real = realFaces(settings);
    std::vector<cv::Mat> backgrounds;
    for (const std::string& path : settings.realBackgroundPictures)
        backgrounds.push_back(readGrey(path));
    SeededRandom random(settings.seed);
    const FaceModel& model = faceModel();
    const cv::Size size(settings.renderSide, settings.renderSide);

    struct Render {
        BV::BoxBlurInterpolation image{BV::None{}};
        std::vector<Point<float>> truth;
        cv::Rect2f box;
    };
    std::vector<Render> renders;
    std::vector<Point<float>> mean(TRACKED_LANDMARKS, Point<float>{0, 0});
    for (int r = 0; r < settings.renders; ++r) {
        FaceRender face = renderFace(model, size, random);
        Render render{pictureDecorator(face.image), {}, detectorBoxOf(face.landmarks)};
        // Maps image points into the frame of the detector box, where faces of any size and place
        // can be averaged. The mean of these local landmarks becomes the initial shape.
        const BV::SimilarityTransform2D<float> toBox =
            BV::ShapeUtils::buildInitialShapeFromFaceRect(toRectangle(render.box)).getTransform2D().inverse();
        for (std::size_t l = 0; l < TRACKED_LANDMARKS; ++l) {
            render.truth.push_back({face.landmarks[l].x, face.landmarks[l].y});
            Point<float> local = toBox(render.truth.back());
            mean[l] = {mean[l].x + local.x / static_cast<float>(settings.renders),
                       mean[l].y + local.y / static_cast<float>(settings.renders)};
        }
        renders.push_back(std::move(render));
    }

    LandmarkModels models;
    models.initialShape.setLocalLandmarks(mean);
    // Built after the mean is in place, since every start below comes from it.
    const BV::ShapeInitializationRegressor initialization(models.initialShape);

    std::vector<Sample> samples;
    for (const Render& render : renders)
        for (int start = 0; start < settings.startsPerRender; ++start) {
            Sample s{render.image, render.truth, BV::Shape2D()};
            // Even starts imitate a newly detected face, odd ones a face followed from the
            // previous frame, so four starts per render give two of each.
            if (start % 2 == 0) {
                const float side = render.box.width;
                const auto shiftX = static_cast<float>(random.uniform(-0.07, 0.07));
                const auto shiftY = static_cast<float>(random.uniform(-0.07, 0.07));
                cv::Rect2f box(render.box.x + shiftX * side, render.box.y + shiftY * side, side, side);
                const float grow = static_cast<float>(random.uniform(-0.08, 0.08)) * side;
                // Grows about the centre: a side of 100 with grow 8 moves the corner by −4 and
                // makes the side 108.
                box = cv::Rect2f(box.x - grow * 0.5f, box.y - grow * 0.5f, side + grow, side + grow);
                s.shape = startOnBox(initialization, render.image, box);
            } else {
                const cv::Point2f c = (render.box.tl() + render.box.br()) * 0.5f;
                const BV::SimilarityTransform2D<float> moved =
                    jitter(random, {c.x, c.y}, 0.08, 0.05, 0.04 * render.box.width);
                std::vector<Point<float>> landmarks;
                for (const Point<float>& p : render.truth)
                    landmarks.push_back(moved(p));
                s.shape = startOnLandmarks(initialization, render.image, landmarks);
            }
            samples.push_back(std::move(s));
        }

    // The confidence is measured before the last level, where the first stage ends.
    std::vector<Sample> faces;
    // Feature points move closer to the landmarks level by level (0.12, 0.096, 0.0768 and so on),
    // as the shapes they are anchored to become more accurate.
    double radius = 0.12;
    for (int level = 0; level < settings.levels; ++level) {
        // Must be copied before the call below, because fitLevel moves the samples past the point
        // where the confidence is measured.
        if (level + 1 == settings.levels)
            faces = samples;  // new and followed faces alike
        models.levels.push_back(fitLevel(samples, models.initialShape, settings, radius, random));
        radius *= 0.8;
    }

    // Real faces the frontal cascade finds, as the first stage leaves them: found on
    // the box, then followed from the landmarks the whole cascade gave.
    auto firstStage = [&](Sample& s) {
        // Runs every level but the last. Writing k + 1 < size() avoids size() − 1, which would
        // wrap round to a huge number when there are no levels.
        for (std::size_t k = 0; k + 1 < models.levels.size(); ++k) {
            BV::ShapeRegressionContext context;
            models.levels[k].process(s.image, s.shape, context);
        }
    };
    // Adds two samples per round, one found and one followed; 300 renders give 100 rounds and 200
    // samples.
    for (int r = 0; r < settings.renders / 3 && !real.empty(); ++r) {
        const RealFace face = variedFace(real[random.index(real.size())], random);
        Sample found{pictureDecorator(face.picture), {}, BV::Shape2D()};
        found.shape = startOnBox(initialization, found.image, face.box);
        firstStage(found);
        // Copied after the first stage, so only the last level is still needed to complete the
        // followed shape before it is restarted from its landmarks.
        Sample followed = found;
        if (!models.levels.empty()) {
            BV::ShapeRegressionContext context;
            models.levels.back().process(followed.image, followed.shape, context);
        }
        const std::vector<Point<float>> landmarks = followed.shape.getLandmarks2D();
        followed.shape = startOnLandmarks(initialization, followed.image, landmarks);
        firstStage(followed);
        faces.push_back(std::move(found));
        faces.push_back(std::move(followed));
    }

    // Faceless crops as the cascade leaves them: drawn and real backgrounds, and faces
    // missed by a box's width.
    std::vector<Sample> others;
    // As many faceless crops as renders. Of every four, the second is a real background if there
    // are any, the fourth a render with its box beside the face, and the others are drawn
    // backgrounds.
    const auto negatives = static_cast<std::size_t>(settings.renders);
    for (std::size_t r = 0; r < negatives; ++r) {
        Sample s{BV::BoxBlurInterpolation(BV::None{}), {}, BV::Shape2D()};
        const float side = static_cast<float>(random.uniform(0.3, 0.6)) * static_cast<float>(size.width);
        const auto boxX = static_cast<float>(random.uniform(0, size.width - side));
        const auto boxY = static_cast<float>(random.uniform(0, size.height - side));
        cv::Rect2f box(boxX, boxY, side, side);
        if (r % 4 == 3) {
            const Render& render = renders[r % renders.size()];
            s.image = render.image;
            box = render.box;
            // A shift of 1.1 widths clears the face's box with a gap of a tenth: a box at 100 of
            // width 50 goes to 155 or 45. Part of it may lie outside the picture.
            box.x += (random.unit() < 0.5 ? -1.1f : 1.1f) * box.width;
        } else if (r % 4 == 1 && !backgrounds.empty()) {
            const cv::Mat& picture = backgrounds[random.index(backgrounds.size())];
            // The crop is square, at most twice the render size and no larger than the picture.
            // With 640×480 pixels and a render size of 200 it is 400, so the corner ranges over 0
            // to 240 and 0 to 80; the + 1 keeps the range non-empty when the crop fills the
            // picture.
            const int crop = std::min({picture.cols, picture.rows, 2 * size.width});
            const auto areaX = static_cast<int>(random.index(static_cast<std::size_t>(picture.cols - crop + 1)));
            const auto areaY = static_cast<int>(random.index(static_cast<std::size_t>(picture.rows - crop + 1)));
            const cv::Rect area(areaX, areaY, crop, crop);
            cv::Mat scaled;
            cv::resize(picture(area), scaled, size, 0, 0, cv::INTER_AREA);
            s.image = pictureDecorator(scaled);
        } else {
            s.image = pictureDecorator(renderBackground(size, random));
        }
        s.shape = startOnBox(initialization, s.image, box);
        // The same levels as for the faces, so both classes are measured at the same stage;
        // otherwise the confidence could learn the stage instead of the face.
        for (std::size_t k = 0; k + 1 < models.levels.size(); ++k) {
            BV::ShapeRegressionContext context;
            models.levels[k].process(s.image, s.shape, context);
        }
        others.push_back(std::move(s));
    }
    fitConfidence(models, faces, others, settings, random);
    return models;
}

// The calibration must follow the confidence, whose raw sum it rescales. The last level is left
// out, so with a single level the landmarks stay at the initial shape.
BV::ShapeRegressor faceLandmarksRegressor(const LandmarkModels& models) {
    BV::List<BV::ShapeRegressor> steps;
    steps.add(BV::ShapeInitializationRegressor(models.initialShape));
    for (std::size_t k = 0; k + 1 < models.levels.size(); ++k)
        steps.add(models.levels[k]);
    if (!models.confidence.isNone()) {
        steps.add(models.confidence);
        steps.add(models.calibration);
    }
    BV::CascadeRegressor cascade;
    cascade.setCascade(steps);
    return cascade;
}

// The last level alone. It has no initialization of its own and must run on a shape that
// faceLandmarksRegressor has already placed; without levels the cascade is empty.
BV::ShapeRegressor eyeLandmarksRegressor(const LandmarkModels& models) {
    BV::List<BV::ShapeRegressor> steps;
    if (!models.levels.empty())
        steps.add(models.levels.back());
    BV::CascadeRegressor cascade;
    cascade.setCascade(steps);
    return cascade;
}

}  // namespace QuorFaceFixtures

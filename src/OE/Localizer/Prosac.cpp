/*
 * Searches for a model by drawing small samples from a prefix of ranked correspondences, scoring
 * each hypothesis by its inlier count and keeping the best. prosac drives the loop: getSubset
 * fills a sample, the callback turns it into stacked hypotheses, findInliers counts support,
 * localOptimize refits from that support, and updateStoppingValues shortens the search when a
 * better model appears. The random state is a plain 64-bit value passed by reference, so the same
 * seed and input give the same draws. The inlier list, mask and errors travel together and must
 * describe the same model at each step. The winner is scored again on the verification prefix
 * before it is handed out.
 */
#include "src/OE/Localizer/Prosac.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <opencv2/calib3d.hpp>
#include <unordered_set>

namespace OE::Localizer {
namespace {

using namespace ProsacConstants;

// The generator of cv::RNG, stepped here so draws repeat exactly.
unsigned nextRandom(std::uint64_t& state) {
    // The low half of the state is the last output and the high half the carry. A state of zero
    // would yield zeros for good, which is why prosac replaces a zero seed.
    state = (state & 0xffffffffu) * MWC_MULTIPLIER + (state >> 32);
    return static_cast<unsigned>(state);
}

// Returns 0 for an empty range without stepping the generator; the modulo below would otherwise
// divide by zero.
int drawIndex(std::uint64_t& state, int range) {
    if (range == 0)
        return 0;
    return static_cast<int>(nextRandom(state) % static_cast<unsigned>(range));
}

// The rows [index * rows, (index + 1) * rows) of stacked hypotheses.
cv::Mat hypothesis(const cv::Mat& models, int index, int rows) {
    // A header onto the stacked matrix, not a copy: callers must copy it before they change it or
    // keep it.
    return models.rowRange(index * rows, (index + 1) * rows);
}

cv::Matx33d rotationOf(const cv::Mat& poseModel) {
    cv::Matx33d R;
    // A column of a wider matrix is strided, so the clone gives Rodrigues a compact 3 x 1 vector.
    cv::Rodrigues(poseModel.col(0).clone(), R);
    return R;
}

bool passesGravity(const cv::Mat& poseModel, const cv::Mat& gravityRotation, double cosine) {
    const cv::Matx33d R = rotationOf(poseModel);
    const cv::Matx33d G(gravityRotation);
    const cv::Vec3d measured = G * cv::Vec3d(0, 0, -1);
    const cv::Vec3d modelled = R * cv::Vec3d(0, -1, 0);
    const double d = measured.dot(modelled);
    return !(cosine > d);  // NaN passes
}

// For a pose that maps X to R X + t the camera centre is -R^T t. Its components 0 and 2 are
// compared with north and east, and the height plays no part. With an accuracy of 10, a centre 15
// away still passes and 15.1 does not; a NaN distance passes as well.
bool passesPosition(const cv::Mat& poseModel, const PositionNUE& position) {
    const cv::Matx33d R = rotationOf(poseModel);
    const cv::Vec3d t(poseModel.at<double>(0, 1), poseModel.at<double>(1, 1), poseModel.at<double>(2, 1));
    const cv::Vec3d C = -(R.t() * t);
    const float dist = static_cast<float>(
        std::sqrt((position.north - C[0]) * (position.north - C[0]) + (position.east - C[2]) * (position.east - C[2])));
    return !(dist > 1.5 * position.accuracy);
}

// Matching prefixes of the two correspondence rows; the headers share the caller's data.
struct Views {
    cv::Mat m1;
    cv::Mat m2;
};

void copyElement(const cv::Mat& from, int index, cv::Mat& to, int slot) {
    // The source is addressed as one row of elements, the destination as one element per row,
    // which is the sample layout given to estimateModels.
    std::memcpy(to.ptr(slot), from.ptr() + static_cast<std::size_t>(index) * from.elemSize(), from.elemSize());
}

// Compares bytes, so two different indices holding the same point count as equal and cannot both
// be drawn into a sample.
bool sameElement(const cv::Mat& view, int a, int b) {
    const std::size_t size = view.elemSize();
    return std::memcmp(view.ptr() + a * size, view.ptr() + b * size, size) == 0;
}

// One iteration's sample: `fixedLast` puts correspondence n - 1 in the last
// slot and draws the others from the first n - 1. False after 50 attempts.
bool getSubset(const Views& views, int modelPoints, int n, bool fixedLast, std::uint64_t& state,
               const ProsacCallback& cb, cv::Mat& sample1, cv::Mat& sample2) {
    const int count = views.m1.cols;
    const int count2 = views.m2.cols;
    CV_Assert(count >= modelPoints && count == count2);
    const std::size_t esz1 = views.m1.elemSize();
    const std::size_t esz2 = views.m2.elemSize();
    CV_Assert((esz1 % sizeof(int)) == 0 && (esz2 % sizeof(int)) == 0);

    // With modelPoints 4 and n 10, a fixed last slot means three draws from indices 0 to 8 plus
    // index 9; otherwise four draws from 0 to 9.
    const int randomSlots = fixedLast ? modelPoints - 1 : modelPoints;
    const int range = fixedLast ? n - 1 : n;
    int indices[16];
    std::vector<int> heapIndices;
    int* idx = indices;
    // The stack buffer holds 16 indices; larger samples use the vector, which must outlive idx.
    if (modelPoints > 16) {
        heapIndices.resize(modelPoints);
        idx = heapIndices.data();
    }

    int attempts = 0;
    while (attempts < MAX_SAMPLE_ATTEMPTS) {
        int filled = 0;
        // Duplicate draws and samples refused by checkSubset spend the same budget of attempts, so
        // this ends even when too few distinct points exist.
        while (filled < randomSlots && attempts < MAX_SAMPLE_ATTEMPTS) {
            const int drawn = drawIndex(state, range);
            bool duplicate = false;
            for (int j = 0; j < filled && !duplicate; ++j)
                duplicate =
                    idx[j] == drawn || sameElement(views.m1, idx[j], drawn) || sameElement(views.m2, idx[j], drawn);
            if (duplicate) {
                ++attempts;
                continue;
            }
            idx[filled++] = drawn;
        }
        // The budget ran out in the middle of a sample, so idx is incomplete and must not be
        // copied.
        if (filled < randomSlots)
            return false;
        if (fixedLast)
            idx[modelPoints - 1] = n - 1;
        for (int s = 0; s < modelPoints; ++s) {
            copyElement(views.m1, idx[s], sample1, s);
            copyElement(views.m2, idx[s], sample2, s);
        }
        if (cb.checkSubset(sample1, sample2, modelPoints))
            return true;
        ++attempts;
    }
    return false;
}

// Shortest prefix of densest inliers that passes the non-randomness test.
void updateStoppingValues(const std::vector<int>& inliers, int count, int N, int m, double beta, int minIterations,
                          double num, double& bestEpsilon, int& nStar, int& K) {
    // Starts from the inlier ratio over the whole sampling range; a shorter prefix has to reach at
    // least this.
    double epsilon = static_cast<double>(count) / N;
    int nStarCandidate = nStar;
    // Inliers are in ascending index order, so j is the number of inliers within the first
    // inliers[j - 1] + 1 correspondences. Walking down from the last one tests ever shorter
    // prefixes that end in an inlier.
    for (int j = static_cast<int>(inliers.size()); j >= 1; --j) {
        const int k = inliers[j - 1];
        if (k < m)
            break;
        const int nPrime = k + 1;
        const double nb = nPrime * beta;
        // Chance inliers are modelled as binomial with rate beta: mean plus 1.64 standard
        // deviations, plus the m sample points. For nPrime 100, beta 0.05 and m 4 this is 5 + 4 +
        // 3.57, rounded up to 13.
        const double needed = std::ceil(nb + m + 1.64 * std::sqrt(nb * (1 - beta)));
        if (j < needed)
            break;
        const double ratio = static_cast<double>(j) / nPrime;
        // Equality counts, so among equal ratios the shortest prefix wins.
        if (ratio >= epsilon) {
            nStarCandidate = nPrime;
            epsilon = ratio;
        }
    }
    // Without a strictly better ratio, nStar and K stay as they are.
    if (!(epsilon > bestEpsilon))
        return;
    bestEpsilon = epsilon;
    nStar = nStarCandidate;
    // The log of the chance that one sample contains an outlier. It is 0 for a vanishing ratio,
    // which leaves K alone, and minus infinity for a ratio of 1, which brings K to 0 before the
    // lower bound below applies.
    const double denom = std::log(1 - std::pow(std::min(1.0, std::max(0.0, epsilon)), m));
    // The product form asks whether K exceeds num / denom, so this step can only lower K. With
    // confidence 0.99, ratio 0.5 and m 4 it is -4.605 / -0.0645, giving 71 iterations.
    if (denom < 0 && K * denom < num)
        K = static_cast<int>(std::lrint(num / denom));
    K = std::max(K, minIterations);
}

// Exactly modelPoints correspondences: a stack of solutions is ambiguous, so
// each passes the priors and minInliers on its own and exactly one must.
int solveMinimal(const ProsacCallback& cb, const Views& views, const cv::Mat& oIds, const cv::Mat& iIds, int minInliers,
                 float threshold, bool checkGravity, const cv::Mat& gravityRotation,
                 const std::optional<PositionNUE>& position, cv::Mat& found, cv::Mat& foundMask) {
    // Offered as a sample, one correspondence per row.
    cv::Mat models;
    const int numModels =
        cb.estimateModels(views.m1.reshape(0, views.m1.cols), views.m2.reshape(0, views.m2.cols), models);
    if (numModels <= 0)
        return 0;
    CV_Assert(models.rows % numModels == 0);
    const int rows = models.rows / numModels;
    int passed = 0;
    for (int h = 0; h < numModels; ++h) {
        const cv::Mat candidate = hypothesis(models, h, rows);
        if (checkGravity && !passesGravity(candidate, gravityRotation, COS_10_DEGREES))
            continue;
        if (position && !passesPosition(candidate, *position))
            continue;
        // Fresh for each hypothesis: findInliers appends to its list, and foundMask shares the
        // buffer of the mask it is assigned from.
        cv::Mat errors;
        cv::Mat mask;
        std::vector<int> inliers;
        cb.computeErrors(views.m1, views.m2, candidate, errors);
        if (findInliers(oIds, iIds, errors, mask, inliers, threshold) < minInliers)
            continue;
        // The first passing model is stored, but the loop goes on because a second one turns the
        // result into a failure.
        if (++passed == 1) {
            candidate.copyTo(found);
            foundMask = mask;
        }
    }
    return passed == 1 ? 1 : 0;
}

}  // namespace

// Accepts every sample; an override that returns false makes getSubset draw again.
bool ProsacCallback::checkSubset(cv::InputArray, cv::InputArray, int) const { return true; }

// Greedy one-to-one assignment: the lowest index with an acceptable error claims its object id and
// image id. Indices are appended to `inliers` and the returned length includes what was there
// before, so callers pass an empty list to get a count.
int findInliers(const cv::Mat& opointsIDs, const cv::Mat& ipointsIDs, const cv::Mat& err, cv::Mat& mask,
                std::vector<int>& inliers, float threshold) {
    if (mask.size() != err.size() || mask.type() != CV_8U || mask.empty())
        mask.create(err.size(), CV_8U);
    CV_Assert(err.isContinuous() && err.type() == CV_32F && mask.isContinuous() && mask.type() == CV_8U);
    const int count = static_cast<int>(err.total());
    CV_Assert((int)opointsIDs.total() >= count && (int)ipointsIDs.total() >= count && opointsIDs.type() == CV_32S &&
              ipointsIDs.type() == CV_32S);

    // Errors are compared with the squared threshold, so computeErrors has to deliver squared
    // distances for a threshold in plain units.
    const float limit = threshold * threshold;
    const float* errors = err.ptr<float>();
    const int* oIds = opointsIDs.ptr<int>();
    const int* iIds = ipointsIDs.ptr<int>();
    unsigned char* marks = mask.ptr<unsigned char>();
    std::unordered_set<int> takenObject;
    std::unordered_set<int> takenImage;
    for (int i = 0; i < count; ++i) {
        marks[i] = 0;
        if (!(errors[i] <= limit) || takenObject.count(oIds[i]) != 0 || takenImage.count(iIds[i]) != 0)
            continue;
        marks[i] = 1;
        inliers.push_back(i);
        takenObject.insert(oIds[i]);
        takenImage.insert(iIds[i]);
    }
    return static_cast<int>(inliers.size());
}

int localOptimize(const cv::Mat& m1, const cv::Mat& m2, const cv::Mat& opointsIDs, const cv::Mat& ipointsIDs,
                  cv::Mat& model, cv::Mat& errors, float threshold, cv::Mat& mask, std::vector<int>& inliers,
                  bool singlePass, const ProsacCallback& cb) {
    const std::size_t esz1 = m1.elemSize();
    const std::size_t esz2 = m2.elemSize();
    CV_Assert((esz1 % sizeof(int)) == 0 && (esz2 % sizeof(int)) == 0);

    // All current inliers form one sample, usually larger than the minimal one, so estimateModels
    // must accept any such size.
    const int L = static_cast<int>(inliers.size());
    cv::Mat sample1(L, 1, m1.type());
    cv::Mat sample2(L, 1, m2.type());
    for (int s = 0; s < L; ++s) {
        copyElement(m1, inliers[s], sample1, s);
        copyElement(m2, inliers[s], sample2, s);
    }
    // If nothing better is found, the incoming count is returned and model, errors, mask and
    // inliers stay untouched.
    int best = L;
    cv::Mat optModel;
    const int numModels = cb.estimateModels(sample1, sample2, optModel);
    if (numModels <= 0)
        return best;
    CV_Assert(optModel.rows % numModels == 0);
    const int rows = optModel.rows / numModels;
    for (int h = 0; h < numModels; ++h) {
        const cv::Mat candidate = hypothesis(optModel, h, rows);
        cv::Mat errors2;
        cv::Mat mask2;
        std::vector<int> inliers2;
        cb.computeErrors(m1, m2, candidate, errors2);
        const int count2 = findInliers(opointsIDs, ipointsIDs, errors2, mask2, inliers2, threshold);
        if (count2 <= best)
            continue;
        candidate.copyTo(model);
        // Swapped as a set with the model copy, so that the recursion below starts from the
        // inliers of the model just accepted.
        std::swap(errors, errors2);
        std::swap(mask, mask2);
        std::swap(inliers, inliers2);
        best = count2;
        // Each level needs a strictly larger count, and the count cannot exceed the number of
        // correspondences, so the recursion ends. Later hypotheses of this stack must then beat
        // the refined count.
        if (!singlePass)
            best = localOptimize(m1, m2, opointsIDs, ipointsIDs, model, errors, threshold, mask, inliers, false, cb);
    }
    return best;
}

int prosac(const ProsacCallback& cb, int modelPoints, double threshold, double confidence, int minIterations,
           int maxIterations, double beta, int samplingCount, int verificationCount, int minInliers,
           bool localOptimization, bool singleLocalOptimization, cv::InputArray _m1, cv::InputArray _m2,
           cv::InputArray _opointsIDs, cv::InputArray _ipointsIDs, bool checkGravity, const cv::Mat& gravityRotation,
           cv::OutputArray _model, cv::OutputArray _mask, std::uint64_t seed, int& iterations,
           std::optional<PositionNUE> position) {
    const cv::Mat m1 = _m1.getMat();
    const cv::Mat m2 = _m2.getMat();
    const cv::Mat oIds = _opointsIDs.getMat();
    const cv::Mat iIds = _ipointsIDs.getMat();
    const int m = modelPoints;
    // N bounds the correspondences used for sampling and scoring, V those used for the final
    // check; V may be larger or smaller than N.
    const int N = std::min(samplingCount, m1.cols);
    const int V = std::max(0, std::min(verificationCount, m1.cols));
    const int count = N;
    const int count2 = std::min(samplingCount, m2.cols);

    CV_Assert(confidence > 0 && confidence < 1);
    CV_Assert(count >= 0 && count2 == count);
    // Ids are read at every scored index, and m2 must cover the verification prefix.
    CV_Assert(std::max(N, V) <= (int)oIds.total() && std::max(N, V) <= (int)iIds.total() && V <= m2.cols);

    // row(0) is invalid on an empty matrix, so empty input is passed through as it is.
    const Views sampling{m1.empty() ? m1 : m1.row(0).colRange(0, N), m2.empty() ? m2 : m2.row(0).colRange(0, N)};
    const Views verification{m1.empty() ? m1 : m1.row(0).colRange(0, V), m2.empty() ? m2 : m2.row(0).colRange(0, V)};
    const float floatThreshold = static_cast<float>(threshold);
    std::uint64_t state = seed == 0 ? ZERO_SEED : seed;

    // Too few correspondences for one sample; the model, mask and `iterations` are left as the
    // caller passed them.
    if (N < m)
        return 0;

    cv::Mat bestMask;
    if (_mask.needed()) {
        // An 8-bit 1 x N matrix from the caller is filled in place; any other mask becomes an N x
        // 1 column.
        if (!(_mask.kind() == cv::_InputArray::MAT && _mask.getMat().type() == CV_8U && _mask.getMat().rows == 1 &&
              _mask.getMat().cols == N))
            _mask.create(N, 1, CV_8U);
        bestMask = _mask.getMat();
        CV_Assert((bestMask.cols == 1 || bestMask.rows == 1) && (int)bestMask.total() == count);
    } else {
        bestMask.create(N, 1, CV_8U);
    }

    if (N == m) {
        cv::Mat found;
        cv::Mat foundMask;
        if (solveMinimal(cb, sampling, oIds, iIds, minInliers, floatThreshold, checkGravity, gravityRotation, position,
                         found, foundMask) == 0)
            return 0;
        found.copyTo(_model);
        // Reshaped to the layout of bestMask so that copyTo writes into the caller's buffer
        // instead of allocating a new one.
        foundMask.reshape(1, bestMask.rows).copyTo(bestMask);
        return 1;
    }

    // The expected number of samples, out of maxIterations drawn from all N, that fall entirely
    // within the first m. For maxIterations 1000, m 2 and N 10 it is 1000 * 2/10 * 1/9 = 22.2.
    double Tn = maxIterations;
    for (int i = 0; i < m; ++i)
        Tn *= static_cast<double>(m - i) / (N - i);
    int TnPrime = 1;
    int n = m;
    int K = std::max(maxIterations, 1);
    int nStar = N;
    double bestEpsilon = 0;
    int bestCount = 0;
    cv::Mat bestModel;
    // DBL_MIN keeps the logarithm finite when confidence is so close to 1 that the difference
    // vanishes.
    const double num = std::log(std::max(DBL_MIN, 1 - std::min(1.0, std::max(0.0, confidence))));
    iterations = 0;

    cv::Mat sample1(m, 1, sampling.m1.type());
    cv::Mat sample2(m, 1, sampling.m2.type());
    cv::Mat models;
    cv::Mat errors;
    cv::Mat mask;
    std::vector<int> inliers;

    for (int t = 1;; ++t) {
        ++iterations;
        // Widens the drawing range once its share of iterations is used up. Continuing the numbers
        // above, at t = 2 n becomes 3, Tnew is 66.7 and TnPrime grows by 45 to 46, so n stays 3 up
        // to t = 46. Growth stops at nStar.
        if (n < nStar && t > TnPrime) {
            ++n;
            const double Tnew = Tn * n / (n - m);
            TnPrime += static_cast<int>(std::ceil(Tnew - Tn));
            Tn = Tnew;
        }
        // While the current range still has its share, each sample must include the newest
        // correspondence, n - 1; after that all slots are drawn freely. At t = 1 the sample is
        // therefore the first m correspondences.
        const bool fixedLast = !(t > TnPrime);
        // A failed draw still counts as an iteration, so the loop reaches K regardless.
        if (getSubset(sampling, m, n, fixedLast, state, cb, sample1, sample2)) {
            const int numModels = cb.estimateModels(sample1, sample2, models);
            if (numModels > 0) {
                const cv::Mat& model = models;
                CV_Assert(model.rows % numModels == 0);
                const int rows = models.rows / numModels;
                for (int h = 0; h < numModels; ++h) {
                    // Cloned because localOptimize writes into the candidate, which would
                    // otherwise overwrite the stack.
                    cv::Mat candidate = hypothesis(models, h, rows).clone();
                    // A rough minimal-sample pose gets 20 degrees of slack; the tighter 10 degrees
                    // apply after refinement and to the final model.
                    if (checkGravity && !passesGravity(candidate, gravityRotation, COS_20_DEGREES))
                        continue;
                    if (position && !passesPosition(candidate, *position))
                        continue;
                    inliers.clear();
                    cb.computeErrors(sampling.m1, sampling.m2, candidate, errors);
                    int found = findInliers(oIds, iIds, errors, mask, inliers, floatThreshold);
                    if (localOptimization && found > m) {
                        found = localOptimize(sampling.m1, sampling.m2, oIds, iIds, candidate, errors, floatThreshold,
                                              mask, inliers, singleLocalOptimization, cb);
                        if (checkGravity && !passesGravity(candidate, gravityRotation, COS_10_DEGREES))
                            continue;
                    }
                    // Strict, so the earlier of two models with equal support is kept.
                    if (found <= bestCount)
                        continue;
                    mask.reshape(1, bestMask.rows).copyTo(bestMask);
                    candidate.copyTo(bestModel);
                    bestCount = found;
                    // Runs after local optimisation, so `inliers` belongs to the stored model and
                    // both nStar and K can shrink for the coming iterations.
                    updateStoppingValues(inliers, found, N, m, beta, minIterations, num, bestEpsilon, nStar, K);
                }
            }
        }
        if (t >= K)
            break;
    }

    // A model supported by no more than m correspondences has no evidence beyond a sample's worth
    // of points, so it is refused whatever minInliers says.
    if (bestCount < minInliers || bestCount <= m) {
        _model.release();
        return 0;
    }

    cv::Mat finalMask;
    inliers.clear();
    // Ids are indexed from the start of the row, so the same id matrices serve the sampling and
    // the verification prefix.
    cb.computeErrors(verification.m1, verification.m2, bestModel, errors);
    int finalCount = findInliers(oIds, iIds, errors, finalMask, inliers, floatThreshold);
    if (localOptimization && finalCount >= m)
        finalCount = localOptimize(verification.m1, verification.m2, oIds, iIds, bestModel, errors, floatThreshold,
                                   finalMask, inliers, singleLocalOptimization, cb);
    if (_mask.needed()) {
        // The final mask has V entries, so a row is kept only if its length is V; otherwise the
        // output becomes a V x 1 column. It is written before the last acceptance test and is
        // therefore set even when that test fails.
        const bool rowMask = _mask.kind() == cv::_InputArray::MAT && _mask.getMat().type() == CV_8U &&
                             _mask.getMat().rows == 1 && _mask.getMat().cols == V;
        if (rowMask)
            finalMask.reshape(1, 1).copyTo(_mask.getMat());
        else
            finalMask.reshape(1, V).copyTo(_mask);
    }
    // Verification must confirm at least the support seen while sampling: a best count of 30 that
    // drops to 29 is refused. Gravity is tested again because the refit above may have changed the
    // model.
    if (finalCount < bestCount || (checkGravity && !passesGravity(bestModel, gravityRotation, COS_10_DEGREES))) {
        _model.release();
        return 0;
    }
    bestModel.copyTo(_model);
    return 1;
}

}  // namespace OE::Localizer

/*
 * Groups float values into k clusters by alternately assigning values to their nearest center and
 * moving centers to the mean of their values. An attempt starts from seeded centers, or the first
 * one from the caller's labels if asked, and the attempt with the smallest compactness supplies
 * the output. Random draws stay on the calling thread, and the parallel stripes write separate
 * elements, so thread scheduling does not change the result.
 */
#include "src/ZavaVid/ModelConversion/Kmeans1D.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/ZavaVid/Exception.h"

namespace ZavaVid::ModelConversion::Utils {
namespace {
constexpr int STRIPE = 1000;

// Joins two 32-bit draws into one 64-bit value and scales it to the range 0 to 1. Separate
// statements fix which draw is the high half; within one expression the order of the calls would
// be unspecified.
double doubleUniform(cv::RNG& rng) {
    const double hi = static_cast<double>(rng.next());
    const double lo = static_cast<double>(rng.next());
    return (hi * 4294967296.0 + lo) * 5.421010862427522e-20;  // 2^-64
}

// Picks the first center at random, then each further one as the best of three candidates drawn in
// proportion to squared distance. Between rounds `dist` holds each value's squared distance to its
// nearest chosen center and `sum` their total. Needs at least one value and `centers` already
// sized to k.
void seedPlusPlus(const std::vector<float>& x, int k, std::vector<float>& centers, cv::RNG& rng) {
    const int n = static_cast<int>(x.size());
    std::vector<float> dist(static_cast<std::size_t>(n)), trial(dist.size()), bestTrial(dist.size());
    const int first = static_cast<int>(rng.next() % static_cast<unsigned>(n));
    centers[0] = x[static_cast<std::size_t>(first)];
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const float d = x[static_cast<std::size_t>(i)] - centers[0];
        dist[static_cast<std::size_t>(i)] = d * d;
        sum += dist[static_cast<std::size_t>(i)];
    }
    for (int c = 1; c < k; ++c) {
        double bestSum = std::numeric_limits<double>::max();
        int choice = -1;
        for (int t = 0; t < 3; ++t) {
            // Walks the distances until the drawn share is used up. For values 0, 1, 3 and first
            // center 0, the distances are 0, 1, 9 and the sum 10: a draw of 0.05 gives p = 0.5 and
            // picks index 1, a draw of 0.5 gives p = 5 and falls through to the last index.
            double p = doubleUniform(rng) * sum;
            int candidate = n - 1;
            for (int i = 0; i < n - 1; ++i)
                if ((p -= dist[static_cast<std::size_t>(i)]) <= 0) {
                    candidate = i;
                    break;
                }
            const float xc = x[static_cast<std::size_t>(candidate)];
            cv::parallel_for_(cv::Range(0, (n + STRIPE - 1) / STRIPE), [&](const cv::Range& r) {
                for (int i = r.start * STRIPE; i < std::min(n, r.end * STRIPE); ++i) {
                    const float d = x[static_cast<std::size_t>(i)] - xc;
                    trial[static_cast<std::size_t>(i)] = std::min(dist[static_cast<std::size_t>(i)], d * d);
                }
            });
            // Added up serially, since a sum of floating-point parts split among threads could
            // vary with the split.
            double s = 0;
            for (float v : trial)
                s += v;
            // A NaN or infinite total fails this comparison, so `choice` stays -1 when all three
            // candidates do. The swap is cheap and leaves stale values in `trial`, which the next
            // candidate overwrites in full.
            if (s < bestSum) {
                bestSum = s;
                choice = candidate;
                bestTrial.swap(trial);
            }
        }
        if (choice < 0)
            throw RuntimeException("Kmeans1D", "generateCentersPP",
                                   "Can't update cluster center (check input for huge or NaN values)");
        centers[static_cast<std::size_t>(c)] = x[static_cast<std::size_t>(choice)];
        sum = bestSum;
        dist.swap(bestTrial);
    }
}

void label(const std::vector<float>& x, const std::vector<float>& centers, std::vector<int>& labels) {
    const int n = static_cast<int>(x.size());
    const int k = static_cast<int>(centers.size());
    // Stripes are sized by distance computations, n times k, not by values. 5000 values and 16
    // centers give 80 stripes of 63 values, the last cut off at n. The product is formed in 64
    // bits because it can exceed an int.
    const int stripes = static_cast<int>((static_cast<long long>(n) * k + STRIPE - 1) / STRIPE);
    const int perStripe = std::max(1, (n + stripes - 1) / std::max(stripes, 1));
    cv::parallel_for_(cv::Range(0, std::max(stripes, 1)), [&](const cv::Range& r) {
        for (int i = r.start * perStripe; i < std::min(n, r.end * perStripe); ++i) {
            int best = 0;
            float bestD = std::numeric_limits<float>::max();
            for (int c = 0; c < k; ++c) {
                const float d = x[static_cast<std::size_t>(i)] - centers[static_cast<std::size_t>(c)];
                // The strict comparison gives a tie to the lower center index.
                if (d * d < bestD) {
                    bestD = d * d;
                    best = c;
                }
            }
            labels[static_cast<std::size_t>(i)] = best;
        }
    });
}
}  // namespace

double Kmeans1D(const std::vector<float>& x, int k, std::vector<int>& labels, cv::TermCriteria criteria, int attempts,
                int flags, std::vector<float>& centers) {
    const int n = static_cast<int>(x.size());
    // With k no larger than n, a pass that finds an empty cluster also finds one with at least two
    // values to take from.
    if (k < 0 || k > n)
        throw RuntimeException("Kmeans1D", "Kmeans1D", "Invalid number of clusters");
    if (k == 0) {
        centers.clear();
        labels.assign(x.size(), 0);
        return 0;
    }
    const bool initialLabels = (flags & KmeansFlags::USE_INITIAL_LABELS) != 0;
    if (initialLabels) {
        if (labels.size() != x.size())
            throw RuntimeException("Kmeans1D", "Kmeans1D", "Pre-assigned labels and data points have different size");
        // Labels index `sums` and `counts` directly, so one out of range would access memory
        // outside them.
        for (int l : labels)
            if (l < 0 || l >= k)
                throw RuntimeException("Kmeans1D", "Kmeans1D", "Pre-assigned labels refer to invalid cluster center");
    } else {
        labels.resize(x.size());
    }
    cv::RNG& rng = cv::theRNG();
    rng.state = 1;
    const double eps =
        (criteria.type & cv::TermCriteria::EPS) ? std::max(criteria.epsilon, 0.0) : 1.1920928955078125e-07;
    int iterations = (criteria.type & cv::TermCriteria::COUNT) ? std::clamp(criteria.maxCount, 2, 100) : 100;
    // A single cluster needs no search: whatever the seed, labelling puts all values in cluster 0
    // and the second pass takes their mean.
    if (k == 1) {
        attempts = 1;
        iterations = 2;
    } else {
        attempts = std::max(attempts, 1);
    }
    const auto [minIt, maxIt] = std::minmax_element(x.begin(), x.end());
    double best = std::numeric_limits<double>::max();
    std::vector<float> c(static_cast<std::size_t>(k)), previous(c.size()), sums(c.size());
    std::vector<int> counts(c.size());
    for (int a = 0; a < attempts; ++a) {
        std::vector<int> work = labels;
        for (int iter = 0;;) {
            // The first pass has no earlier centers to compare with, so it reports the largest
            // shift instead of one that looks converged.
            double shift = iter == 0 ? std::numeric_limits<double>::max() : 0.0;
            previous = c;
            if (iter == 0 && !(a == 0 && initialLabels)) {
                if (flags & KmeansFlags::PP_CENTERS) {
                    seedPlusPlus(x, k, c, rng);
                } else {
                    for (int i = 0; i < k; ++i) {
                        const float u = static_cast<float>(rng.next() * 2.3283064365386963e-10);
                        // Spreads centers over the data range widened by its own width on both
                        // sides: for data from 0 to 10, u = 0 gives -10 and u = 0.5 gives 5. A
                        // center far outside may attract no values, which the refill below
                        // handles.
                        c[static_cast<std::size_t>(i)] = (u * 3 - 1) * (*maxIt - *minIt) + *minIt;
                    }
                }
            } else {
                std::fill(sums.begin(), sums.end(), 0.0f);
                std::fill(counts.begin(), counts.end(), 0);
                for (int i = 0; i < n; ++i) {
                    sums[static_cast<std::size_t>(work[static_cast<std::size_t>(i)])] += x[static_cast<std::size_t>(i)];
                    ++counts[static_cast<std::size_t>(work[static_cast<std::size_t>(i)])];
                }
                // Refills each empty cluster with the value farthest from the mean of the largest
                // one. With 0, 1, 9 all in cluster 0 and cluster 1 empty, the mean is 3.33, so 9
                // moves and the centers become 0.5 and 9.
                for (int e = 0; e < k; ++e) {
                    if (counts[static_cast<std::size_t>(e)] != 0)
                        continue;
                    const int m = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
                    const float mean =
                        sums[static_cast<std::size_t>(m)] / static_cast<float>(counts[static_cast<std::size_t>(m)]);
                    int far = -1;
                    float farD = -1;
                    for (int i = 0; i < n; ++i) {
                        if (work[static_cast<std::size_t>(i)] != m)
                            continue;
                        const float d =
                            (x[static_cast<std::size_t>(i)] - mean) * (x[static_cast<std::size_t>(i)] - mean);
                        // Starting from -1 lets a distance of 0 qualify, so a cluster of identical
                        // values still yields one, the last.
                        if (d >= farD) {
                            farD = d;
                            far = i;
                        }
                    }
                    --counts[static_cast<std::size_t>(m)];
                    ++counts[static_cast<std::size_t>(e)];
                    work[static_cast<std::size_t>(far)] = e;
                    sums[static_cast<std::size_t>(m)] -= x[static_cast<std::size_t>(far)];
                    sums[static_cast<std::size_t>(e)] += x[static_cast<std::size_t>(far)];
                }
                for (int e = 0; e < k; ++e) {
                    if (counts[static_cast<std::size_t>(e)] == 0)
                        cv::error(cv::Error::StsAssert, "counters[k] != 0", "Kmeans1D", __FILE__, __LINE__);
                    c[static_cast<std::size_t>(e)] =
                        sums[static_cast<std::size_t>(e)] / static_cast<float>(counts[static_cast<std::size_t>(e)]);
                    if (iter > 0) {
                        const double d =
                            static_cast<double>(c[static_cast<std::size_t>(e)] - previous[static_cast<std::size_t>(e)]);
                        shift = std::max(shift, d * d);
                    }
                }
            }
            ++iter;
            // Leaving between the center update and the relabelling keeps `c` as the means of the
            // labels in `work`, the pair that compactness is measured on. The shift is a squared
            // distance, hence the squared tolerance.
            if (iter == std::max(iterations, 2) || eps * eps >= shift)
                break;
            label(x, c, work);
        }
        double compactness = 0;
        for (int i = 0; i < n; ++i) {
            const float d =
                x[static_cast<std::size_t>(i)] - c[static_cast<std::size_t>(work[static_cast<std::size_t>(i)])];
            compactness += static_cast<double>(d * d);
        }
        // Equal results keep the earlier attempt. Overwriting `labels` does not affect later
        // attempts, which seed new centers and relabel before reading their copy.
        if (compactness < best) {
            best = compactness;
            centers = c;
            labels = work;
        }
    }
    return best;
}

}  // namespace ZavaVid::ModelConversion::Utils

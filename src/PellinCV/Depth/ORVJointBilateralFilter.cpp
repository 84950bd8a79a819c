/*
 * Smooths a source image while a second image, the joint, decides how much each neighbour counts.
 * The entry function settles the degenerate inputs and picks a kernel by the depths of joint and
 * source; the kernel pads both, tabulates the weights and runs a loop body with cv::parallel_for_.
 * The bodies share filterStripe and differ only in how they weigh a joint difference and store a
 * pixel. Padding, taps and table are locals of the kernel that the bodies merely point to, so they
 * must outlive the parallel loop. Stripes write disjoint destination rows and need no lock.
 */
#include "src/PellinCV/Depth/ORVJointBilateralFilter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/internal/ParallelStripes.h"

namespace ORV_STEREO {

namespace {

using namespace JointBilateralConstants;

// The source every error of the filter names.
constexpr const char* SOURCE_NAME = "src/Depth/ORVJoint_bilateral_filter";

// The circular neighbourhood as parallel arrays: offsets[k] and weights[k] belong to the same tap.
// Offsets count pixels, not bytes or samples, so one list serves joint and source whatever their
// channel counts, provided both padded images have the same row step in pixels.
struct Taps {
    std::vector<int> offsets;
    std::vector<float> weights;
};

// Walks the square of side 2 * radius + 1 row by row and keeps the positions inside the circle.
// Radius 1 keeps 5 of 9, because a corner has r2 = 2 > 1; radius 2 keeps 13 of 25.
// `spaceCoefficient` is the negative -0.5 / sigma^2: with sigma 2, a tap at distance 2 weighs
// exp(-4 * 0.125) = 0.607.
Taps makeTaps(int radius, int step, double spaceCoefficient) {
    Taps taps;
    for (int i = -radius; i <= radius; ++i)
        for (int k = -radius; k <= radius; ++k) {
            const double r2 = static_cast<double>(i) * i + static_cast<double>(k) * k;
            if (r2 > static_cast<double>(radius) * radius)
                continue;
            // The centre tap has r2 = 0 and so weight 1. Its joint difference is 0 as well, which
            // the colour tables map to exp(0) = 1, so the centre alone brings the weight sum to 1
            // and the stores never divide by zero.
            taps.weights.push_back(static_cast<float>(std::exp(r2 * spaceCoefficient)));
            // With a step of 648 pixels, the tap one row up and two columns right becomes -648 + 2
            // = -646.
            taps.offsets.push_back(i * step + k);
        }
    return taps;
}

// Padded copies of joint and source, pooled or not.
struct Padded {
    // Declared before the plain headers: members are destroyed in reverse order, so the headers
    // that may refer to pooled memory go first.
    PooledMat pooledJoint, pooledSource;
    cv::Mat joint, source;
};

// Surrounds both images with `radius` border pixels on each side, so that filterStripe can read
// every tap of every pixel without a bounds test. A 640 x 480 source with radius 4 becomes 648 x
// 488. A null `pool` leaves the allocation to copyMakeBorder.
void pad(Padded& padded, const cv::Mat& joint, const cv::Mat& source, int radius, int borderType, ORVBufferPool* pool,
         const char* kernel) {
    const int rows = source.rows + 2 * radius;
    const int cols = source.cols + 2 * radius;
    if (pool) {
        // Size and type must be exactly those copyMakeBorder will ask for: it then fills the
        // buffer it is given, whereas any mismatch would make it allocate a new one and bypass the
        // pool.
        createPooledMat(padded.pooledJoint, *pool, rows, cols, joint.type());
        createPooledMat(padded.pooledSource, *pool, rows, cols, source.type());
        padded.joint = padded.pooledJoint;
        padded.source = padded.pooledSource;
    }
    // The zero scalar matters only for BORDER_CONSTANT. The joint gets the same border type as the
    // source, so a border tap takes its weight and its value from corresponding positions.
    cv::copyMakeBorder(joint, padded.joint, radius, radius, radius, radius, borderType, cv::Scalar::all(0));
    cv::copyMakeBorder(source, padded.source, radius, radius, radius, radius, borderType, cv::Scalar::all(0));
    // The tap offsets and the centre index are computed from the source's step alone and then
    // applied to the joint too. Rows of unequal length in pixels would pair a source pixel with
    // the wrong joint pixel.
    if (padded.source.step / padded.source.elemSize() != padded.joint.step / padded.joint.elemSize())
        cv::error(cv::Error::StsAssert, "srcElemStep == jElemStep", kernel, SOURCE_NAME, __LINE__);
}

// What every body reads and writes, none of it owned: the padded copies, the
// destination, the taps, the colour table and the stripe split.
struct BodyInputs {
    const cv::Mat& joint;
    const cv::Mat& source;
    cv::Mat& destination;
    int radius;
    int tapCount;
    const int* offsets;
    const float* spaceWeights;
    const float* colourTable;
    int tasks;
    // Padded rows per task, rounded up; the last stripes may be shorter or empty.
    int stripe;
};

// Gathers what the loop body needs without copying pixels or tables: the result refers to
// `padded`, `destination`, `taps` and `table`. Rounding the stripe up makes the tasks cover every
// row: 488 padded rows over 6 tasks give stripes of 82, the last one holding 78.
BodyInputs bodyInputs(const Padded& padded, cv::Mat& destination, int radius, const Taps& taps,
                      const std::vector<float>& table) {
    // The thread count is read once, so the number of tasks and the stripe height agree even if
    // the setting changes meanwhile. At least one task keeps the division below valid.
    const int tasks = std::max(ORVMultiThreadingManager::m_numThreads.load(), 1);
    const int stripe = static_cast<int>(std::ceil(static_cast<double>(padded.source.rows) / tasks));
    return {padded.joint,        padded.source,       destination,  radius, static_cast<int>(taps.offsets.size()),
            taps.offsets.data(), taps.weights.data(), table.data(), tasks,  stripe};
}

// Filters the padded rows of stripe `task`. colourWeight(jointCentre, jointTap, column) weighs
// a tap by its joint value; store(destinationRow, column, sums, weightSum) writes the pixel.
template <class JointPixel, class SourcePixel, class ColourWeight, class Store>
void filterStripe(const BodyInputs& in, int task, const ColourWeight& colourWeight, const Store& store) {
    using JT = typename JointPixel::value_type;
    using ST = typename SourcePixel::value_type;
    constexpr int JC = JointPixel::channels;
    constexpr int SC = SourcePixel::channels;
    const int rows = in.source.rows;
    // Row step in pixels; multiplied by JC or SC below, the same pixel index addresses either
    // image.
    const int step = static_cast<int>(in.source.step / in.source.elemSize());
    const auto* jointBase = reinterpret_cast<const JT*>(in.joint.data);
    const auto* sourceBase = reinterpret_cast<const ST*>(in.source.data);
    // Stripes are cut over the padded rows and then trimmed to the real ones. With 488 rows,
    // radius 4 and stripes of 82, task 0 filters rows 4 to 81 and task 5 rows 410 to 483. A stripe
    // lying wholly in the border ends up with first >= last and does nothing.
    const int first = std::max(in.radius, std::min(task * in.stripe, rows));
    const int last = std::min((task + 1) * in.stripe, rows - in.radius);
    for (int y = first; y < last; ++y) {
        // The destination has no border, hence the shift by the radius here and for the column
        // passed to the two callbacks.
        uchar* dstRow = in.destination.ptr(y - in.radius);
        for (int x = in.radius; x < in.source.cols - in.radius; ++x) {
            const long centre = static_cast<long>(y) * step + x;
            const JT* j0 = jointBase + centre * JC;
            float sums[SC] = {};
            float weightSum = 0.0f;
            for (int k = 0; k < in.tapCount; ++k) {
                const long at = centre + in.offsets[k];
                // One weight for all channels of the source pixel: it depends on the tap's place
                // and on the joint, not on the source's own values.
                const float w = in.spaceWeights[k] * colourWeight(j0, jointBase + at * JC, x - in.radius);
                const ST* s = sourceBase + at * SC;
                for (int c = 0; c < SC; ++c)
                    sums[c] += w * static_cast<float>(s[c]);
                weightSum += w;
            }
            store(dstRow, x - in.radius, sums, weightSum);
        }
    }
}

// City-block distance over the joint's channels. The samples are widened to int first, so that
// shorts as far apart as -32768 and 32767 give 65535 instead of wrapping.
template <class JT, int JC>
int absoluteSum(const JT* a, const JT* b) {
    int sum = 0;
    for (int c = 0; c < JC; ++c)
        sum += std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c]));
    return sum;
}

// Normalises the sums by the total weight. Dividing and multiplying by the reciprocal can differ
// in the last bit, so each body fixes `divide` for itself and a change there alters its exact
// output.
template <int SC>
void storeFloat(uchar* row, int x, const float* sums, float weightSum, bool divide) {
    auto* out = reinterpret_cast<float*>(row) + x * SC;
    const float inverse = 1.0f / weightSum;
    for (int c = 0; c < SC; ++c)
        out[c] = divide ? sums[c] / weightSum : sums[c] * inverse;
}

// saturate_cast rounds to the nearest integer and clamps to 0..255, so a mean a hair above 255
// from float error does not wrap to 0.
template <int SC>
void storeByte(uchar* row, int x, const float* sums, float weightSum) {
    const float inverse = 1.0f / weightSum;
    for (int c = 0; c < SC; ++c)
        row[x * SC + c] = cv::saturate_cast<uchar>(sums[c] * inverse);
}

// Indexes the colour table directly with the summed distance, which is at most 255 * JC; the
// kernel sizes the table at 256 * JC for this reason.
template <class JointPixel, class SourcePixel>
class JointBilateralFilter_8u : public cv::ParallelLoopBody {
public:
    // Copies the struct, but its references and pointers still lead to the kernel's locals.
    explicit JointBilateralFilter_8u(const BodyInputs& in) : m_in(in) {}
    void operator()(const cv::Range& range) const override {
        constexpr int JC = JointPixel::channels;
        const float* table = m_in.colourTable;
        for (int t = range.start; t < range.end; ++t)
            filterStripe<JointPixel, SourcePixel>(
                m_in, t, [table](const uchar* a, const uchar* b, int) { return table[absoluteSum<uchar, JC>(a, b)]; },
                storeByte<SourcePixel::channels>);
    }

private:
    BodyInputs m_in;
};

// The three-channel joint over a one-channel source goes in groups of sixteen
// pixels with a distance saturated at 255; each row's last pixels are exact.
template <class JointPixel, class SourcePixel>
class JointBilateralFilter_8u_32f : public cv::ParallelLoopBody {
public:
    explicit JointBilateralFilter_8u_32f(const BodyInputs& in) : m_in(in) {}
    void operator()(const cv::Range& range) const override {
        constexpr int JC = JointPixel::channels;
        constexpr int SC = SourcePixel::channels;
        // Known at compile time for each channel pair; it switches on both the capped distance and
        // the true division, while the other three pairs use the exact distance and the
        // reciprocal.
        constexpr bool GROUPED = JC == 3 && SC == 1;
        const float* table = m_in.colourTable;
        // First column of the exact tail. The cols - 1 keeps the tail from being empty: 40 columns
        // give 16 * (39 / 16) = 32 and 8 exact pixels, 32 columns give 16 and 16 exact pixels.
        const int exactFrom = GROUPED ? GROUP_PIXELS * ((m_in.destination.cols - 1) / GROUP_PIXELS) : 0;
        for (int t = range.start; t < range.end; ++t)
            filterStripe<JointPixel, SourcePixel>(
                m_in, t,
                [=](const uchar* a, const uchar* b, int x) {
                    int d = absoluteSum<uchar, JC>(a, b);
                    // `x` is the destination column of the centre, not of the tap, so all taps of
                    // one pixel follow the same rule. A distance of 300 reads table[255] at column
                    // 31 and table[300] at column 32 of a 40-column row.
                    if (GROUPED && x < exactFrom)
                        d = std::min(d, 255);
                    return table[d];
                },
                [](uchar* row, int x, const float* sums, float weightSum) {
                    storeFloat<SC>(row, x, sums, weightSum, GROUPED);
                });
    }

private:
    BodyInputs m_in;
};

// 16-bit differences can reach 65535, so the distance is capped instead of giving the table an
// entry for each; everything beyond the limit weighs as much as the limit itself.
template <class JointPixel, class SourcePixel>
class JointBilateralFilter_16S_32f : public cv::ParallelLoopBody {
public:
    explicit JointBilateralFilter_16S_32f(const BodyInputs& in) : m_in(in) {}
    void operator()(const cv::Range& range) const override {
        const float* table = m_in.colourTable;
        const int limit = m_maxDistance;
        for (int t = range.start; t < range.end; ++t)
            filterStripe<JointPixel, SourcePixel>(
                m_in, t,
                [table, limit](const short* a, const short* b, int) {
                    return table[std::min(absoluteSum<short, 1>(a, b), limit)];
                },
                [](uchar* row, int x, const float* sums, float weightSum) {
                    storeFloat<SourcePixel::channels>(row, x, sums, weightSum, true);
                });
    }

private:
    BodyInputs m_in;
    int m_maxDistance = INT16_DISTANCE_LIMIT;
};

// Float distances have no natural table index. They are scaled to bins, and the weight is
// interpolated between the two nearest entries; `colourScale` must be the very scale the table was
// built with.
template <class JointPixel, class SourcePixel>
class JointBilateralFilter_32f : public cv::ParallelLoopBody {
public:
    JointBilateralFilter_32f(const BodyInputs& in, float colourScale) : m_in(in), m_colourScale(colourScale) {}
    void operator()(const cv::Range& range) const override {
        constexpr int JC = JointPixel::channels;
        const float* table = m_in.colourTable;
        const float scale = m_colourScale;
        for (int t = range.start; t < range.end; ++t)
            filterStripe<JointPixel, SourcePixel>(
                m_in, t,
                [table, scale](const float* a, const float* b, int) {
                    float sum = 0.0f;
                    for (int c = 0; c < JC; ++c)
                        sum += std::abs(a[c] - b[c]);
                    const float alpha = sum * scale;
                    // Truncation is a floor here, since alpha is not negative. An alpha of 10.25
                    // gives table[10] plus a quarter of the step to table[11].
                    const int index = static_cast<int>(alpha);
                    // Reads one entry past `index`, which is why the table holds more entries than
                    // bins.
                    return table[index] + (alpha - static_cast<float>(index)) * (table[index + 1] - table[index]);
                },
                [](uchar* row, int x, const float* sums, float weightSum) {
                    storeFloat<SourcePixel::channels>(row, x, sums, weightSum, false);
                });
    }

private:
    BodyInputs m_in;
    float m_colourScale;
};

// Runs Body over the stripes for one or three channels of joint and source.
template <template <class, class> class Body, class JT, class ST, class... Extra>
void runBodies(int jointChannels, int sourceChannels, const BodyInputs& in, Extra... extra) {
    const cv::Range tasks(0, in.tasks);
    // Turns the channel pair into a two-digit key: 31 is a three-channel joint over a one-channel
    // source. The last branch takes whatever remains, so callers must have limited both counts to
    // 1 or 3. `extra` goes on to the body's constructor, as the float body's scale does.
    const int key = jointChannels * 10 + sourceChannels;
    if (key == 11)
        cv::parallel_for_(tasks, Body<cv::Vec<JT, 1>, cv::Vec<ST, 1>>(in, extra...));
    else if (key == 13)
        cv::parallel_for_(tasks, Body<cv::Vec<JT, 1>, cv::Vec<ST, 3>>(in, extra...));
    else if (key == 31)
        cv::parallel_for_(tasks, Body<cv::Vec<JT, 3>, cv::Vec<ST, 1>>(in, extra...));
    else
        cv::parallel_for_(tasks, Body<cv::Vec<JT, 3>, cv::Vec<ST, 3>>(in, extra...));
}

// Compares the whole type, so depth and channel count are settled together.
bool isOneOrThree(int type, int depth) { return type == CV_MAKETYPE(depth, 1) || type == CV_MAKETYPE(depth, 3); }

// A kernel called directly gets what the filter's entry would have checked:
// its loops index the padded copies and the destination without bounds.
void checkKernelSizes(const cv::Mat& joint, const cv::Mat& source, const cv::Mat& dst, const char* kernel) {
    if (source.size() != joint.size())
        cv::error(cv::Error::StsAssert, "src.size() == joint.size()", kernel, SOURCE_NAME, __LINE__);
    if (dst.size() != source.size() || dst.type() != source.type())
        cv::error(cv::Error::StsAssert, "dst.size() == src.size() && dst.type() == src.type()", kernel, SOURCE_NAME,
                  __LINE__);
}

// Pairs no body is written for are refused rather than left unfiltered.
void checkKernelTypes(bool typesFit, const char* kernel) {
    if (!typesFit)
        cv::error(cv::Error::StsUnsupportedFormat, "Unsupported combination of joint and source types", kernel,
                  SOURCE_NAME, __LINE__);
}

void checkKernelInputs(const cv::Mat& joint, const cv::Mat& source, const cv::Mat& dst, bool typesFit,
                       const char* kernel) {
    checkKernelSizes(joint, source, dst, kernel);
    checkKernelTypes(typesFit, kernel);
}

// Keeps the exponents' -0.5 / sigma^2 from dividing by zero.
double sigmaOrOne(double sigma) { return sigma <= 0 ? 1.0 : sigma; }

}  // namespace

// The pattern the other kernels follow: check, replace unusable sigmas, pad, build taps and table,
// run the bodies. The taps come after the padding because their offsets depend on the padded row
// step.
void jointBilateralFilter_8u(const cv::Mat& joint, const cv::Mat& source, cv::Mat& dst, int radius, double sigmaColor,
                             double sigmaSpace, int borderType, ORVBufferPool* /*pool*/) {
    static const char* const KERNEL = "jointBilateralFilter_8u";
    checkKernelInputs(joint, source, dst, isOneOrThree(joint.type(), CV_8U) && isOneOrThree(source.type(), CV_8U),
                      KERNEL);
    sigmaColor = sigmaOrOne(sigmaColor);
    sigmaSpace = sigmaOrOne(sigmaSpace);
    Padded padded;
    pad(padded, joint, source, radius, borderType, nullptr, KERNEL);
    const double cc = -0.5 / (sigmaColor * sigmaColor);
    const Taps taps = makeTaps(radius, static_cast<int>(padded.source.step / padded.source.elemSize()),
                               -0.5 / (sigmaSpace * sigmaSpace));
    // One entry for each possible summed distance: a three-channel joint reaches 3 * 255 = 765,
    // inside the 768 entries. With sigmaColor 10, a distance of 10 weighs exp(-0.5) = 0.607 and
    // one of 20 weighs exp(-2) = 0.135.
    std::vector<float> table(static_cast<std::size_t>(256 * joint.channels()));
    for (int n = 0; n < static_cast<int>(table.size()); ++n)
        table[static_cast<std::size_t>(n)] = static_cast<float>(std::exp(static_cast<double>(n * n) * cc));
    runBodies<JointBilateralFilter_8u, uchar, uchar>(joint.channels(), source.channels(),
                                                     bodyInputs(padded, dst, radius, taps, table));
}

void jointBilateralFilter_8u_32f(const cv::Mat& joint, const cv::Mat& source, cv::Mat& dst, int radius,
                                 double sigmaColor, double sigmaSpace, int borderType, ORVBufferPool* pool) {
    static const char* const KERNEL = "jointBilateralFilter_8u_32f";
    checkKernelInputs(joint, source, dst, isOneOrThree(joint.type(), CV_8U) && isOneOrThree(source.type(), CV_32F),
                      KERNEL);
    sigmaColor = sigmaOrOne(sigmaColor);
    sigmaSpace = sigmaOrOne(sigmaSpace);
    Padded padded;
    pad(padded, joint, source, radius, borderType, pool, KERNEL);
    const double cc = -0.5 / (sigmaColor * sigmaColor);
    const Taps taps = makeTaps(radius, static_cast<int>(padded.source.step / padded.source.elemSize()),
                               -0.5 / (sigmaSpace * sigmaSpace));
    std::vector<float> table(static_cast<std::size_t>(256 * joint.channels()));
    for (int n = 0; n < static_cast<int>(table.size()); ++n)
        table[static_cast<std::size_t>(n)] = static_cast<float>(std::exp(static_cast<double>(n * n) * cc));
    runBodies<JointBilateralFilter_8u_32f, uchar, float>(joint.channels(), source.channels(),
                                                         bodyInputs(padded, dst, radius, taps, table));
}

void jointBilateralFilter_16S_32f(const cv::Mat& joint, const cv::Mat& source, cv::Mat& dst, int radius,
                                  double sigmaColor, double sigmaSpace, int borderType, ORVBufferPool* pool) {
    static const char* const KERNEL = "jointBilateralFilter_16S_32f";
    checkKernelInputs(joint, source, dst, joint.type() == CV_16SC1 && source.type() == CV_32FC1, KERNEL);
    sigmaColor = sigmaOrOne(sigmaColor);
    sigmaSpace = sigmaOrOne(sigmaSpace);
    Padded padded;
    pad(padded, joint, source, radius, borderType, pool, KERNEL);
    const double cc = -0.5 / (sigmaColor * sigmaColor);
    const Taps taps = makeTaps(radius, static_cast<int>(padded.source.step / padded.source.elemSize()),
                               -0.5 / (sigmaSpace * sigmaSpace));
    // Entries 0 to the limit inclusive, hence the + 1: the body's capped distance can equal the
    // limit.
    std::vector<float> table(INT16_DISTANCE_LIMIT + 1);
    for (int n = 0; n <= INT16_DISTANCE_LIMIT; ++n)
        table[static_cast<std::size_t>(n)] = static_cast<float>(std::exp(static_cast<double>(n * n) * cc));
    const BodyInputs in = bodyInputs(padded, dst, radius, taps, table);
    // Called without runBodies, since this kernel accepts a single channel pair.
    cv::parallel_for_(cv::Range(0, in.tasks), JointBilateralFilter_16S_32f<cv::Vec<short, 1>, cv::Vec<float, 1>>(in));
}

void jointBilateralFilter_32f(const cv::Mat& joint, const cv::Mat& source, cv::Mat& dst, int radius, double sigmaColor,
                              double sigmaSpace, int borderType, ORVBufferPool* pool) {
    static const char* const KERNEL = "jointBilateralFilter_32f";
    checkKernelSizes(joint, source, dst, KERNEL);
    sigmaColor = sigmaOrOne(sigmaColor);
    sigmaSpace = sigmaOrOne(sigmaSpace);
    // A flat joint weighs every neighbour alike, whatever its depth or the
    // source's: that is the plain Gaussian blur.
    double minValue = 0.0, maxValue = 0.0;
    // minMaxLoc refuses several channels when locations are not the issue being asked of it, so
    // the joint is viewed as one channel; the extremes then span all channels together.
    cv::minMaxLoc(joint.reshape(1), &minValue, &maxValue);
    if (std::abs(maxValue - minValue) < FLT_EPSILON) {
        // Uses the full square window, corners included, unlike the circular taps. The 0 makes the
        // vertical sigma equal to sigmaSpace.
        cv::GaussianBlur(source, dst, cv::Size(2 * radius + 1, 2 * radius + 1), sigmaSpace, 0, borderType);
        return;
    }
    // Must stay below the flat case, which accepts types that this check refuses.
    checkKernelTypes(isOneOrThree(joint.type(), CV_32F) && isOneOrThree(source.type(), CV_32F), KERNEL);
    Padded padded;
    pad(padded, joint, source, radius, borderType, pool, KERNEL);
    const double cc = -0.5 / (sigmaColor * sigmaColor);
    const Taps taps = makeTaps(radius, static_cast<int>(padded.source.step / padded.source.elemSize()),
                               -0.5 / (sigmaSpace * sigmaSpace));
    const int cn = joint.channels();
    // Largest possible sum of channel differences between two samples of the joint; it is spread
    // over the bins.
    const float range = static_cast<float>(cn) * static_cast<float>(maxValue - minValue);
    const int bins = FLOAT_BINS_PER_CHANNEL * cn;
    // The floor of 0.01 bounds the scale for a nearly flat joint. A one-channel range of 1 gives
    // 4096 bins per unit, so a difference of 0.5 lands at alpha 2048; a range of 0.001 uses only
    // about the first 410 bins.
    const float scale = static_cast<float>(bins) / std::max(range, 0.01f);
    // A difference equal to the full range gives index = bins, and the interpolation then reads
    // bins + 1; two extra entries cover both.
    std::vector<float> table(static_cast<std::size_t>(bins + 2));
    for (int n = 0; n < bins + 2; ++n) {
        // Maps the bin back to the distance it stands for, the inverse of the body's sum * scale.
        const double v = static_cast<double>(static_cast<float>(n) / scale);
        table[static_cast<std::size_t>(n)] = static_cast<float>(std::exp(v * v * cc));
    }
    runBodies<JointBilateralFilter_32f, float, float>(cn, source.channels(),
                                                      bodyInputs(padded, dst, radius, taps, table), scale);
}

// Diameter 5 gives radius 2, and diameter 1 gives 0, raised to 1. Without a diameter, sigmaSpace 3
// gives 4.5, which rounds to 4, and sigmaSpace 5 gives 7.5, which rounds to 8.
int jointBilateralRadius(int diameter, double sigmaSpace) {
    if (sigmaSpace <= 0)
        sigmaSpace = 1;
    const int radius = diameter > 0 ? diameter / 2 : cvRound(sigmaSpace * 1.5);
    return std::max(radius, 1);
}

void ORVJointBilateralFilter(cv::InputArray jointArray, cv::InputArray sourceArray, cv::OutputArray destinationArray,
                             int diameter, double sigmaColor, double sigmaSpace, int borderType, ORVBufferPool* pool) {
    static const char* const FUNCTION = "ORVJointBilateralFilter";
    if (sourceArray.empty())
        cv::error(cv::Error::StsAssert, "!src_.empty()", FUNCTION, SOURCE_NAME, __LINE__);
    // Without a joint, the source guides itself, which is the ordinary bilateral filter.
    if (jointArray.empty()) {
        cv::bilateralFilter(sourceArray, destinationArray, diameter, sigmaColor, sigmaSpace, borderType);
        return;
    }
    cv::Mat source = sourceArray.getMat();
    cv::Mat joint = jointArray.getMat();
    // Equal data pointers are taken as the same image, before sizes or types are compared.
    if (source.data == joint.data) {
        cv::bilateralFilter(source, destinationArray, diameter, sigmaColor, sigmaSpace, borderType);
        return;
    }
    if (source.size() != joint.size())
        cv::error(cv::Error::StsAssert, "src.size() == joint.size()", FUNCTION, SOURCE_NAME, __LINE__);
    if (!(source.depth() == CV_8U || source.depth() == CV_32F))
        cv::error(cv::Error::StsAssert, "(src.depth() == CV_8U || src.depth() == CV_32F)", FUNCTION, SOURCE_NAME,
                  __LINE__);
    if (sigmaSpace <= 0)
        sigmaSpace = 1;
    const int radius = jointBilateralRadius(diameter, sigmaSpace);
    // Comes after the input headers are taken: if a cv::Mat passed as both input and destination
    // is reallocated here, its old pixels stay alive through `source` or `joint`.
    destinationArray.create(source.size(), source.type());
    cv::Mat dst = destinationArray.getMat();
    // create keeps a buffer that already fits, so the destination may still be one of the inputs.
    // That input is cloned so that writing results cannot change what is read.
    if (dst.data == joint.data)
        joint = joint.clone();
    if (dst.data == source.data)
        source = source.clone();
    if ((joint.channels() != 1 && joint.channels() != 3) || (source.channels() != 1 && source.channels() != 3))
        cv::error(cv::Error::BadNumChannels, "Unsupported number of channels", FUNCTION, SOURCE_NAME, __LINE__);
    if (sigmaColor <= 0)
        sigmaColor = 1;
    // The order carries the choice: 16-bit signed joints first, then every other joint that is not
    // 8-bit to the float kernel. For the 8-bit joints left, the source is 8-bit or float by the
    // check above, so "not 8-bit" means float.
    if (joint.depth() == CV_16S)
        jointBilateralFilter_16S_32f(joint, source, dst, radius, sigmaColor, sigmaSpace, borderType, pool);
    else if (joint.depth() != CV_8U)
        jointBilateralFilter_32f(joint, source, dst, radius, sigmaColor, sigmaSpace, borderType, pool);
    else if (source.depth() != CV_8U)
        jointBilateralFilter_8u_32f(joint, source, dst, radius, sigmaColor, sigmaSpace, borderType, pool);
    else
        jointBilateralFilter_8u(joint, source, dst, radius, sigmaColor, sigmaSpace, borderType, pool);
}

}  // namespace ORV_STEREO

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

struct Taps {
    std::vector<int> offsets;
    std::vector<float> weights;
};

Taps makeTaps(int radius, int step, double spaceCoefficient) {
    Taps taps;
    for (int i = -radius; i <= radius; ++i)
        for (int k = -radius; k <= radius; ++k) {
            const double r2 = static_cast<double>(i) * i + static_cast<double>(k) * k;
            if (r2 > static_cast<double>(radius) * radius)
                continue;
            taps.weights.push_back(static_cast<float>(std::exp(r2 * spaceCoefficient)));
            taps.offsets.push_back(i * step + k);
        }
    return taps;
}

// Padded copies of joint and source, pooled or not.
struct Padded {
    PooledMat pooledJoint, pooledSource;
    cv::Mat joint, source;
};

void pad(Padded& padded, const cv::Mat& joint, const cv::Mat& source, int radius, int borderType, ORVBufferPool* pool,
         const char* kernel) {
    const int rows = source.rows + 2 * radius;
    const int cols = source.cols + 2 * radius;
    if (pool) {
        createPooledMat(padded.pooledJoint, *pool, rows, cols, joint.type());
        createPooledMat(padded.pooledSource, *pool, rows, cols, source.type());
        padded.joint = padded.pooledJoint;
        padded.source = padded.pooledSource;
    }
    cv::copyMakeBorder(joint, padded.joint, radius, radius, radius, radius, borderType, cv::Scalar::all(0));
    cv::copyMakeBorder(source, padded.source, radius, radius, radius, radius, borderType, cv::Scalar::all(0));
    if (padded.source.step / padded.source.elemSize() != padded.joint.step / padded.joint.elemSize())
        cv::error(cv::Error::StsAssert, "srcElemStep == jElemStep", kernel, SOURCE_NAME, __LINE__);
}

// Walks the padded rows of each stripe; pixel(jointRow, sourceRow, dstRow, column).
template <class Pixel>
void walk(const Padded& padded, cv::Mat& destination, int radius, const Pixel& pixel) {
    const int rows = padded.source.rows;
    const int tasks = std::max(ORVMultiThreadingManager::m_numThreads.load(), 1);
    const int stripe = static_cast<int>(std::ceil(static_cast<double>(rows) / tasks));
    cv::parallel_for_(cv::Range(0, tasks), [&](const cv::Range& range) {
        for (int t = range.start; t < range.end; ++t) {
            const int first = std::max(radius, std::min(t * stripe, rows));
            const int last = std::min((t + 1) * stripe, rows - radius);
            for (int y = first; y < last; ++y)
                for (int x = radius; x < padded.source.cols - radius; ++x)
                    pixel(y, x, destination.ptr(y - radius), x - radius);
        }
    });
}

template <class JT, int JC, class ST, int SC, class Distance, class Store>
void runKernel(const Padded& padded, cv::Mat& destination, int radius, const Taps& taps, const Distance& distance,
               const Store& store) {
    const int step = static_cast<int>(padded.source.step / padded.source.elemSize());
    const auto* jointBase = reinterpret_cast<const JT*>(padded.joint.data);
    const auto* sourceBase = reinterpret_cast<const ST*>(padded.source.data);
    const std::size_t count = taps.offsets.size();
    walk(padded, destination, radius, [&](int y, int x, uchar* dstRow, int dstX) {
        const long centre = static_cast<long>(y) * step + x;
        const JT* j0 = jointBase + centre * JC;
        float sums[SC] = {};
        float weightSum = 0.0f;
        for (std::size_t k = 0; k < count; ++k) {
            const long at = centre + taps.offsets[k];
            const float w = taps.weights[k] * distance(j0, jointBase + at * JC, dstX);
            const ST* s = sourceBase + at * SC;
            for (int c = 0; c < SC; ++c)
                sums[c] += w * static_cast<float>(s[c]);
            weightSum += w;
        }
        store(dstRow, dstX, sums, weightSum);
    });
}

template <class JT, int JC>
int absoluteSum(const JT* a, const JT* b) {
    int sum = 0;
    for (int c = 0; c < JC; ++c)
        sum += std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c]));
    return sum;
}

template <int SC>
auto storeFloat(bool divide) {
    return [divide](uchar* row, int x, const float* sums, float weightSum) {
        auto* out = reinterpret_cast<float*>(row) + x * SC;
        const float inverse = 1.0f / weightSum;
        for (int c = 0; c < SC; ++c)
            out[c] = divide ? sums[c] / weightSum : sums[c] * inverse;
    };
}

template <int SC>
void storeByte(uchar* row, int x, const float* sums, float weightSum) {
    const float inverse = 1.0f / weightSum;
    for (int c = 0; c < SC; ++c)
        row[x * SC + c] = cv::saturate_cast<uchar>(sums[c] * inverse);
}

template <int JC, int SC>
void filter8u(const Padded& padded, cv::Mat& dst, int radius, const Taps& taps, const std::vector<float>& table) {
    runKernel<uchar, JC, uchar, SC>(
        padded, dst, radius, taps,
        [&](const uchar* a, const uchar* b, int) {
            return table[static_cast<std::size_t>(absoluteSum<uchar, JC>(a, b))];
        },
        storeByte<SC>);
}

template <int JC, int SC>
void filter8u32f(const Padded& padded, cv::Mat& dst, int radius, const Taps& taps, const std::vector<float>& table) {
    const bool grouped = JC == 3 && SC == 1;
    const int cols = dst.cols;
    const int exactFrom = grouped ? GROUP_PIXELS * ((cols - 1) / GROUP_PIXELS) : 0;
    runKernel<uchar, JC, float, SC>(
        padded, dst, radius, taps,
        [&](const uchar* a, const uchar* b, int x) {
            int d = absoluteSum<uchar, JC>(a, b);
            if (grouped && x < exactFrom)
                d = std::min(d, 255);
            return table[static_cast<std::size_t>(d)];
        },
        storeFloat<SC>(grouped));
}

void filter16s32f(const Padded& padded, cv::Mat& dst, int radius, const Taps& taps, const std::vector<float>& table) {
    runKernel<short, 1, float, 1>(
        padded, dst, radius, taps,
        [&](const short* a, const short* b, int) {
            return table[static_cast<std::size_t>(std::min(absoluteSum<short, 1>(a, b), INT16_DISTANCE_LIMIT))];
        },
        storeFloat<1>(true));
}

template <int JC, int SC>
void filter32f(const Padded& padded, cv::Mat& dst, int radius, const Taps& taps, const std::vector<float>& table,
               float scale) {
    runKernel<float, JC, float, SC>(
        padded, dst, radius, taps,
        [&](const float* a, const float* b, int) {
            float sum = 0.0f;
            for (int c = 0; c < JC; ++c)
                sum += std::abs(a[c] - b[c]);
            const float alpha = sum * scale;
            const int index = static_cast<int>(alpha);
            const auto i = static_cast<std::size_t>(index);
            return table[i] + (alpha - static_cast<float>(index)) * (table[i + 1] - table[i]);
        },
        storeFloat<SC>(false));
}

bool isOneOrThree(int type, int depth) { return type == CV_MAKETYPE(depth, 1) || type == CV_MAKETYPE(depth, 3); }

// A kernel called directly gets what the filter's entry would have checked:
// its loops index the padded copies and the destination without bounds.
void checkKernelInputs(const cv::Mat& joint, const cv::Mat& source, const cv::Mat& dst, bool typesFit,
                       const char* kernel) {
    if (source.size() != joint.size())
        cv::error(cv::Error::StsAssert, "src.size() == joint.size()", kernel, SOURCE_NAME, __LINE__);
    if (!typesFit)
        cv::error(cv::Error::StsUnsupportedFormat, "Unsupported combination of joint and source types", kernel,
                  SOURCE_NAME, __LINE__);
    if (dst.size() != source.size() || dst.type() != source.type())
        cv::error(cv::Error::StsAssert, "dst.size() == src.size() && dst.type() == src.type()", kernel, SOURCE_NAME,
                  __LINE__);
}

double sigmaOrOne(double sigma) { return sigma <= 0 ? 1.0 : sigma; }

}  // namespace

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
    std::vector<float> table(static_cast<std::size_t>(256 * joint.channels()));
    for (int n = 0; n < static_cast<int>(table.size()); ++n)
        table[static_cast<std::size_t>(n)] = static_cast<float>(std::exp(static_cast<double>(n * n) * cc));
    const int key = joint.channels() * 10 + source.channels();
    if (key == 11)
        filter8u<1, 1>(padded, dst, radius, taps, table);
    else if (key == 13)
        filter8u<1, 3>(padded, dst, radius, taps, table);
    else if (key == 31)
        filter8u<3, 1>(padded, dst, radius, taps, table);
    else
        filter8u<3, 3>(padded, dst, radius, taps, table);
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
    const int key = joint.channels() * 10 + source.channels();
    if (key == 11)
        filter8u32f<1, 1>(padded, dst, radius, taps, table);
    else if (key == 13)
        filter8u32f<1, 3>(padded, dst, radius, taps, table);
    else if (key == 31)
        filter8u32f<3, 1>(padded, dst, radius, taps, table);
    else
        filter8u32f<3, 3>(padded, dst, radius, taps, table);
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
    std::vector<float> table(INT16_DISTANCE_LIMIT + 1);
    for (int n = 0; n <= INT16_DISTANCE_LIMIT; ++n)
        table[static_cast<std::size_t>(n)] = static_cast<float>(std::exp(static_cast<double>(n * n) * cc));
    filter16s32f(padded, dst, radius, taps, table);
}

void jointBilateralFilter_32f(const cv::Mat& joint, const cv::Mat& source, cv::Mat& dst, int radius, double sigmaColor,
                              double sigmaSpace, int borderType, ORVBufferPool* pool) {
    static const char* const KERNEL = "jointBilateralFilter_32f";
    checkKernelInputs(joint, source, dst, isOneOrThree(joint.type(), CV_32F) && isOneOrThree(source.type(), CV_32F),
                      KERNEL);
    sigmaColor = sigmaOrOne(sigmaColor);
    sigmaSpace = sigmaOrOne(sigmaSpace);
    double minValue = 0.0, maxValue = 0.0;
    cv::minMaxLoc(joint.reshape(1), &minValue, &maxValue);
    if (std::abs(maxValue - minValue) < FLT_EPSILON) {
        cv::GaussianBlur(source, dst, cv::Size(2 * radius + 1, 2 * radius + 1), sigmaSpace, 0, borderType);
        return;
    }
    Padded padded;
    pad(padded, joint, source, radius, borderType, pool, KERNEL);
    const double cc = -0.5 / (sigmaColor * sigmaColor);
    const Taps taps = makeTaps(radius, static_cast<int>(padded.source.step / padded.source.elemSize()),
                               -0.5 / (sigmaSpace * sigmaSpace));
    const int cn = joint.channels();
    const float range = static_cast<float>(cn) * static_cast<float>(maxValue - minValue);
    const int bins = FLOAT_BINS_PER_CHANNEL * cn;
    const float scale = static_cast<float>(bins) / std::max(range, 0.01f);
    std::vector<float> table(static_cast<std::size_t>(bins + 2));
    for (int n = 0; n < bins + 2; ++n) {
        const double v = static_cast<double>(static_cast<float>(n) / scale);
        table[static_cast<std::size_t>(n)] = static_cast<float>(std::exp(v * v * cc));
    }
    const int key = cn * 10 + source.channels();
    if (key == 11)
        filter32f<1, 1>(padded, dst, radius, taps, table, scale);
    else if (key == 13)
        filter32f<1, 3>(padded, dst, radius, taps, table, scale);
    else if (key == 31)
        filter32f<3, 1>(padded, dst, radius, taps, table, scale);
    else
        filter32f<3, 3>(padded, dst, radius, taps, table, scale);
}

namespace {

bool hasKernel(const cv::Mat& joint, const cv::Mat& source) {
    switch (joint.depth()) {
        case CV_8U: return true;
        case CV_16S: return source.type() == CV_32FC1 && joint.channels() != 3;
        case CV_32F: return source.depth() == CV_32F;
        default: return false;
    }
}

}  // namespace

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
    if (jointArray.empty()) {
        cv::bilateralFilter(sourceArray, destinationArray, diameter, sigmaColor, sigmaSpace, borderType);
        return;
    }
    cv::Mat source = sourceArray.getMat();
    cv::Mat joint = jointArray.getMat();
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
    // Refused before the destination is made, so no made-up result is left.
    if (!hasKernel(joint, source))
        cv::error(cv::Error::StsUnsupportedFormat, "Unsupported combination of joint and source types", FUNCTION,
                  SOURCE_NAME, __LINE__);
    destinationArray.create(source.size(), source.type());
    cv::Mat dst = destinationArray.getMat();
    if (dst.data == joint.data)
        joint = joint.clone();
    if (dst.data == source.data)
        source = source.clone();
    if ((joint.channels() != 1 && joint.channels() != 3) || (source.channels() != 1 && source.channels() != 3))
        cv::error(cv::Error::BadNumChannels, "Unsupported number of channels", FUNCTION, SOURCE_NAME, __LINE__);
    if (sigmaColor <= 0)
        sigmaColor = 1;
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

/*
 * Turns an 8-bit frame into a two-level float pyramid with x and y gradients, and converts points
 * between frame and level-0 coordinates. BuildPyramid halves the frame twice, smooths the result
 * into img0 and hands over to BuildPyramidFromImg0, which derives the level-0 gradients, level 1
 * and its gradients from img0 alone. The filters share one kernel set, filled on first use. The
 * separable filters use the border rows of their output as scratch space, so the frame of the
 * output has to be written last.
 */
#include "orv/SurfaceTracker/KltPyramid.h"

#include <fstream>
#include <utility>
#include <mutex>
#include <vector>

#include "orv/SurfaceTracker/ImagePreparation.h"
#include "orv/SurfaceTracker/Telemetry.h"

namespace orv {

void TranslateImgToKltCoords(const sPos* in, KLT_FeatureRec* out) {
    // Pixel 11.5 becomes (11.5 − 3.5) · 0.25 = 2, and TranslateKltToImgCoords takes 2 back to
    // 11.5.
    out->x = (in->x - 3.5f) * 0.25f;
    out->y = (in->y - 3.5f) * 0.25f;
    out->val = in->valid == 1 ? 1 : -1;
}

void TranslateKltToImgCoords(const KLT_FeatureRec* in, sPos* out) {
    out->x = in->x * 4.0f + 3.5f;
    out->y = in->y * 4.0f + 3.5f;
    out->valid = in->val >= 0 ? 1 : 0;
}

int TranslateImgToKltList(const sPos* in, KLT_FeatureRec* out, int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        TranslateImgToKltCoords(&in[i], &out[i]);
        // This adds the raw words, so it equals the number of live features only while valid is 0
        // or 1; a 2 would add two yet convert to val −1.
        sum += in[i].valid;
    }
    return sum;
}

int TranslateKltToImgList(const KLT_FeatureRec* in, sPos* out, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        TranslateKltToImgCoords(&in[i], &out[i]);
        count += in[i].val >= 0 ? 1 : 0;
    }
    return count;
}

namespace {

// The horizontal pass of one row: five products added left to right.
template <class T>
void horizontalRow(const T* row, int width, const float* k, float* out) {
    for (int x = 2; x <= width - 3; ++x) {
        const T* s = row + x - 2;
        float sum = k[0] * static_cast<float>(s[0]);
        sum += k[1] * static_cast<float>(s[1]);
        sum += k[2] * static_cast<float>(s[2]);
        sum += k[3] * static_cast<float>(s[3]);
        sum += k[4] * static_cast<float>(s[4]);
        out[x] = sum;
    }
}

// Five horizontally filtered rows, reused as the window moves down. They live
// in dst's rows 0, 1 and its last three, which the frame overwrites at the end:
// the filters need no memory of their own. Row height − 3 is also the last
// output row; each of its pixels is written only after its five inputs are read.
class RowWindow {
public:
    RowWindow(float* dst, int width, int height)
        : width_(width), slots_{0, 1, height - 3, height - 2, height - 1}, dst_(dst) {}
    // Rows y and y + 5 share a slot, so a new row replaces the one that has just left the five-row
    // window.
    float* row(int y) { return dst_ + static_cast<size_t>(slots_[y % 5]) * width_; }

private:
    int width_;
    int slots_[5];
    float* dst_;
};

// Separable correlation over the interior: horizontal with kh, then vertical
// with kv, pairing rows symmetric about the centre (sums for a smoothing
// kernel, upper minus lower for a derivative one), outermost pair first.
template <class T>
void separable(const T* src, int width, int height, const float* kh, const float* kv, bool derivative, float* dst) {
    // At height 5 the window's slots are exactly rows 0 to 4; any smaller and two slots would be
    // the same row. For such small images writeFrame covers every pixel, so the output is still
    // complete.
    if (width < 5 || height < 5)
        return;
    RowWindow window(dst, width, height);
    // Rows 0 to 3 are filtered ahead, so that each output row adds only row y + 2. At y = 3 that
    // is row 5, which takes the slot of row 0, no longer needed. Source and destination must be
    // different buffers, because this scratch work overwrites dst while src is still being read.
    for (int y = 0; y < 4; ++y)
        horizontalRow(src + static_cast<size_t>(y) * width, width, kh, window.row(y));
    for (int y = 2; y <= height - 3; ++y) {
        horizontalRow(src + static_cast<size_t>(y + 2) * width, width, kh, window.row(y + 2));
        const float* r0 = window.row(y - 2);
        const float* r1 = window.row(y - 1);
        const float* r2 = window.row(y);
        const float* r3 = window.row(y + 1);
        const float* r4 = window.row(y + 2);
        float* out = dst + static_cast<size_t>(y) * width;
        for (int x = 2; x <= width - 3; ++x) {
            float value;
            if (derivative) {
                // The derivative kernel is antisymmetric with a zero centre, so r2 drops out. Its
                // first two weights are negative, which makes the result positive where brightness
                // grows downwards.
                value = (r0[x] - r4[x]) * kv[0] + (r1[x] - r3[x]) * kv[1];
            } else {
                value = (r0[x] + r4[x]) * kv[0];
                value += (r1[x] + r3[x]) * kv[1];
                value += r2[x] * kv[2];
            }
            out[x] = value;
        }
    }
}

// Writes the two-pixel frame of dst: the source values, or zero without a source.
template <class T>
void writeFrame(const T* src, int width, int height, float* dst) {
    for (int y = 0; y < height; ++y) {
        const bool edgeRow = y < 2 || y >= height - 2;
        for (int x = 0; x < width; ++x) {
            if (edgeRow || x < 2 || x >= width - 2)
                dst[y * width + x] = src ? static_cast<float>(src[y * width + x]) : 0.0f;
        }
    }
}

KltFilterKernels filterKernels;
std::once_flag filterKernelsSet;

}  // namespace

const KltFilterKernels& GetKltFilterKernels() {
    // Threads that arrive during the first call wait until the kernels are filled; after that the
    // values are only read.
    std::call_once(filterKernelsSet, [] {
        // The smoothing and derivative kernels are matched in scale: on a ramp rising by 1 per
        // pixel the derivative sums to 0.5699 and the smoothing weights to 1.7547, a gradient of
        // 1.0. The integer kernel sums to 4 · 189 + 4 · 502 + 1332 = 4096, which the 3×3 filter
        // removes with a shift by 12.
        filterKernels = {{0.009620056f, 0.20542368f, 0.5699125f, 0.20542368f, 0.009620056f},
                         {0.01687988f, 0.36044773f, 1.0f, 0.36044773f, 0.01687988f},
                         {-0.022478484f, -0.23999926f, 0.0f, 0.23999926f, 0.022478484f},
                         {189, 502, 189, 502, 1332, 502, 189, 502, 189}};
    });
    return filterKernels;
}

void ComputeSmoothedImageFrom5x5UChar(const uint8_t* src, int width, int height, float* dst) {
    const KltFilterKernels& k = GetKltFilterKernels();
    separable(src, width, height, k.smooth5x5, k.smooth5x5, false, dst);
    // Has to follow the filter, whose scratch rows still lie in the frame.
    writeFrame(src, width, height, dst);
}

void ComputeGradientFromFloatImage(const float* img, int width, int height, float* gradX, float* gradY) {
    const KltFilterKernels& k = GetKltFilterKernels();
    separable(img, width, height, k.gradientDerivative, k.gradientSmooth, false, gradX);
    separable(img, width, height, k.gradientSmooth, k.gradientDerivative, true, gradY);
    writeFrame<float>(nullptr, width, height, gradX);
    writeFrame<float>(nullptr, width, height, gradY);
}

// Sums all 25 products for each pixel instead of two passes, so it needs no scratch rows in the
// outputs.
void ComputeGradientFromFloatImageOld(const float* img, int width, int height, float* gradX, float* gradY) {
    const float* smooth = GetKltFilterKernels().gradientSmooth;
    const float* derivative = GetKltFilterKernels().gradientDerivative;
    for (int y = 2; y <= height - 3; ++y) {
        for (int x = 2; x <= width - 3; ++x) {
            float gx = 0.0f, gy = 0.0f;
            for (int j = 0; j < 5; ++j) {
                for (int i = 0; i < 5; ++i) {
                    const float v = img[(y - 2 + j) * width + (x - 2 + i)];
                    gx += smooth[j] * derivative[i] * v;
                    gy += derivative[j] * smooth[i] * v;
                }
            }
            gradX[y * width + x] = gx;
            gradY[y * width + x] = gy;
        }
    }
    writeFrame<float>(nullptr, width, height, gradX);
    writeFrame<float>(nullptr, width, height, gradY);
}

void ComputeSmoothedImageFrom3x3UChar(const uint8_t* src, int width, int height, float* dst) {
    const int* k = GetKltFilterKernels().smooth3x3;
    // Three source rows as words, rotated as the window moves down.
    std::vector<int> buffers(static_cast<size_t>(3) * width);
    int* rows[3] = {buffers.data(), buffers.data() + width, buffers.data() + 2 * width};
    auto load = [&](int y, int* row) {
        for (int x = 0; x < width; ++x)
            row[x] = src[static_cast<size_t>(y) * width + x];
    };
    for (int y = 0; y < height; ++y) {
        float* out = dst + static_cast<size_t>(y) * width;
        const uint8_t* in = src + static_cast<size_t>(y) * width;
        if (y < 1 || y > height - 2) {
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<float>(in[x]);
            continue;
        }
        if (y == 1) {
            load(0, rows[0]);
            load(1, rows[1]);
        } else {
            // The two swaps turn rows (a, b, c) into (b, c, a); the oldest row ends up last and is
            // reloaded with row y + 1. Only the pointers move.
            std::swap(rows[0], rows[1]);
            std::swap(rows[1], rows[2]);
        }
        load(y + 1, rows[2]);
        for (int x = 0; x < width; ++x) {
            if (x < 1 || x > width - 2) {
                out[x] = static_cast<float>(in[x]);
                continue;
            }
            int sum = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    sum += k[3 * j + i] * rows[j][x - 1 + i];
            // Dividing by the kernel sum of 4096 keeps flat areas unchanged: a uniform 200 gives
            // 200 · 4096 >> 12 = 200.
            out[x] = static_cast<float>(sum >> 12);
        }
    }
}

void sparseResizeQuat(const uint8_t* src, int width, int height, uint8_t* dst) {
    if (height < 4)
        return;
    const int outW = width / 4;
    for (int i = 0; i < height / 4; ++i) {
        for (int j = 0; j < outW; ++j) {
            // Averages only the middle 2×2 pixels of each 4×4 block; output (0, 0) reads rows 1
            // and 2, columns 1 and 2.
            const uint8_t* s = src + static_cast<size_t>(4 * i + 1) * width + 4 * j + 1;
            dst[i * outW + j] = static_cast<uint8_t>((s[0] + s[1] + s[width] + s[width + 1]) >> 2);
        }
    }
}

void ResizeImageDouble(const uint8_t* src, uint8_t* dst, int width, int height) {
    std::vector<uint8_t> half(static_cast<size_t>(width) * height / 4);
    ShrinkImg(src, half.data(), width, height);
    ShrinkImg(half.data(), dst, width / 2, height / 2);
}

void BuildPyramidFromImg0(sKltImgBundle* bundle) {
    const sKltImg& img0 = bundle->img0;
    ComputeGradientFromFloatImage(img0.data, img0.width, img0.height, bundle->gradX0.data, bundle->gradY0.data);
    // Level 1 takes every fourth pixel of the smoothed img0, and must exist before its own
    // gradients are computed. Its rows are written img0.width / 4 apart, so img1.width has to
    // equal that.
    _KLTComputeSubSampling(img0.data, img0.width, img0.height, 4, bundle->img1.data);
    const sKltImg& img1 = bundle->img1;
    ComputeGradientFromFloatImage(img1.data, img1.width, img1.height, bundle->gradX1.data, bundle->gradY1.data);
}

void BuildPyramid(OrvalisContext& ctx, const uint8_t* frame, sKltImgBundle* bundle) {
    const int w = ctx.frameWidth;
    const int h = ctx.frameHeight;
    StartTimer(TelemetryConstants::TIMER_PYRAMID);
    std::vector<uint8_t> half(static_cast<size_t>(w) * h / 4);
    std::vector<uint8_t> quarter(static_cast<size_t>(w / 4) * (h / 4));
    ShrinkImg(frame, half.data(), w, h);
    ShrinkImg(half.data(), quarter.data(), w / 2, h / 2);
    const sKltImg& img0 = bundle->img0;
    // The quarter image is read with img0's width as its row length, so img0 must be w / 4 by h /
    // 4: a 1280×720 frame gives 320×180 here and 80×45 at level 1.
    ComputeSmoothedImageFrom5x5UChar(quarter.data(), img0.width, img0.height, img0.data);
    BuildPyramidFromImg0(bundle);
    bundle->frameIndex = ctx.frameCounter;
    StopTimer(TelemetryConstants::TIMER_PYRAMID);
}

template <class T>
static void printImage(const T* img, int cols, int rows, const char* path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out)
        return;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            out << static_cast<float>(img[r * cols + c]) << "\t";
        out << "\n";
        out.flush();
    }
}

void PrintCharImgToMatFileAndroid(const uint8_t* img, int cols, int rows, const char* path) {
    printImage(img, cols, rows, path);
}

void PrintFloatImgToMatFileAndroid(const float* img, int cols, int rows, const char* path) {
    printImage(img, cols, rows, path);
}

}  // namespace orv

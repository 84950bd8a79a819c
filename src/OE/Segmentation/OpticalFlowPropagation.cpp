/*
 * Carries the masks from frame to frame along the optical flow. CalculateFlow updates the flow
 * from resizedGrayImage, turns it into maps of source positions with buildFlowMaps, pulls the
 * masks through them with warpMasksInto, and optionally thresholds, median-filters and smooths the
 * result into propagatedMasks. The direct maps cover the latest flow, while the accumulated ones
 * chain the flows since the masks were last replaced, so that a newly arrived set can catch up.
 * The hand-over from rawMasks is done under the mutex.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"

namespace OE::Segmentation {

namespace {

using Clock = std::chrono::steady_clock;

// Upper clamp first, keeping a NaN, then the lower one, which turns it into 0.
float clampToFrame(float value, int size) {
    // For size 64, 70 becomes 63 and -3 becomes 0. The range matters because the results are used
    // as pixel indices.
    const float last = static_cast<float>(size - 1);
    const float upper = last < value ? last : value;
    return upper >= 0.0f ? upper : 0.0f;
}

}  // namespace

// mapX and mapY give, for each pixel, the position to read from. accX and accY must not share
// pixels with the accumulated inputs, which are read at arbitrary positions while the outputs are
// being filled.
void buildFlowMaps(const OpticalFlow::System::Flow& flow, bool restart, const cv::Mat& accumulatedX,
                   const cv::Mat& accumulatedY, cv::Mat& mapX, cv::Mat& mapY, cv::Mat& accX, cv::Mat& accY) {
    const int R = flow.flowX.rows, C = flow.flowX.cols;
    mapX.create(R, C, CV_32F);
    mapY.create(R, C, CV_32F);
    accX.create(R, C, CV_32F);
    accY.create(R, C, CV_32F);
    const bool chain =
        !restart && accumulatedX.rows == R && accumulatedX.cols == C && accumulatedY.size() == accumulatedX.size();
    for (int i = 0; i < R; ++i) {
        float* mapXs = mapX.ptr<float>(i);
        float* mapYs = mapY.ptr<float>(i);
        float* accXs = accX.ptr<float>(i);
        float* accYs = accY.ptr<float>(i);
        for (int j = 0; j < C; ++j) {
            // Outside the flow maps this is the largest float, dropped as a flow beyond twice the
            // maps' size.
            const Eigen::Vector2f d = flow.GetFlowAt(i, j, false);
            float dx = d.x(), dy = d.y();
            // With 64 columns a shift beyond 128 counts as no motion. A NaN passes this comparison
            // and is turned into position 0 by the clamp.
            if (std::fabs(dx) > 2.0f * static_cast<float>(C))
                dx = 0.0f;
            if (std::fabs(dy) > 2.0f * static_cast<float>(R))
                dy = 0.0f;
            const float u = clampToFrame(static_cast<float>(j) + dx, C);
            const float v = clampToFrame(static_cast<float>(i) + dy, R);
            mapXs[j] = u;
            mapYs[j] = v;
            if (chain) {
                // Nearest-pixel lookup: a pixel at column 10 moved by 2.4 has u = 12.4 and takes
                // what the accumulated map holds at column 12. Rounding cannot leave the frame
                // because u and v end at the last column and row.
                const int row = static_cast<int>(std::round(v)), column = static_cast<int>(std::round(u));
                accXs[j] = accumulatedX.at<float>(row, column);
                accYs[j] = accumulatedY.at<float>(row, column);
            } else {
                accXs[j] = u;
                accYs[j] = v;
            }
        }
    }
}

MaskTable warpMasks(const MaskTable& masks, const cv::Mat& mapX, const cv::Mat& mapY) {
    MaskTable moved;
    WarpScratch scratch;
    warpMasksInto(masks, mapX, mapY, moved, scratch);
    return moved;
}

void warpMasksInto(const MaskTable& masks, const cv::Mat& mapX, const cv::Mat& mapY, MaskTable& moved,
                   WarpScratch& scratch) {
    const int R = mapX.rows, C = mapX.cols;
    for (auto entry = moved.begin(); entry != moved.end();)
        entry = masks.count(entry->first) != 0 ? std::next(entry) : moved.erase(entry);
    std::vector<std::pair<const cv::Mat*, cv::Mat*>>& pairs = scratch.pairs;
    pairs.clear();
    // Only ever a resize's output, so refilling one never writes into a mask.
    std::vector<cv::Mat>& sized = scratch.sized;
    // Grown before the loop, since pairs keeps pointers into it that a later resize would
    // invalidate.
    if (sized.size() < masks.size())
        sized.resize(masks.size());
    std::size_t n = 0;
    for (const auto& [label, mask] : masks) {
        // The warp reads the masks at the maps' positions: a mask of another
        // size is brought to the flow's size first.
        const cv::Mat* source = &mask;
        if (mask.rows != R || mask.cols != C) {
            cv::resize(mask, sized[n], cv::Size(C, R), 0, 0, cv::INTER_LINEAR);
            source = &sized[n];
        }
        ++n;
        // Insertions into an unordered_map leave references to its elements valid, so the pointers
        // kept in pairs survive them.
        cv::Mat& result = moved[label];
        result.create(R, C, CV_8UC1);
        pairs.emplace_back(source, &result);
    }
    for (int i = 0; i < R; ++i) {
        const float* xs = mapX.ptr<float>(i);
        const float* ys = mapY.ptr<float>(i);
        for (int j = 0; j < C; ++j) {
            const float X = xs[j], Y = ys[j];
            // buildFlowMaps leaves no negative positions, so the cast rounds down and (K, L) is
            // the upper left of the four neighbours.
            const int K = static_cast<int>(X), L = static_cast<int>(Y);
            const float fx = X - static_cast<float>(K), fy = Y - static_cast<float>(L);
            const bool right = static_cast<float>(C) > X + 1.0f, below = static_cast<float>(R) > Y + 1.0f;
            // The weights add up to 1: fx 0.25 and fy 0.5 give 0.375, 0.125, 0.125 and 0.375. On
            // the last column or row the fraction is 0, so a missing neighbour also weighs
            // nothing.
            const float wa = (1.0f - fx) * (1.0f - fy), wb = fx * (1.0f - fy), wc = fx * fy, wd = (1.0f - fx) * fy;
            for (auto& [src, dst] : pairs) {
                const unsigned char* row = src->ptr<unsigned char>(L);
                const unsigned char* next = below ? src->ptr<unsigned char>(L + 1) : row;
                const float a = row[K];
                const float b = right ? row[K + 1] : 0.0f;
                const float c = right && below ? next[K + 1] : 0.0f;
                const float d = below ? next[K] : 0.0f;
                dst->ptr<unsigned char>(i)[j] =
                    static_cast<unsigned char>(static_cast<int>(d * wd + (c * wc + (b * wb + a * wa))));
            }
        }
    }
}

// A 3x3 median written in place: the row above and the pixel to the left are already filtered when
// a window is read, so a filter working from a copy gives other values. The outermost pixels stay
// as they are, and masks of a different size from the table's first are skipped.
void System::Impl::PostProcessOpticalFlowMask(MaskTable& masks) {
    if (masks.empty())
        return;
    const int R = masks.begin()->second.rows, C = masks.begin()->second.cols;
    unsigned char window[9];
    for (int i = 1; i < R - 1; ++i)
        for (int j = 1; j < C - 1; ++j)
            for (auto& [label, mask] : masks) {
                if (mask.rows != R || mask.cols != C)
                    continue;
                int n = 0;
                for (int r = i - 1; r <= i + 1; ++r)
                    for (int c = j - 1; c <= j + 1; ++c)
                        window[n++] = mask.at<unsigned char>(r, c);
                std::nth_element(window, window + 4, window + 9);
                mask.at<unsigned char>(i, j) = window[4];
            }
}

void System::Impl::CalculateFlow() {
    const auto start = Clock::now();
    if (!opticalFlowSystem)
        opticalFlowSystem = std::make_unique<OpticalFlow::System>(OpticalFlow::System::Parameters{{0, 7, 12, 0}, true});
    const cv::Mat& grey = resizedGrayImage;
    // First frame or a new size: the system is only initialised, and no mask is moved in this
    // call.
    if (opticalFlowSystem->GetFrameWidth() != grey.cols || opticalFlowSystem->GetFrameHeight() != grey.rows) {
        if (accumulatedMapX.size() != grey.size() || accumulatedMapX.type() != CV_32FC1)
            accumulatedMapX.create(grey.size(), CV_32FC1);
        if (accumulatedMapY.size() != grey.size() || accumulatedMapY.type() != CV_32FC1)
            accumulatedMapY.create(grey.size(), CV_32FC1);
        opticalFlowSystem->Initialize(grey.data, grey.cols, grey.rows, static_cast<int>(grey.step[0]), Rect());
        return;
    }
    if (globalParams.opticalFlowSkippingEnabled) {
        // Works on the flow of the previous call. While its counter is not 0, Update is left out
        // and the frame goes on with the flow the system already holds.
        opticalFlowSkipOracle.update(flow);
        if (opticalFlowSkipOracle.skipCounter == 0)
            opticalFlowSystem->Update(grey.data, grey.cols, grey.rows, static_cast<int>(grey.step[0]));
    } else {
        opticalFlowSystem->Update(grey.data, grey.cols, grey.rows, static_cast<int>(grey.step[0]));
    }
    flow = opticalFlowSystem->GetFlow();

    cv::Mat& mapX = flowMapX;
    cv::Mat& mapY = flowMapY;
    buildFlowMaps(*flow, masksReplaced, accumulatedMapX, accumulatedMapY, mapX, mapY, spareAccumulatedX,
                  spareAccumulatedY);
    std::swap(accumulatedMapX, spareAccumulatedX);
    std::swap(accumulatedMapY, spareAccumulatedY);
    const cv::Mat& accX = accumulatedMapX;
    const cv::Mat& accY = accumulatedMapY;
    // Cleared only after buildFlowMaps has used it as its restart flag; a hand-over below sets it
    // again for the next call.
    masksReplaced = false;

    bool handOver = false;
    {
        std::lock_guard guard(mutex);
        if (rawMasksUpdated) {
            rawMasksUpdated = false;
            // The replaced table goes back to the worker for its next masks (it is read by
            // nobody else), and rawMasks is left empty.
            returnedMasks = std::move(propagatedMasks);
            propagatedMasks = std::move(rawMasks);
            rawMasks.clear();
            masksReplaced = true;
            handOver = true;
        }
    }
    if (!propagatedMasks.empty()) {
        // Into the last frame's tables: the propagated masks are read only through copies.
        MaskTable& moved = warpedMasks;
        // Masks that have just arrived are pulled through the whole chain, those already held
        // through the latest flow only.
        warpMasksInto(propagatedMasks, handOver ? accX : mapX, handOver ? accY : mapY, moved, warpScratch);
        for (auto& [label, mask] : moved) {
            cv::Mat& state = smoothedMasks[label];
            if (state.rows == 0 && state.cols == 0)
                state = cv::Mat::zeros(mask.size(), mask.type());
        }
        for (auto& [label, mask] : moved)
            if (globalParams.maskThresholdOFEnabled)
                cv::threshold(mask, mask, globalParams.maskThresholdOF, 255, cv::THRESH_TOZERO);
        if (globalParams.postprocessingOFEnabled)
            PostProcessOpticalFlowMask(moved);
        if (globalParams.temporalSmoothingOFEnabled) {
            const double s = globalParams.temporalSmoothingOF;
            for (auto& [label, mask] : moved) {
                cv::Mat& state = smoothedMasks[label];
                // A state kept from before an Init at another size cannot be weighted in.
                if (state.size() != mask.size())
                    state = cv::Mat::zeros(mask.size(), mask.type());
                // With s = 0.25, a mask value of 200 and a state of 100 give 0.75 * 200 + 0.25 *
                // 100 = 175.
                cv::addWeighted(mask, 1.0 - s, state, s, 0.0, state, -1);
                // Cloned because the state is overwritten in place on the next frame.
                propagatedMasks[label] = state.clone();
            }
        } else {
            // The swap leaves the old masks' buffers in warpedMasks, to be refilled by the next
            // warp.
            propagatedMasks.swap(moved);
        }
    }
    performanceMetrics.opticalFlow.add(std::chrono::duration<double>(Clock::now() - start).count());
}

}  // namespace OE::Segmentation

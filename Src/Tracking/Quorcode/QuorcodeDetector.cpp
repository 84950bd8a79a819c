/*
 * Runs a scan around one busy flag: scanFrame claims it and copies the frame, and the worker job
 * releases it once scan returns or throws. scan makes small grey and RGB images, flips them if the
 * frame is mirrored, and offers them to one search per code kind until a result is accepted. The
 * corners are then scaled and mirrored back to frame pixels before the callback runs on the same
 * worker. The flag also guards the two-stage detector, which is kept between scans without a lock.
 */
#include "Src/Tracking/Quorcode/QuorcodeDetector.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Image/Conversion/ImageConvertations.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "quorscan/Quorcode10x10.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"
#include "quorscan/detect/FuzzyQuorcodeDetector.h"
#include "quorscan/detect/ScannerViewData.h"
#include "quorscan/detect/TwoStageQuorcodeDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>
#include <utility>

namespace BV {

using Tracking::Quorcode::QuorcodeType;

namespace {

bool profiling() { return ProfilingFilter::NativeCPU->isEnabled(); }

constexpr QuorcodeType SCAN_ORDER[] = {Tracking::Quorcode::QUORCODE_18X18, Tracking::Quorcode::QUORCODE_10X10,
                                       Tracking::Quorcode::QUORCODE_AVATOON};

// One set of code objects shared by all detectors and built on first use. Nothing in it is ever
// freed, so a worker still scanning while the process exits finds it intact.
const std::unordered_map<std::int32_t, quorscan::Quorcode*>& codeTypes() {
    static const auto* const TYPES = [] {
        auto* types = new std::unordered_map<std::int32_t, quorscan::Quorcode*>();
        types->max_load_factor(1.0f);
        (*types)[Tracking::Quorcode::QUORCODE_18X18] = new quorscan::Quorcode18x18();
        (*types)[Tracking::Quorcode::QUORCODE_10X10] = new quorscan::Quorcode10x10();
        (*types)[Tracking::Quorcode::QUORCODE_AVATOON] = new quorscan::QuorcodeAvatoon();
        return types;
    }();
    return *TYPES;
}

// The frame as 8-bit RGB by its real layout; YCbCr through RGBA.
cv::Mat rgbOf(const ImageObjC& frame) {
    if (frame.colorSpace == ColorSpace::YCbCr) {
        // The recursion goes one level deep, as the second call sees RGBA. The intermediate image
        // dies on return, so the Mat handed back must own its pixels.
        ImageObjC rgba(frame.width, frame.height, ColorSpace::RGBA, false);
        ImageConvertations::convertNV12ImageToRGBA(frame, rgba);
        return rgbOf(rgba);
    }
    const cv::Mat mat = OpenCVUtils::OpenCVMatFromImage(&frame, false);
    cv::Mat rgb;
    switch (frame.colorSpace) {
        case ColorSpace::RGBA:
        case ColorSpace::RGBY: cv::cvtColor(mat, rgb, cv::COLOR_RGBA2RGB); break;
        case ColorSpace::BGRA: cv::cvtColor(mat, rgb, cv::COLOR_BGRA2RGB); break;
        case ColorSpace::BGR: cv::cvtColor(mat, rgb, cv::COLOR_BGR2RGB); break;
        case ColorSpace::RGB: rgb = mat.clone(); break;
        case ColorSpace::Grayscale: cv::cvtColor(mat, rgb, cv::COLOR_GRAY2RGB); break;
        default:
            throw Exception("[QuorcodeDetector] Unsupported colour space " +
                            std::to_string(static_cast<int>(frame.colorSpace)));
    }
    return rgb;
}

}  // namespace

class QuorcodeDetectorImpl {
public:
    explicit QuorcodeDetectorImpl(QuorcodeDetector::Search search) : search(std::move(search)) {}

    // Copies the detector's corners whether or not a code was found, so the caller must check
    // found first. A type without an entry in codeTypes throws.
    void scannerSearch(QuorcodeType type, const cv::Mat& grey, const cv::Mat& colour,
                       QuorcodeTrackingDataInternal& result) {
        const auto found = codeTypes().find(type);
        if (found == codeTypes().end())
            throw Exception("N\\A");
        quorscan::Quorcode* code = found->second;
        ProfilingMarkerScope scope(profiling(), "SearchFrame");
        scope.begin();
        if (type == Tracking::Quorcode::QUORCODE_18X18 || type == Tracking::Quorcode::QUORCODE_10X10) {
            // Built at the first 18x18 or 10x10 search and then reused; only the scan holding the
            // busy flag touches it.
            if (!twoStageDetector)
                twoStageDetector = std::make_unique<quorscan::TwoStageQuorcodeDetector>();
            quorscan::ScannerViewData view;
            // A cv::Mat passed by value still shares its pixels, so the clones keep grey and
            // colour unchanged for the kinds tried next.
            twoStageDetector->searchFrame(grey.clone(), result, view, code, colour.clone(), false);
            result.corners = twoStageDetector->codeCorners;
        } else if (type == Tracking::Quorcode::QUORCODE_AVATOON) {
            quorscan::FuzzyQuorcodeDetector fuzzy(code->getFuzzyDetectorParameters());
            fuzzy.searchFrame(colour, result, code, false, false);
            result.corners.assign(fuzzy.codeCorners.begin(), fuzzy.codeCorners.end());
        } else {
            throw Exception("[QuorcodeDetector] Can't detect code of type " + std::to_string(type));
        }
    }

    std::atomic<bool> busy{false};
    std::unique_ptr<quorscan::TwoStageQuorcodeDetector> twoStageDetector;
    QuorcodeDetector::Search search;
};

QuorcodeDetector::QuorcodeDetector() : impl_(std::make_unique<QuorcodeDetectorImpl>(nullptr)) {}

QuorcodeDetector::QuorcodeDetector(Search search) : impl_(std::make_unique<QuorcodeDetectorImpl>(std::move(search))) {}

QuorcodeDetector::~QuorcodeDetector() = default;

// Only a snapshot: another thread may claim the detector right afterwards, and scanFrame then
// drops the request.
bool QuorcodeDetector::readyToScan() const { return !impl_->busy.load(); }

// Integer division cuts the shorter side down: 1920x1080 gives 1080 * 560 / 1920 = 315, so
// 560x315. The max avoids a division by zero for an empty frame.
cv::Size2i QuorcodeDetector::scanSize(int width, int height) {
    constexpr int SIDE = QuorcodeDetectorConstants::SCAN_SIDE;
    if (width < height)
        return {width * SIDE / height, SIDE};
    return {SIDE, height * SIDE / std::max(width, 1)};
}

void QuorcodeDetector::scanFrame(const ImageObjC* frame, bool mirrored, Threading::ThreadPriority priority,
                                 const Tracking::Quorcode::Parameters& parameters, Callback callback) {
    ProfilingMarkerScope scope(profiling(), "QuorcodeDetector::ScanFrame");
    scope.begin();
    // The null test comes first so that a missing frame never claims the flag. exchange tests and
    // sets in one step, so of two simultaneous calls only one goes on.
    if (frame == nullptr || impl_->busy.exchange(true))
        return;
    std::shared_ptr<QuorcodeDetector> self;
    try {
        self = shared_from_this();
    } catch (...) {
        // No guard exists yet, so the flag is given back by hand; otherwise the detector would
        // refuse scans for good.
        impl_->busy.exchange(false);
        throw;
    }
    std::shared_ptr<ImageObjC> copy(frame->clone(true));
    // self keeps the detector, and with it the flag the guard refers to, alive until the job ends.
    // mutable lets scan take the callback by non-const reference.
    Threading::ThreadPool::sharedWorkerPool(priority)->runAsync([self = std::move(self), copy = std::move(copy),
                                                                 mirrored, parameters,
                                                                 callback = std::move(callback)]() mutable {
        // Ready again whatever the scan does: the tracker scans only a ready detector.
        struct BusyGuard {
            std::atomic<bool>& busy;
            ~BusyGuard() { busy.exchange(false); }
        } guard{self->impl_->busy};
        try {
            self->scan(copy, mirrored, parameters, callback);
        } catch (const std::exception& error) {
            BV_LOG_ERROR("[QuorcodeDetector] Scan failed: %s\n", error.what());
            return;
        }
    });
}

void QuorcodeDetector::scan(const std::shared_ptr<ImageObjC>& copy, bool mirrored,
                            const Tracking::Quorcode::Parameters& parameters, Callback& callback) {
    const ImageObjC& frame = *copy;
    ProfilingMarkerScope scope(profiling(), "QuorcodeDetector::ScanFrameAsync");
    scope.begin();
    cv::Mat colour;
    cv::Mat grey;
    {
        ProfilingMarkerScope prepare(profiling(), "PrepareMat");
        prepare.begin();
        const cv::Mat rgb = rgbOf(frame);
        cv::resize(rgb, colour, scanSize(rgb.cols, rgb.rows), 0.0, 0.0, cv::INTER_LINEAR);
        cv::cvtColor(colour, grey, cv::COLOR_RGB2GRAY);
        if (mirrored) {
            cv::flip(grey, grey, 1);
            cv::flip(colour, colour, 1);
        }
    }
    // Cutting the shorter side makes the two ratios differ slightly, and the larger serves both
    // axes: 1000x333 reduces to 560x186, with ratios 1.786 and 1.790, so 1.790 applies.
    const double scale =
        std::max(static_cast<double>(frame.height) / colour.rows, static_cast<double>(frame.width) / colour.cols);

    QuorcodeTrackingDataInternal result;
    bool accepted = false;
    for (QuorcodeType type : SCAN_ORDER) {
        if (parameters.typeMask != 0 && (parameters.typeMask & type) == 0)
            continue;
        if (impl_->search)
            impl_->search(type, grey, colour, result);
        else
            impl_->scannerSearch(type, grey, colour, result);
        // The unsigned comparison also rejects negative versions: -1 becomes a huge number, so
        // only 0, 1 and 2 pass.
        if (result.found && static_cast<unsigned>(result.version) <
                                static_cast<unsigned>(QuorcodeDetectorConstants::FIRST_UNSUPPORTED_VERSION)) {
            result.codeType = type;
            accepted = true;
            break;
        }
        result.found = false;
    }
    result.scanStatus = accepted ? 0 : 1;
    for (cv::Point2f& corner : result.corners) {
        corner.x = static_cast<float>(corner.x * scale);
        corner.y = static_cast<float>(corner.y * scale);
        // Pixel 0 mirrors onto the last pixel: with a width of 1920, a scaled x of 300 becomes
        // 1920 - 300 - 1 = 1619.
        if (mirrored)
            corner.x = static_cast<float>(frame.width) - corner.x - 1.0f;
    }
    // Mirroring exchanges left and right, so swapping within the pairs 0-1 and 2-3 restores the
    // corner order.
    if (mirrored && result.corners.size() == 4) {
        std::swap(result.corners[0], result.corners[1]);
        std::swap(result.corners[2], result.corners[3]);
    }
    // Also reached when no code was accepted, with scanStatus 1. The busy flag is still set here,
    // so a scanFrame call from within the callback is dropped.
    callback(std::move(result), copy);
}

}  // namespace BV

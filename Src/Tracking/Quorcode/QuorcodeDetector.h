#pragma once
// Looks for one scannable code in a camera frame off the tracking thread. A
// scan copies the frame, reduces it to 560 pixels on its longer side, tries
// the allowed code kinds in the order 18x18, 10x10, Avatoon and hands the
// result, corners in the frame's pixels, with the frame copy to a callback on
// a worker of the requested priority. One scan at a time; a scan asked for
// while one runs is dropped.

#include "Src/Common/Base/Callable.h"
#include "Src/Common/Threading/ThreadPriority.h"
#include "Src/Tracking/TrackerRecords.h"

#include <functional>
#include <memory>

namespace cv {
class Mat;
}

namespace BV {

class ImageObjC;
class QuorcodeDetectorImpl;

namespace QuorcodeDetectorConstants {
constexpr int SCAN_SIDE = 560;
// Versions from this one on are not accepted.
constexpr int FIRST_UNSUPPORTED_VERSION = 3;
}  // namespace QuorcodeDetectorConstants

class QuorcodeDetector : public std::enable_shared_from_this<QuorcodeDetector> {
public:
    using Callback = Common::Callable<void(QuorcodeTrackingDataInternal&&, std::shared_ptr<ImageObjC>)>;
    // One kind's search over the reduced grey and RGB images: fills the result and its
    // corners in the reduced images' pixels.
    using Search = std::function<void(Tracking::Quorcode::QuorcodeType type, const cv::Mat& grey, const cv::Mat& colour,
                                      QuorcodeTrackingDataInternal& result)>;

    // Searches with the code scanner's detectors.
    QuorcodeDetector();
    // Searches with `search` instead.
    explicit QuorcodeDetector(Search search);
    ~QuorcodeDetector();
    QuorcodeDetector(const QuorcodeDetector&) = delete;
    QuorcodeDetector& operator=(const QuorcodeDetector&) = delete;

    bool readyToScan() const;
    // Returns at once. The callback gets the unconverted frame copy; it is not called when
    // the scan fails (an unsupported colour space, a scanner error), and the detector is
    // ready again either way. Throws std::bad_weak_ptr when not owned by a shared_ptr.
    void scanFrame(const ImageObjC* frame, bool mirrored, Threading::ThreadPriority priority,
                   const Tracking::Quorcode::Parameters& parameters, Callback callback);

    // The sizes of the reduced images of a frame of `width` x `height`.
    static cv::Size2i scanSize(int width, int height);

private:
    void scan(const std::shared_ptr<ImageObjC>& copy, bool mirrored, const Tracking::Quorcode::Parameters& parameters,
              Callback& callback);

    std::unique_ptr<QuorcodeDetectorImpl> impl_;
};

}  // namespace BV

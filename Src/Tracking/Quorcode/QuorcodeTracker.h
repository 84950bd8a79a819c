#pragma once
// The tracker behind requirement 0x400: finds a scannable code with the
// detector, draws its pattern again from the decoded bytes, takes its pose
// from the four corners and hands pattern and pose to a marker tracker of its
// own, which follows the code from then on. While that tracker follows the
// code well nothing is scanned; otherwise scans follow the scan schedule.
// Every frame publishes the scan, corners in the displayed picture, in the
// frame's scannable-code data; the marker tracker writes its instances there.

#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/Quorcode/QuorcodeScanSchedule.h"

#include <memory>

namespace BV {

class ImageBase;
class QuorcodeDetector;
class QuorcodeTrackerImpl;

namespace QuorcodeTrackerConstants {
constexpr const char* INVALID_ARGUMENT =
    "[Tracking][Quorcode] Got InvalidArgumentException from QuorScan, details %s\n";
}  // namespace QuorcodeTrackerConstants

class QuorcodeTracker : public Tracking::BaseTracker, public std::enable_shared_from_this<QuorcodeTracker> {
public:
    explicit QuorcodeTracker(const TrackingParameters& parameters);
    // Scans with `detector`.
    QuorcodeTracker(const TrackingParameters& parameters, std::shared_ptr<QuorcodeDetector> detector);
    ~QuorcodeTracker() override;

    std::uint32_t getSupportedResolutionArea(const TrackingParameters& parameters) const override;
    // RGBA and RGBY.
    const Tracking::ColorSpaceSet& getSupportedColorspaces(const TrackingParameters& parameters) const override;
    bool shouldRunAsync() const override { return true; }
    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    // Scans again from the next frame and drops a result not yet taken.
    void restartTracking(const TrackingRequestInfo& info) override;

    // Handed over and followed by the marker tracker.
    bool canTrack() const;
    // The scan schedule's position: step and misses in it.
    std::pair<std::int32_t, std::int32_t> schedulePosition() const;
    // The pattern of the last accepted code; null before.
    std::shared_ptr<const ImageBase> patternImage() const;

private:
    std::unique_ptr<QuorcodeTrackerImpl> impl_;
};

}  // namespace BV

/*
 * Turns each camera frame into a small upright grey image, runs dense optical flow on it and
 * publishes a copy of the two flow planes with their region. The converter and the flow system are
 * created on demand and kept between frames; a new colour space replaces the former, a new
 * processing size the latter. With compensation on, device rotation is subtracted first and the
 * remaining global motion second, measured from reference angles that are stored after each
 * compensated frame. A frame must be prepared before the system is checked, since the system's
 * size comes from the prepared image.
 */
#include "Src/Tracking/OpticalFlow/OpticalFlowTracker.h"

#include "Src/Tracking/OpticalFlow/internal/FlowCompensation.h"
#include "Src/Tracking/OpticalFlow/internal/TrackerInspection.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ProcessingImageSize.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/optical_flow/OpticalFlowSystem.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <utility>
#include <cmath>

namespace BV::Tracking::OpticalFlowTracker {

namespace {

using namespace OpticalFlowTrackerConstants;

bool profiling() { return ProfilingFilter::NativeCPU->isEnabled(); }

// The settings do not depend on the frame, so a system rebuilt for a new size behaves like the one
// before it.
OE::OpticalFlow::System::Parameters systemParameters() {
    OE::OpticalFlow::System::Parameters parameters{};
    parameters.denseFlowParameters.finestScale = 0;
    parameters.denseFlowParameters.pyramidLevels = 7;
    parameters.denseFlowParameters.gradientDescentIterations = 12;
    parameters.denseFlowParameters.variationalRefinementIterations = 0;
    parameters.backwardFlow = false;
    return parameters;
}

}  // namespace

// Reads the angles from the third column of the matrix. A rotation of 0.1 radians about y has the
// third column (sin 0.1, 0, cos 0.1) and gives (-0.1, 0).
glm::vec2 deviceAngles(const glm::mat3& rotation) {
    const float a = std::atan2(-rotation[2][0], rotation[2][2]);
    // Rounding can push the matrix element slightly past 1, where asin returns NaN. That would
    // spread over the whole flow plane and into the stored reference angles.
    const float b = std::asin(std::clamp(rotation[2][1], -1.0f, 1.0f));
    return {a, b};
}

// A 160 by 90 frame gives steps of 16 and 10: 90 / 10 is 9 and is raised to 10. The lower bound
// also prevents a step of 0 for sides under 10 pixels.
Size<int> globalFlowSteps(Size<int> processing) {
    return {std::max(processing.width / GLOBAL_FLOW_GRID, GLOBAL_FLOW_GRID),
            std::max(processing.height / GLOBAL_FLOW_GRID, GLOBAL_FLOW_GRID)};
}

// Keeps what must last from one frame to the next. Its members change without a lock, so one track
// call has to end before the next begins.
class TrackerImpl {
public:
    // The texture is not used.
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters);

    static Size<int> getProcessingSizeForInputSizeAndParams(Size<int> input, const TrackingParameters& parameters);
    // The image stays valid until the next conversion.
    const ImageBase* prepareImageForProcessing(const ImageObjC& image, const TrackingData& data,
                                               const TrackingParameters& parameters);
    void createSystemPointerAndInitSystemIfNeeded(const ImageBase& prepared, const TrackingData& data,
                                                  const TrackingParameters& parameters);

    // Angles at the last compensated frame, or at the creation of the system if none has been
    // compensated since.
    glm::vec2 referenceAngles{0.0f};

private:
    // Meaningful only while `convertor` is set; it names the source colour space that converter
    // was made for.
    BV::ColorSpace convertorColorSpace = BV::ColorSpace::Grayscale;
    std::shared_ptr<ImageConvertorBase> convertor;
    // Owns the image behind the raw pointer that prepareImageForProcessing returns; replacing it
    // ends that pointer's validity.
    std::shared_ptr<const ImageBase> prepared;
    std::shared_ptr<OE::OpticalFlow::System> system;
    Size<int> systemSize{0, 0};
};

Size<int> TrackerImpl::getProcessingSizeForInputSizeAndParams(Size<int> input, const TrackingParameters&) {
    static constexpr char MARKER[] =
        "static BV::Size<int> BV::Tracking::OpticalFlowTracker::TrackerImpl::getProcessingSizeForInputSizeAndParams("
        "BV::Size<int>, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    // Passes a default transform, so the size is that of the unturned image. The caller swaps the
    // sides for a turned one.
    return processingImageSize(input.width, input.height, SHORT_SIDE, RectTransform{});
}

const ImageBase* TrackerImpl::prepareImageForProcessing(const ImageObjC& image, const TrackingData& data,
                                                        const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "BV::Image *BV::Tracking::OpticalFlowTracker::TrackerImpl::prepareImageForProcessing(BV::Image *, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    const RectTransform transform = data.cameraInfo.inputTransform();
    Size<int> size = getProcessingSizeForInputSizeAndParams({image.width, image.height}, parameters);
    // Bit 0 of the code marks transforms that exchange the axes. A size of 160 by 90 then becomes
    // 90 by 160, to match the upright picture.
    if ((transform.code & 1u) != 0)
        std::swap(size.width, size.height);
    // The flow system reads one byte per pixel: every frame is made grey here.
    if (!convertor || convertorColorSpace != image.colorSpace) {
        ProfilingMarkerScope convertorScope(profiling(), "OpticalCreateConvertor");
        convertorScope.begin();
        // On failure the converter is left null, so the next frame tries again and throws again.
        // The stored colour space is updated only after success, so it never describes a missing
        // converter.
        convertor = ImageConvertorBase::createImageConvertorForColorspaces(image.colorSpace, BV::ColorSpace::Grayscale);
        if (!convertor)
            throw Exception("[OpticalFlow] No converter from the frame's colour space to grey");
        convertorColorSpace = image.colorSpace;
    }
    prepared = convertor->convertImage(image, transform, ImageSize{size.width, size.height});
    return prepared.get();
}

void TrackerImpl::createSystemPointerAndInitSystemIfNeeded(const ImageBase& image, const TrackingData& data,
                                                           const TrackingParameters&) {
    static constexpr char MARKER[] =
        "void BV::Tracking::OpticalFlowTracker::TrackerImpl::createSystemPointerAndInitSystemIfNeeded(BV::Image *, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    // A new processing size starts a new sequence: the old system's frame no longer matches.
    const Size<int> size{image.width, image.height};
    if (system && size == systemSize)
        return;
    system = std::make_shared<OE::OpticalFlow::System>(systemParameters());
    // The same frame goes to Update right after this, so the first flow of a new sequence compares
    // a picture with itself.
    system->Initialize(image.data, image.width, image.height, static_cast<int>(image.bytesPerRow), OE::Rect{});
    systemSize = size;
    // Starts the rotation measurement afresh: the first compensated frame after a rebuild finds no
    // difference if it is this same frame.
    referenceAngles = deviceAngles(data.deviceMotionTrackingData.rotationMatrix);
}

void TrackerImpl::track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData* data,
                        const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "void BV::Tracking::OpticalFlowTracker::TrackerImpl::track(BV::Image *, BV::SharedTexture, "
        "BV::TrackingData *, const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(profiling(), MARKER);
    scope.begin();
    // Comes before any state is touched, so an unusable frame leaves the system, the reference
    // angles and the record as they were.
    if (!image || !image->data || image->width <= 0 || image->height <= 0)
        return;
    const ImageBase& frame = *prepareImageForProcessing(*image, *data, parameters);
    createSystemPointerAndInitSystemIfNeeded(frame, *data, parameters);
    system->Update(frame.data, frame.width, frame.height, static_cast<int>(frame.bytesPerRow));

    // The system overwrites its maps on the next update: publish copies.
    const OE::OpticalFlow::System::Flow& computed = *system->GetFlow();
    // The copies are also needed for the subtractions below, which work in place and would
    // otherwise alter the system's own maps.
    OE::OpticalFlow::System::Flow flow{computed.flowX.clone(), computed.flowY.clone(), computed.region};
    if (parameters.opticalFlowParameters->deviceMotionCompensation) {
        const glm::vec2 angles = deviceAngles(data->deviceMotionTrackingData.rotationMatrix);
        // Removes 10 flow pixels per radian turned: from 0.10 to 0.15 radians, 0.5 is subtracted
        // from every x value.
        cv::subtract(flow.flowX, cv::Scalar(ROTATION_FLOW_SCALE * (angles.x - referenceAngles.x)), flow.flowX);
        cv::subtract(flow.flowY, cv::Scalar(ROTATION_FLOW_SCALE * (angles.y - referenceAngles.y)), flow.flowY);
        const Size<int> steps = globalFlowSteps({frame.width, frame.height});
        // Measured after the rotation share is gone, so it covers only the remaining motion.
        // Taking it earlier would subtract the rotation twice.
        const auto global = flow.GetGlobalFlow(steps.width, steps.height);
        cv::subtract(flow.flowX, cv::Scalar(global.x()), flow.flowX);
        cv::subtract(flow.flowY, cv::Scalar(global.y()), flow.flowY);
        // Updated only when compensation is on. If it is off for some frames, the next compensated
        // frame subtracts the whole rotation since the last reference.
        referenceAngles = angles;
    }
    auto& record = *data->opticalFlowTrackerData;
    // Assigning a matrix shares its pixels, so the record takes over the clones without a second
    // copy.
    record.flowX = flow.flowX;
    record.flowY = flow.flowY;
    record.roi = glm::vec4(static_cast<float>(flow.region.x), static_cast<float>(flow.region.y),
                           static_cast<float>(flow.region.width), static_cast<float>(flow.region.height));
}

// The parameters are ignored here; the flow system is built on the first usable frame, whose size
// it needs.
Tracker::Tracker(const TrackingParameters&) : impl_(std::make_unique<TrackerImpl>()) {}

// Defined where TrackerImpl is complete, as unique_ptr needs the full type to delete it.
Tracker::~Tracker() = default;

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                    const TrackingParameters& parameters) {
    impl_->track(image, std::move(texture), data, parameters);
}

// Names the two inputs that track reads from the record: the camera's input transform and the
// device's rotation matrix.
TrackingRequirements Tracker::getOptionalDependencies() const {
    return TrackingRequirement::CAMERA_INFO | TrackingRequirement::DEVICE_MOTION;
}

glm::vec2 TrackerInspection::referenceAngles(const Tracker& tracker) { return tracker.impl_->referenceAngles; }

}  // namespace BV::Tracking::OpticalFlowTracker

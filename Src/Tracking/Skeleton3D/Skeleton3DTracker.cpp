#include "Src/Tracking/Skeleton3D/Skeleton3DTracker.h"

#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Skeleton3D/Skeleton3DConfig.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

#include <exception>
#include <string>
#include <unordered_map>
#include <utility>

namespace BV::Tracking::Skeleton3D {

namespace {
constexpr std::uint32_t REQUIREMENT = TrackingRequirement::SKELETON_3D;
}

struct Tracker::Impl {
    Skeleton3DData neutralSkeleton;
    std::unordered_map<std::string, std::uint32_t> nativeNameIndex;  // platform name to joint position
    TrackingSupportState state = TrackingSupportState::NotInitialized;

    // Read at most once: the state leaves NotInitialized whatever the outcome. A missing file
    // leaves as FileNotFoundException; a file that is no configuration is logged and left out.
    void startTracking(const TrackerParams& params) {
        if (params.configFolder.empty())
            return;
        setTrackingState(TrackingSupportState::Initializing);
        tryRead(params.configFolder);
    }

    void tryRead(const std::string& folder) {
        const std::string path = folder + "/" + Skeleton3DConfigConstants::FILE_NAME;
        const std::string text = FileUtils::readFileToString(path);
        try {
            Skeleton3DConfig config = parseSkeleton3DConfig(text);
            neutralSkeleton = std::move(config.neutralSkeleton);
            nativeNameIndex = std::move(config.nativeNameIndex);
        } catch (const std::exception& error) {
            neutralSkeleton = {};
            nativeNameIndex.clear();
            logUnread(path, error);
        }
    }

    static void logUnread(const std::string& path, const std::exception& error) {
        BV_LOG_ERROR("[Skeleton3D] The skeleton configuration '%s' could not be read: %s\n", path.c_str(),
                     error.what());
    }

    void updateParams(const TrackerParams& params) {
        if (getTrackingState() == TrackingSupportState::NotInitialized)
            startTracking(params);
    }

    TrackingSupportState getTrackingState() const { return state; }
    void setTrackingState(TrackingSupportState next) { state = next; }

    void remapTrackingData(TrackerData& data) const {
        for (Skeleton3DData& skeleton : data.skeletons) {
            skeleton.jointDefinitions.clear();
            for (std::size_t position = 0; position < skeleton.joints.size(); ++position) {
                Skeleton3DJoint& joint = skeleton.joints[position];
                const auto found = nativeNameIndex.find(joint.nativeName);
                if (found == nativeNameIndex.end() || found->second >= neutralSkeleton.joints.size())
                    continue;
                const Skeleton3DJoint& defined = neutralSkeleton.joints[found->second];
                joint.name = defined.name;
                joint.parentIndex = defined.parentIndex;
                skeleton.jointDefinitions[joint.name] = static_cast<std::uint32_t>(position);
            }
        }
    }
};

Tracker::Tracker(const TrackingParameters& parameters) : impl_(std::make_unique<Impl>()) {
    // A tracker that failed to be made would be made again, and fail, on every frame's tracker update.
    try {
        impl_->startTracking(*parameters.skeleton3DParameters);
    } catch (const FileNotFoundException& error) {
        Impl::logUnread(parameters.skeleton3DParameters->configFolder + "/" + Skeleton3DConfigConstants::FILE_NAME,
                        error);
    }
}

Tracker::~Tracker() {
    if (auto delegate = platformDelegate_.lock())
        delegate->endTracking(REQUIREMENT);
}

void Tracker::setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) {
    platformDelegate_ = std::move(delegate);
}

void Tracker::endTracking() {
    if (auto delegate = platformDelegate_.lock())
        delegate->endTracking(REQUIREMENT);
}

void Tracker::track(const ImageObjC* image, std::shared_ptr<TextureBase>, TrackingData* data,
                    const TrackingParameters& parameters) {
    static constexpr char MARKER[] =
        "virtual void BV::Tracking::Skeleton3D::Tracker::track(BV::Image *, BV::SharedTexture, BV::TrackingData *, "
        "const BV::TrackingParameters &)";
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), MARKER);
    scope.begin();
    impl_->updateParams(*parameters.skeleton3DParameters);
    // The record is an owned pointer a frame's data may hold empty (its copy and its writer allow it).
    if (!data || !data->skeleton3DTrackerData)
        return;
    TrackerData& record = *data->skeleton3DTrackerData;
    record.skeletons.clear();
    record.neutralSkeleton = impl_->neutralSkeleton;
    if (auto delegate = platformDelegate_.lock()) {
        if (delegate->isTrackingSupported(REQUIREMENT)) {
            if (impl_->getTrackingState() == TrackingSupportState::Initializing) {
                impl_->setTrackingState(TrackingSupportState::Supported);
                delegate->startTracking(REQUIREMENT, parameters);
            }
            delegate->track(data, image, parameters, true, REQUIREMENT);
        } else {
            impl_->setTrackingState(TrackingSupportState::Unsupported);
        }
    }
    impl_->remapTrackingData(record);
    record.trackingState = impl_->getTrackingState();
}

}  // namespace BV::Tracking::Skeleton3D

#include "Src/Tracking/NaturalFeature/NaturalFeatureTracker.h"

#include "Src/Common/DeviceProperties.h"
#include "Src/Common/Logging.h"
#include "Src/Common/Utils.h"
#include "Src/Image/BVImageBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/NFT/System/NFTSystem.h"

#include <glm/gtc/quaternion.hpp>

#include <unordered_set>
#include <vector>

namespace BV {

namespace {

constexpr float FRAMES_PER_SECOND = 30.0f;

// The rotation of the camera's rect transform, as the displayed picture is turned.
glm::mat4 inputImageTransformOf(RectTransform transform) {
    static constexpr float COS[4] = {1.0f, -4.371139e-08f, -1.0f, -4.371139e-08f};
    static constexpr float SIN[4] = {0.0f, 1.0f, 8.742278e-08f, -1.0f};
    const std::uint32_t r = transform.quarterTurns();
    if (r == 0)
        return glm::mat4(1.0f);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(COS[r], -SIN[r], 0.0f, 0.0f);
    m[1] = glm::vec4(SIN[r], COS[r], 0.0f, 0.0f);
    return m;
}

glm::mat4 glmOf(const Eigen::Matrix4f& m) {
    glm::mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c][r] = m(r, c);
    return out;
}

}  // namespace

class NaturalFeatureTrackerImpl {
public:
    explicit NaturalFeatureTrackerImpl(const NaturalFeatureTracker::Parameters& parameters) {
        const auto frames = static_cast<std::int32_t>(parameters.keepAliveSeconds * FRAMES_PER_SECOND);
        keepAliveSeconds = static_cast<float>(frames) / FRAMES_PER_SECOND;
        systemParams.runInBackground = parameters.asyncDetection;
        systemParams.detectionBudgetPercent = parameters.detectionParameter;
        systemParams.applyRenderingTransform = true;
        systemParams.detectParameters.randomSeed = ~std::uint64_t{0};
        systemParams.detectParameters.vocabularyTreeFile.clear();
        systemParams.detectParameters.blurryFirstLevel = 1;
    }

    // Models are forgotten with the system they were registered with, and
    // registered again into the new one from the last table asked for.
    void recreateSystemIfNeeded(const CameraInfo& camera) {
        if (camera.type() == CameraType::NotInitialized)
            return;
        if (!system || camera.type() != cameraInfo.type()) {
            auto files = std::make_shared<ResourceFileFactory>(Utils::getCoreResourcesPath() +
                                                               NaturalFeatureTrackerConstants::SYSTEM_DATA_FOLDER);
            auto made = std::make_unique<OE::NFT::System>(std::move(files), systemParams);
            made->SetDefaultImuToCameraRotation(camera.type() != CameraType::Back);
            system = std::move(made);
            registeredModels.clear();
            cameraInfo.setType(camera.type());
            for (const auto& [path, target] : requestedModels)
                registerModel(path, target);
        }
        if (camera.size() == cameraInfo.size() &&
            camera.horizontalFieldOfView() == cameraInfo.horizontalFieldOfView() &&
            camera.inputTransform() == cameraInfo.inputTransform())
            return;
        cameraInfo = camera;
        inputImageTransform = inputImageTransformOf(camera.inputTransform());
    }

    void registerModel(const std::string& path, const TrackingParameters::NaturalFeatureTarget& target) {
        if (!system)
            return;
        const std::string name = Utils::normalizedPath(path);
        if (registeredModels.insert(name).second)
            system->CreateModel(name);
        std::vector<std::shared_ptr<OE::FileFactory>> chunks;
        for (const std::string& chunk : target.chunks)
            chunks.push_back(std::make_shared<ResourceFileFactory>(Utils::normalizedPath(chunk)));
        system->UpdateModelChunkList(name, chunks);
        system->UpdateModelSettingPoseFusion(name, target.poseFusion);
        system->UpdateModelSettingPoseFusionFilterWeights(name, target.measurementWeights, target.recursiveWeights);
        system->UpdateModelSettingDebugConfig(name, target.debugConfig);
    }

    void unregisterModel(const std::string& name) {
        if (system)
            system->UnregisterModel(std::make_shared<ResourceFileFactory>(name));
        registeredModels.erase(name);
    }

    bool anyChunksInProgress() const {
        if (!system)
            return false;
        for (const std::string& name : registeredModels)
            if (system->AreAnyChunksInProgress(name))
                return true;
        return false;
    }

    std::unique_ptr<OE::NFT::System> system;
    CameraInfo cameraInfo;
    glm::mat4 inputImageTransform{1.0f};
    OE::NFT::System::Params systemParams;
    float keepAliveSeconds = 0.0f;
    std::unordered_set<std::string> registeredModels;
    NaturalFeatureTracker::ModelTable requestedModels;
};

NaturalFeatureTracker::NaturalFeatureTracker(const Parameters& parameters)
    : impl_(std::make_unique<NaturalFeatureTrackerImpl>(parameters)) {}

NaturalFeatureTracker::~NaturalFeatureTracker() = default;

bool NaturalFeatureTracker::hasSystem() const { return impl_->system != nullptr; }

void NaturalFeatureTracker::registerModels(const ModelTable& models) {
    impl_->requestedModels = models;
    std::vector<std::string> unwanted;
    for (const std::string& name : impl_->registeredModels) {
        bool wanted = false;
        for (const auto& [path, target] : models)
            wanted = wanted || Utils::normalizedPath(path) == name;
        if (!wanted)
            unwanted.push_back(name);
    }
    for (const std::string& name : unwanted)
        impl_->unregisterModel(name);
    impl_->recreateSystemIfNeeded(impl_->cameraInfo);
    for (const auto& [path, target] : models)
        impl_->registerModel(path, target);
}

void NaturalFeatureTracker::restartTracking() {
    impl_->requestedModels.clear();
    while (!impl_->registeredModels.empty())
        impl_->unregisterModel(*impl_->registeredModels.begin());
}

void NaturalFeatureTracker::clearOpenGlResources() {
    // The camera picture arrives on the CPU: no texture reader holds caches.
}

bool NaturalFeatureTracker::hasRegisteredAllModels() const { return !impl_->anyChunksInProgress(); }

void NaturalFeatureTracker::trackNaturalFeatures(const ImageObjC& image, TrackingData& data,
                                                 const TrackingParameters& parameters,
                                                 NaturalFeatureTrackingData* out) {
    NaturalFeatureTrackerImpl& impl = *impl_;
    impl.recreateSystemIfNeeded(data.cameraInfo);
    NaturalFeatureTrackingData& output = out ? *out : data.naturalFeatureTrackingData;
    if (!impl.system)
        return;

    const OE::Camera camera(image.width, image.height, impl.cameraInfo.horizontalFieldOfView());
    const bool mirrored = impl.cameraInfo.type() == CameraType::Front;
    const bool attitudeValid = data.deviceMotionTrackingData.isDataAvailable;
    Eigen::Quaternionf attitude = Eigen::Quaternionf::Identity();
    if (attitudeValid) {
        const glm::quat q = glm::quat_cast(data.deviceMotionTrackingData.rotationMatrix);
        attitude = Eigen::Quaternionf(q.w, q.x, q.y, q.z);
    }
    OE::GPSFrame gps;
    const LocationTrackingData& location = data.locationTrackingData;
    if (location.isDataAvailable) {
        gps = {location.latitude,
               location.longitude,
               location.altitude,
               location.horizontalAccuracyMeters,
               location.verticalAccuracyMeters,
               true};
    }
    // No desktop source gives a world-tracker pose.
    const OE::VendorSLAMData slam;
    switch (image.colorSpace) {
        case ColorSpace::Grayscale:
        case ColorSpace::YCbCr:
            impl.system->SetFrameData(camera, image.data, image.bytesPerRow, attitudeValid, attitude, gps, slam,
                                      mirrored);
            break;
        case ColorSpace::RGBA:
        case ColorSpace::RGBY:
            impl.system->SetFrameDataRGBY(camera, image.data, image.bytesPerRow, attitudeValid, attitude, gps, slam,
                                          mirrored);
            break;
        default: BV_LOG_ERROR("%s\n", NaturalFeatureTrackerConstants::UNSUPPORTED_COLOR_SPACE); break;
    }

    impl.system->Update();
    if (impl.system->GetState() != 1) {
        if (!impl.anyChunksInProgress())
            output.isDetectorReady = true;
        return;
    }
    const OE::NFT::System::TrackingInfo info = impl.system->GetTrackingInfo();
    glm::mat4 model = glmOf(info.pose.GetGLModelviewMatrix());
    NaturalFeatureTrackingDataInstance instance;
    if (impl.registeredModels.contains(info.modelName))
        instance.modelPath = info.modelName;
    for (const NaturalFeatureTrackingDataInstance& other : output.instances)
        instance.index += other.modelPath == instance.modelPath ? 1 : 0;
    instance.modelHeight = parameters.naturalFeatureTargets.at(info.modelName).markerHeight;
    model[3] = glm::vec4(glm::vec3(model[3]) * instance.modelHeight, model[3].w);
    instance.modelViewMatrix = impl.cameraInfo.pose() * impl.inputImageTransform * model;
    instance.markerTracked = info.hasResult;
    instance.modelName = info.modelName;
    output.instances.push_back(std::move(instance));
    output.isDataAvailable = true;
    output.isDetectorReady = true;
}

std::uint32_t NaturalFeatureTracker::getSupportedResolutionArea(const TrackingParameters&) {
    const TargetDeviceClass deviceClass = DeviceProperties::getTargetDeviceClass();
    if (deviceClass == 0)
        return Tracking::BaseTracker::getDefaultSupportedResolutionArea();
    return deviceClass == 1 ? NaturalFeatureTrackerConstants::CLASS_1_RESOLUTION_AREA
                            : NaturalFeatureTrackerConstants::LARGE_RESOLUTION_AREA;
}

const Tracking::ColorSpaceSet& NaturalFeatureTracker::getSupportedColorspaces() {
    static const Tracking::ColorSpaceSet SPACES{ColorSpace::Grayscale, ColorSpace::RGBY};
    return SPACES;
}

}  // namespace BV

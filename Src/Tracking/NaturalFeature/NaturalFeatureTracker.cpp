/*
 * Feeds camera frames with motion, location and world-tracking data to an OE::NFT::System and
 * turns its result into a model instance in the tracking data. The system exists only once a
 * camera of known type has been seen, and a change of camera type replaces it. Models asked for
 * earlier wait in a table and are registered when a system is made. Each frame runs in a fixed
 * order: match the system to the camera, set the frame, pass on an external detection, update,
 * then read state and pose. The public methods mostly forward to the Impl, which holds all the
 * state.
 */
#include "Src/Tracking/NaturalFeature/NaturalFeatureTracker.h"

#include "Src/Common/DeviceProperties.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Image/BVImageBase.h"
#include "Src/OpenGL/Textures/TextureReader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/Image/Image.h"
#include "src/OE/NFT/ParametricModel.h"
#include "src/OE/NFT/System/NFTSystem.h"

#include <glm/gtc/quaternion.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace BV {

namespace {

// Fixed rate that converts the keep-alive time to frames and back; the real frame rate is not
// measured.
constexpr float FRAMES_PER_SECOND = 30.0f;

// The rotation of the camera's rect transform, as the displayed picture is turned.
glm::mat4 inputImageTransformOf(RectTransform transform) {
    // Indexed by quarter turns, so the count must stay within 0 to 3. One turn gives m[0] = (0,
    // -1) and m[1] = (1, 0) up to rounding: the x axis goes to -y and the y axis to +x.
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

// glm indexes column first and Eigen row first, so the indices swap: the x translation m(0, 3)
// lands in out[3][0].
glm::mat4 glmOf(const Eigen::Matrix4f& m) {
    glm::mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c][r] = m(r, c);
    return out;
}

// The world tracker's state as the system weighs it: 2 limited, 3 normal, 1 starting.
int vendorStateOf(SLAMTracker::NativeARTrackingState state) {
    using State = SLAMTracker::NativeARTrackingState;
    switch (state) {
        case State::Limited:
        case State::LimitedExcessiveMotion:
        case State::LimitedInsufficientFeatures:
        case State::LimitedRelocalizing: return 2;
        case State::Normal: return 3;
        case State::Initializing: return 1;
        default: return 0;
    }
}

// With no data the default value is returned. A starting world tracker passes on its state alone;
// the pose is copied only from state 2 (limited) upwards.
OE::VendorSLAMData vendorSlamOf(const SLAMTrackingData& slam) {
    OE::VendorSLAMData vendor;
    if (!slam.isDataAvailable)
        return vendor;
    vendor.state = vendorStateOf(slam.nativeTrackState);
    if (vendor.state >= 2) {
        Eigen::Matrix4d pose;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                pose(r, c) = slam.modelViewMatrix[c][r];
        vendor.pose = OE::Pose(pose);
    }
    return vendor;
}

// Guards the row copy in registerPlanarModel, which takes width * 4 bytes from each row.
bool hasFourBytesPerPixel(ColorSpace space) {
    return space == ColorSpace::RGBA || space == ColorSpace::BGRA || space == ColorSpace::RGBY ||
           space == ColorSpace::ARGB;
}

}  // namespace

class NaturalFeatureTrackerImpl {
public:
    explicit NaturalFeatureTrackerImpl(const NaturalFeatureTracker::Parameters& parameters) {
        // The cast drops the fraction, and the seconds are computed back from the whole frames, so
        // that the system and isTracking use the same span. For example 0.05 s gives 1.5, hence 1
        // frame, and keepAliveSeconds becomes about 0.033.
        const auto frames = static_cast<std::int32_t>(parameters.keepAliveSeconds * FRAMES_PER_SECOND);
        keepAliveSeconds = static_cast<float>(frames) / FRAMES_PER_SECOND;
        systemParams.runInBackground = parameters.asyncDetection;
        systemParams.optionA = parameters.systemOptionA;
        systemParams.optionB = parameters.systemOptionB;
        systemParams.optionC = parameters.systemOptionC;
        systemParams.keepAliveFrames = frames;
        systemParams.detectionBudgetPercent = parameters.detectionParameter;
        systemParams.applyRenderingTransform = true;
        systemParams.detectParameters.randomSeed = ~std::uint64_t{0};
        systemParams.detectParameters.vocabularyTreeFile.clear();
        systemParams.detectParameters.blurryFirstLevel = 1;
    }

    // Models are forgotten with the system they were registered with, and
    // registered again into the new one from the last table asked for.
    void recreateOESystemIfNeeded(const CameraInfo& camera) {
        // An unknown camera has no field of view (-1): a system made for it would track
        // with a negative focal length.
        if (camera.type() == CameraType::NotInitialized)
            return;
        // Only a missing system or another camera type costs a rebuild; the system in use is
        // replaced after the new one has been constructed and given its rotation default.
        if (!system || camera.type() != cameraInfo.type()) {
            auto files = std::make_shared<ResourceFileFactory>(Utils::getCoreResourcesPath() +
                                                               NaturalFeatureTrackerConstants::SYSTEM_DATA_FOLDER);
            auto made = std::make_unique<OE::NFT::System>(std::move(files), systemParams);
            made->SetDefaultImuToCameraRotation(camera.type() != CameraType::Back);
            system = std::move(made);
            // Must be emptied before the loop: registerModel creates a model only when its name is
            // new here, and a leftover name would send updates for a model the new system has
            // never created.
            registeredModels.clear();
            for (const auto& [path, target] : requestedModels)
                registerModel(path, target);
            // The whole camera of the new type, its extrinsics too.
            cameraInfo = camera;
            inputImageTransform = inputImageTransformOf(camera.inputTransform());
            return;
        }
        // Same camera type: the system and its models stay. A difference in size, horizontal field
        // of view or input transform replaces the whole stored camera and the rotation derived
        // from it.
        if (camera.size() == cameraInfo.size() &&
            camera.horizontalFieldOfView() == cameraInfo.horizontalFieldOfView() &&
            camera.inputTransform() == cameraInfo.inputTransform())
            return;
        cameraInfo = camera;
        inputImageTransform = inputImageTransformOf(camera.inputTransform());
    }

    // Without a system nothing is recorded here; the public callers have already put the model in
    // requestedModels, from which recreateOESystemIfNeeded registers it later.
    void registerModel(const std::string& path, const Tracking::NFT::ModelParams& target) {
        if (!system)
            return;
        // Names are compared in normalized form, so two spellings of one path that normalize alike
        // share one model.
        const std::string name = Utils::normalizedPath(path);
        // A new model is only created; its chunks and settings follow at its next
        // registration (the manager registers with every parameter update).
        if (registeredModels.insert(name).second) {
            system->CreateModel(name);
            return;
        }
        std::vector<std::shared_ptr<OE::FileFactory>> chunks;
        for (const std::string& chunk : target.chunkFiles)
            chunks.push_back(std::make_shared<ResourceFileFactory>(Utils::normalizedPath(chunk)));
        system->UpdateModelChunkList(name, chunks);
        system->UpdateModelSettingPoseFusion(name, target.poseFusion);
        system->UpdateModelSettingPoseFusionFilterWeights(name, target.filterWeightsA, target.filterWeightsB);
        system->UpdateModelSettingDebugConfig(name, target.debugConfig);
    }

    void unregisterModel(const std::string& name) {
        if (system)
            system->UnregisterModel(std::make_shared<ResourceFileFactory>(name));
        // Erased last, because restartTracking passes a reference to an element of this same set,
        // and the name is gone once the element is.
        registeredModels.erase(name);
    }

    void unregisterNotRequired(const NaturalFeatureTracker::ModelTable& models) {
        // Collected first and removed afterwards, since unregisterModel erases from the set this
        // loop walks.
        std::vector<std::string> unwanted;
        for (const std::string& name : registeredModels) {
            bool wanted = false;
            for (const auto& [path, target] : models)
                wanted = wanted || Utils::normalizedPath(path) == name;
            if (!wanted)
                unwanted.push_back(name);
        }
        for (const std::string& name : unwanted)
            unregisterModel(name);
    }

    // A lost target still counts as tracked for keepAliveSeconds after the last good frame, as
    // long as the system stays in state 1. With 0.5 s, a poor result 0.4 s after the last good one
    // gives true, and one after 0.6 s gives false.
    bool isTracking() const {
        if (!system || system->GetState() != 1)
            return false;
        if (system->GetTrackingInfo().isGood)
            return true;
        const float since = std::chrono::duration<float>(std::chrono::steady_clock::now() - lastTrackingTime).count();
        return since <= keepAliveSeconds;
    }

    // False as well when there is no system or no registered model, as there is then nothing to
    // wait for.
    bool anyChunksInProgress() const {
        if (!system)
            return false;
        for (const std::string& name : registeredModels)
            if (system->AreAnyChunksInProgress(name))
                return true;
        return false;
    }

    std::unique_ptr<OE::NFT::System> system;
    // Replaced together with inputImageTransform in recreateOESystemIfNeeded, so that the rotation
    // always belongs to the stored camera.
    CameraInfo cameraInfo;
    glm::mat4 inputImageTransform{1.0f};
    OE::NFT::System::Params systemParams;
    float keepAliveSeconds = 0.0f;
    // Renewed by trackNaturalFeatures for good results only; isTracking measures the keep-alive
    // from it.
    std::chrono::steady_clock::time_point lastTrackingTime{};
    cv::Mat greyFrame;  // RGBA frames as the system reads them
    TextureReader textureReader;
    // Normalized names created in the current system; emptied when the system is replaced.
    std::unordered_set<std::string> registeredModels;
    // Models by path as the callers gave them. It outlives the system and is what a new one is
    // filled from.
    NaturalFeatureTracker::ModelTable requestedModels;
};

NaturalFeatureTracker::NaturalFeatureTracker(const Parameters& parameters)
    : impl_(std::make_unique<NaturalFeatureTrackerImpl>(parameters)) {}

NaturalFeatureTracker::~NaturalFeatureTracker() = default;

bool NaturalFeatureTracker::hasSystem() const { return impl_->system != nullptr; }

void NaturalFeatureTracker::registerModels(const ModelTable& models) {
    // Stored before anything else, so that a system made now or later starts from this table and
    // not from the previous one.
    impl_->requestedModels = models;
    impl_->unregisterNotRequired(models);
    impl_->recreateOESystemIfNeeded(impl_->cameraInfo);
    for (const auto& [path, target] : models)
        impl_->registerModel(path, target);
}

void NaturalFeatureTracker::registerModels(const Tracking::NFT::TrackerParams& parameters) {
    registerModels(parameters.models);
}

void NaturalFeatureTracker::recreateOESystemIfNeeded(const CameraInfo& camera) {
    impl_->recreateOESystemIfNeeded(camera);
}

void NaturalFeatureTracker::registerModel(const std::string& path, const Tracking::NFT::ModelParams& target) {
    impl_->requestedModels[path] = target;
    impl_->registerModel(path, target);
}

void NaturalFeatureTracker::unregisterModel(const std::string& path) {
    impl_->requestedModels.erase(path);
    impl_->unregisterModel(path);
}

// The requested table is filtered by the paths as given, the registered set by normalized names.
void NaturalFeatureTracker::unregisterNotRequiredModels(const ModelTable& models) {
    std::erase_if(impl_->requestedModels, [&](const auto& entry) { return !models.contains(entry.first); });
    impl_->unregisterNotRequired(models);
}

void NaturalFeatureTracker::setCameraInfo(const CameraInfo& camera) { impl_->recreateOESystemIfNeeded(camera); }

// The image is checked before the system, so an unusable image throws even when there is no
// system; a good image without a system gives an empty name. The new name enters neither model
// table here, so a later system does not get this model from them.
std::string NaturalFeatureTracker::registerPlanarModel(const ImageObjC& image, bool codeTarget) {
    if (!hasFourBytesPerPixel(image.colorSpace) || !image.data || image.width <= 0 || image.height <= 0)
        throw std::invalid_argument("NaturalFeatureTracker: a planar model needs a four-byte-per-pixel image");
    if (!impl_->system)
        return {};
    OE::Image<unsigned char, 4> pixels(image.width, image.height);
    // Source rows may be padded, so they are copied one by one: at width 100, 400 bytes are taken
    // from each row while the source advances by bytesPerRow, which must be at least 400. The
    // channel order is kept as it is.
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(pixels.Row(y), image.data + static_cast<std::size_t>(y) * image.bytesPerRow, rowBytes);
    auto model = std::make_shared<OE::NFT::PlanarModel>(pixels, 1.0);
    model->codeTarget = codeTarget;
    return impl_->system->CreateUniqueModelAndAdd2DPatch(std::move(model));
}

void NaturalFeatureTracker::initializeWithExternalDetectorData(
    const NaturalFeatureTrackerExternalDetectorData& detection) {
    // Without a system the detection is dropped, not kept for a later one.
    if (!impl_->system)
        return;
    Eigen::Matrix4d pose;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            pose(r, c) = detection.pose[static_cast<std::size_t>(r * 4 + c)];
    impl_->system->SetExternalDetectionInfo(detection.modelName, OE::Pose(pose));
}

bool NaturalFeatureTracker::isTracking() const { return impl_->isTracking(); }

// Unlike isTracking, this ignores the keep-alive time. The first test also ensures that the system
// exists before it is read.
bool NaturalFeatureTracker::isTrackingGood() const {
    return impl_->isTracking() && impl_->system->GetTrackingInfo().isGood;
}

// Forgets the requests too, so a later system starts without models; the present system is kept.
// Each pass erases the element it names, which ends the loop.
void NaturalFeatureTracker::restartTracking() {
    impl_->requestedModels.clear();
    while (!impl_->registeredModels.empty())
        impl_->unregisterModel(*impl_->registeredModels.begin());
}

TextureReader& NaturalFeatureTracker::getTextureReader() { return impl_->textureReader; }

void NaturalFeatureTracker::clearOpenGlResources() { impl_->textureReader.clearCaches(); }

bool NaturalFeatureTracker::hasRegisteredAllModels() const { return !impl_->anyChunksInProgress(); }

void NaturalFeatureTracker::trackNaturalFeatures(const ImageObjC& image, TrackingData& data,
                                                 const TrackingParameters& parameters, NaturalFeatureTrackingData* out,
                                                 const NaturalFeatureTrackerExternalDetectorData* external) {
    NaturalFeatureTrackerImpl& impl = *impl_;
    // Comes first, as it may create the system or replace it, and the code below uses its camera
    // and rotation.
    impl.recreateOESystemIfNeeded(data.cameraInfo);
    NaturalFeatureTrackingData& output = out ? *out : data.naturalFeatureTrackingData;
    // No known camera so far: the output is left as it was, its flags included.
    if (!impl.system)
        return;

    // The size is that of the picture passed in, not of the stored camera, which supplies the
    // field of view.
    const OE::Camera camera(image.width, image.height, impl.cameraInfo.horizontalFieldOfView());
    const bool mirrored =
        parameters.naturalFeatureParameters.cameraFlagOverride.value_or(impl.cameraInfo.type() == CameraType::Front);
    const bool attitudeValid = data.deviceMotionTrackingData.isDataAvailable;
    Eigen::Quaternionf attitude = Eigen::Quaternionf::Identity();
    if (attitudeValid) {
        const glm::quat q = glm::quat_cast(data.deviceMotionTrackingData.rotationMatrix);
        // Eigen's constructor takes w first. Without motion data the attitude stays the identity
        // and attitudeValid tells the system so.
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
    const OE::VendorSLAMData slam = vendorSlamOf(data.slamTrackingData);
    switch (image.colorSpace) {
        case ColorSpace::Grayscale:
        case ColorSpace::YCbCr:
            impl.system->SetFrameData(camera, image.data, image.bytesPerRow, attitudeValid, attitude, gps, slam,
                                      mirrored);
            break;
        case ColorSpace::RGBY:
            impl.system->SetFrameDataRGBY(camera, image.data, image.bytesPerRow, attitudeValid, attitude, gps, slam,
                                          mirrored);
            break;
        case ColorSpace::RGBA: {
            // The RGBY reader takes the fourth byte as the luma: RGBA frames go in as grey.
            const cv::Mat rgba(image.height, image.width, CV_8UC4, image.data, image.bytesPerRow);
            // The grey picture is a member, so its buffer outlives this call and is reused while
            // the frame size stays the same.
            cv::cvtColor(rgba, impl.greyFrame, cv::COLOR_RGBA2GRAY);
            impl.system->SetFrameData(camera, impl.greyFrame.data, impl.greyFrame.step, attitudeValid, attitude, gps,
                                      slam, mirrored);
            break;
        }
        default: BV_LOG_ERROR("%s\n", NaturalFeatureTrackerConstants::UNSUPPORTED_COLOR_SPACE); break;
    }
    // Handed over before Update, so that this frame's update can already use it.
    if (external)
        initializeWithExternalDetectorData(*external);

    impl.system->Update();
    // Outside state 1 there is no pose to publish. The detector is reported ready only once no
    // registered model has chunks in progress.
    if (impl.system->GetState() != 1) {
        if (!impl.anyChunksInProgress())
            output.isDetectorReady = true;
        return;
    }
    const OE::NFT::System::TrackingInfo info = impl.system->GetTrackingInfo();
    glm::mat4 model = glmOf(info.pose.GetGLModelviewMatrix());
    NaturalFeatureTrackingDataInstance instance;
    // For a model that was not registered by path, modelPath stays empty and only modelName
    // identifies it.
    if (impl.registeredModels.contains(info.modelName))
        instance.modelPath = info.modelName;
    // Numbers instances of the same path: two earlier ones in the output raise the index by 2. The
    // list is not cleared here, so instances already in it count.
    for (const NaturalFeatureTrackingDataInstance& other : output.instances)
        instance.index += other.modelPath == instance.modelPath ? 1 : 0;
    const auto target = parameters.naturalFeatureParameters.models.find(info.modelName);
    // Without parameters the model's height is unknown, so no instance is published and the
    // keep-alive time is not renewed.
    if (target == parameters.naturalFeatureParameters.models.end()) {
        BV_LOG_WARNING(NaturalFeatureTrackerConstants::UNKNOWN_MODEL, info.modelName.c_str());
        return;
    }
    instance.modelHeight = target->second.modelHeight;
    // Scales the translation alone by the model's height and leaves rotation and w untouched: (0,
    // 0, -2) at height 0.3 becomes (0, 0, -0.6).
    model[3] = glm::vec4(glm::vec3(model[3]) * instance.modelHeight, model[3].w);
    // Applied from right to left: the model's pose, then the turn of the input picture, then the
    // camera's own pose. Swapping the factors would turn about the wrong axes.
    instance.modelViewMatrix = impl.cameraInfo.pose() * impl.inputImageTransform * model;
    instance.markerTracked = info.hasResult;
    instance.modelName = info.modelName;
    // A result that is not good is still published below, but does not extend the keep-alive time.
    if (info.isGood)
        impl.lastTrackingTime = std::chrono::steady_clock::now();
    output.instances.push_back(std::move(instance));
    output.isDataAvailable = true;
    output.isDetectorReady = true;
}

// Classes 0 and 1 have their own areas; every other class gets the large one.
std::uint32_t NaturalFeatureTracker::getSupportedResolutionArea(const TrackingParameters&) {
    const TargetDeviceClass deviceClass = DeviceProperties::getTargetDeviceClass();
    if (deviceClass == 0)
        return Tracking::BaseTracker::getDefaultSupportedResolutionArea();
    return deviceClass == 1 ? NaturalFeatureTrackerConstants::CLASS_1_RESOLUTION_AREA
                            : NaturalFeatureTrackerConstants::LARGE_RESOLUTION_AREA;
}

const Tracking::ColorSpaceSet& NaturalFeatureTracker::getSupportedColorspaces() {
    // Both formats reach the system without conversion. trackNaturalFeatures also takes YCbCr and
    // RGBA, the latter at the cost of a grey conversion per frame.
    static const Tracking::ColorSpaceSet SPACES{ColorSpace::Grayscale, ColorSpace::RGBY};
    return SPACES;
}

}  // namespace BV

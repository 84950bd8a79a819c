/*
 * Takes a model package from its configuration to a running track logic, then passes frames and
 * updates on to it. Setup loads the configuration, asks the creator for the logic type named there
 * and hands that logic the files and settings. The logic pointer in Impl doubles as the ready
 * flag: until it is filled, SetFrame and Update log an error and do nothing, and GetObjects
 * returns an empty list.
 */
#include "src/OE/ObjectTracker2D/ObjectTracker2DSystem.h"

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/TrackLogicFactory.h"

namespace OE::ObjectTracker2D {

struct System::Impl {
    Params params;
    TrackLogicCreator creator;
    FrameData frame;
    std::shared_ptr<SystemConfig> config;
    std::shared_ptr<ITrackLogic> trackLogic;

    // Members go in reverse: the logic before the configuration and the frame.
    ~Impl() {
        trackLogic.reset();
        config.reset();
    }
};

// The registry is looked up when Setup calls the lambda, not at construction.
System::System(const Params& params)
    : System(params, [](const std::string& name) { return TrackLogicFactory::Instance().createTrackLogic(name); }) {}

System::System(const Params& params, TrackLogicCreator creator) : impl_(std::make_shared<Impl>()) {
    impl_->params = params;
    impl_->creator = std::move(creator);
}

System::~System() = default;

bool System::Setup(const std::shared_ptr<FileFactory>& files) {
    Impl& impl = *impl_;
    if (impl.trackLogic) {
        OT2D_LOG(LogLevel::ERROR, "Track logic is already setup");
        return false;
    }
    std::shared_ptr<JsonFileReader> reader;
    {
        // The file object is gone at the end of this block, before Load uses the reader, so the
        // reader must take all it needs in its constructor.
        std::unique_ptr<File> file = files->CreateFile("config.json");
        reader = std::make_shared<JsonFileReader>(*file);
    }
    // A failure here or in the creator leaves trackLogic empty, so Setup can be called again and
    // starts with a new configuration.
    impl.config = std::make_shared<SystemConfig>();
    if (!impl.config->Load(reader, impl.params.targetDeviceClass)) {
        OT2D_LOG(LogLevel::ERROR, "Config not loaded");
        return false;
    }
    impl.trackLogic = impl.creator(impl.config->trackLogicType);
    if (!impl.trackLogic) {
        OT2D_LOG(LogLevel::ERROR, "Track logic isn't setup, unsupported track logic type");
        return false;
    }
    // Written after Load, so the caller's Params win over anything Load put in these fields, and
    // before the logic's Setup, which receives the configuration.
    impl.config->runAsync = impl.params.runAsync;
    impl.config->frameWidth = impl.params.frameWidth;
    impl.config->frameHeight = impl.params.frameHeight;
    impl.config->stereoCalibration = impl.params.stereoCalibration;
    try {
        return impl.trackLogic->Setup(files, impl.config, impl.params.targetDeviceClass, impl.params.cachePath);
    } catch (...) {
        // A half-set-up logic would refuse every later Setup.
        impl.trackLogic.reset();
        throw;
    }
}

void System::SetFrame(const cv::Mat& image, const Quaternion& attitude, double time) {
    Impl& impl = *impl_;
    if (!impl.trackLogic) {
        OT2D_LOG(LogLevel::ERROR, "Track logic isn't setup yet");
        return;
    }
    if (&image != &impl.frame.image)
        impl.frame.image = image;
    impl.frame.format = FrameFormat::RGBA;
    impl.frame.attitude = attitude;
    impl.frame.time = time;
    impl.trackLogic->SetFrameData(impl.frame);
}

void System::Update(const std::shared_ptr<IUpdateParameters>& parameters) {
    if (!impl_->trackLogic) {
        OT2D_LOG(LogLevel::ERROR, "Track logic isn't setup");
        return;
    }
    impl_->trackLogic->Update(parameters);
}

std::vector<std::shared_ptr<Object>> System::GetObjects() const {
    if (!impl_->trackLogic) {
        OT2D_LOG(LogLevel::ERROR, "Track logic isn't setup");
        return {};
    }
    return impl_->trackLogic->GetObjects();
}

}  // namespace OE::ObjectTracker2D

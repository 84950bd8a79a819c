#include "Src/Diorel/Infrastructure/SegmentationSystem.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/ISegmentationMasks.h"
#include "Src/Diorel/Infrastructure/ISegmentationService.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Serialization/FileLocation.h"

namespace BV::Diorel::Infrastructure {

namespace {
std::mutex& makerMutex() {
    static std::mutex mutex;
    return mutex;
}
SegmentationServiceMaker& maker() {
    static SegmentationServiceMaker installed;
    return installed;
}
}  // namespace

void installSegmentationServiceMaker(SegmentationServiceMaker made) {
    std::lock_guard lock(makerMutex());
    maker() = std::move(made);
}

std::shared_ptr<ISegmentationService> makeSegmentationService() {
    SegmentationServiceMaker copy;
    {
        std::lock_guard lock(makerMutex());
        copy = maker();
    }
    return copy ? copy() : nullptr;
}

SegmentationSystem::SegmentationSystem(Scene* scene) : scene_(scene), service_(makeSegmentationService()) {
    if (scene)
        registerForTracking(scene);
}

SegmentationSystem::~SegmentationSystem() = default;

std::shared_ptr<ISegmentationMasks> SegmentationSystem::getSegmentationMaskProvider(
    Primitives::SegmentationModel* model) {
    if (!model || !service_)
        return nullptr;
    const std::shared_ptr<Primitives::BinFile> file = model->acquire();
    if (!file)
        return nullptr;
    const std::string key = model->getUid().toString();
    Entry& entry = maskProviders_[key];
    if (auto live = entry.handle.lock(); live && entry.provider)
        return live;
    ISegmentationMasks* provider = service_->registerSystem(key, file->getFileName());
    const std::weak_ptr<ISegmentationService> service = service_;
    std::shared_ptr<ISegmentationMasks> handle;
    try {
        // The handle owns nothing but the model's registration.
        handle = std::shared_ptr<ISegmentationMasks>(provider, [service, key](ISegmentationMasks* p) {
            if (auto owner = service.lock(); owner && p)
                owner->unregisterSystem(key);
        });
    } catch (...) {
        service_->unregisterSystem(key);
        throw;
    }
    entry = Entry{provider, handle};
    return handle;
}

std::shared_ptr<Primitives::SegmentationModel> SegmentationSystem::getDefaultModel() {
    if (defaultModelLooked_ || !service_)
        return defaultModel_;
    defaultModelLooked_ = true;
    const std::filesystem::path path = service_->defaultModelPath();
    if (path.empty())
        return nullptr;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        BV_LOG_WARNING(
            "Segmentation: no default model %s (tools/fetch-models.sh and tools/convert-models.sh make "
            "it): segmentation textures without a model of their own stay empty\n",
            path.c_str());
        return nullptr;
    }
    // The host's own file, outside every lens: named by its absolute path.
    auto file = Primitives::requireProviderMaker(Primitives::assetProviderMakers().binFile, "binary file")(
        scene_, IO::FileInfo(path.filename().string(), path.parent_path().string() + "/",
                             Serialization::FileLocation::ABSOLUTE));
    defaultModel_ = std::make_shared<Primitives::SegmentationModel>(scene_, file);
    return defaultModel_;
}

uint32_t SegmentationSystem::getTrackingRequirement() const {
    return maskProviders_.empty() ? 0 : SegmentationConstants::SEGMENTATION_REQUIREMENT;
}

void SegmentationSystem::updateTrackingParameters(TrackingParameters& parameters) {
    if (service_)
        service_->updateTrackingParameters(parameters);
}

void SegmentationSystem::onTrackingDataUpdated(const ITrackingFrame* frame) {
    ++updateCount_;
    if (service_)
        service_->updateContext(frame);
    if (!scene_)
        return;
    Primitives::requireProviderMaker(Primitives::assetProviderMakers().updateSegmentationTextures,
                                     "segmentation texture")(*scene_);
}

}  // namespace BV::Diorel::Infrastructure

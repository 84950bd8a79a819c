#include "Src/Diorel/Infrastructure/SegmentationSystem.h"

#include <mutex>

#include "Src/Diorel/Infrastructure/ISegmentationMasks.h"
#include "Src/Diorel/Infrastructure/ISegmentationService.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/ModelAssets.h"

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

void registerSegmentationServiceMaker(SegmentationServiceMaker made) {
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
        init(scene);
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
    // Entered only once the model is registered: a refused model leaves no entry.
    if (auto found = maskProviders_.find(key); found != maskProviders_.end())
        if (auto live = found->second.handle.lock(); live && found->second.provider)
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
    maskProviders_[key] = Entry{provider, handle};
    return handle;
}

uint32_t SegmentationSystem::getTrackingRequirement() const {
    return maskProviders_.empty() ? 0 : SegmentationConstants::SEGMENTATION_REQUIREMENT;
}

void SegmentationSystem::updateTrackingParameters(TrackingParameters& parameters) const {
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

#include "Src/Common/DelegateSet.h"

#include "Src/Common/Exceptions.h"

namespace BV {

DelegateSet::DelegateSet(const ComplexEffect* complexEffect) : effect_(complexEffect) {
    if (!complexEffect)
        fail("complexEffectArg cannot be nullptr");
}

std::weak_ptr<VideoCodecFactory> DelegateSet::getVideoCodecFactory() const {
    const IEffectDelegateSource* source = effect_->delegateSource();
    return source ? source->getVideoCodecFactory() : std::weak_ptr<VideoCodecFactory>();
}

std::weak_ptr<GamesClientFactory> DelegateSet::getGamesClientFactory() const {
    const IEffectDelegateSource* source = effect_->delegateSource();
    return source ? source->getGamesClientFactory() : std::weak_ptr<GamesClientFactory>();
}

}  // namespace BV

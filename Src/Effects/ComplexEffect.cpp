#include "Src/Effects/ComplexEffect.h"

#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/Randomizer.h"

namespace BV {

ComplexEffect::ComplexEffect(EffectDelegates delegates, std::shared_ptr<IEffectDelegateSource> source,
                             std::optional<std::uint32_t> seed)
    : delegates_(std::move(delegates)),
      delegateSource_(std::move(source)),
      generator_(Randomizer::makeReproducibleGenerator(seed)) {}

ComplexEffect::~ComplexEffect() = default;

void ComplexEffect::runStep(void (ComplexEffect::*hook)()) {
    auto scope = Randomizer::setReproducibleGeneratorInternal(generator_);
    (this->*hook)();
}

void ComplexEffect::initialize() { runStep(&ComplexEffect::onInitialize); }
void ComplexEffect::turnOn() { runStep(&ComplexEffect::onTurnOn); }
void ComplexEffect::turnOff() { runStep(&ComplexEffect::onTurnOff); }
void ComplexEffect::apply() { runStep(&ComplexEffect::onApply); }

std::weak_ptr<VideoCodecFactory> ComplexEffect::getVideoCodecFactory() const {
    return delegateSource_ ? delegateSource_->getVideoCodecFactory() : std::weak_ptr<VideoCodecFactory>();
}

std::weak_ptr<GamesClientFactory> ComplexEffect::getGamesClientFactory() const {
    return delegateSource_ ? delegateSource_->getGamesClientFactory() : std::weak_ptr<GamesClientFactory>();
}

void ComplexEffect::setAnalyticsManager(AnalyticsManager* manager) {
    analyticsManager_ = manager;
    if (manager)
        manager->effectsManagerDelegate = effectsManagerDelegate_;
}

}  // namespace BV

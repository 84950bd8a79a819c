#pragma once
// Host interfaces that the lens effects and the effects manager call
// themselves. The engine holds each weakly and calls it only while it lives.

#include <cstdint>
#include <string>
#include <vector>

namespace BV {

class ComplexEffect;
class AnalyticsManager;

class ExpressionsDelegate {
public:
    virtual ~ExpressionsDelegate() = default;
    virtual void onFacesFoundChanged(std::uint32_t faceCount) = 0;
};

class EffectLifeCycleDelegate {
public:
    virtual ~EffectLifeCycleDelegate() = default;
    virtual void onEffectTurnedOn(ComplexEffect& effect) = 0;
    virtual void onEffectTurnedOff(ComplexEffect& effect) = 0;
    virtual void onEffectResourcesLoaded(ComplexEffect& effect) = 0;
};

class HintsDelegate {
public:
    // The host's table of operations: the two calls, then the destructor.
    virtual void showHint(const std::string& lensId, const std::string& hintId) = 0;
    virtual void hideHint(const std::string& lensId) = 0;
    virtual ~HintsDelegate() = default;
};

class MetricsDelegate {
public:
    virtual ~MetricsDelegate() = default;
    virtual void reportMetrics(const char* sessionName, std::size_t nameLength, const std::string& results) = 0;
};

}  // namespace BV

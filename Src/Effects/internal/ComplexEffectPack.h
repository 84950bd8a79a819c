#pragma once
// An ordered set of loaded lenses: the apply order, lookup by id, and each
// lens's active flag.

#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/ComplexEffectDescriptor.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace BV {

class ComplexEffectPack {
public:
    using EffectPtr = std::shared_ptr<ComplexEffect>;
    using Visitor = std::function<void(const EffectPtr&)>;

    // An effect asking for no order goes last; a taken order moves its first part up.
    // A duplicate id throws "[EffectsManager] Trying to add a ComplexEffect with duplicate EffectId\n".
    void addComplexEffect(const EffectPtr& effect);
    // Turns the effect off and forgets it.
    void removeComplexEffect(const std::string& id);
    void setComplexEffect(const EffectPtr& effect);
    void clear();
    void turnOff();
    // Rebuilds the apply order from the requested lenses (see the .cpp).
    void reorderAccordingTo(const CompositeComplexEffectDescriptor& descriptors);

    ApplyOrder getApplyOrderForLast() const;
    ApplyOrder getApplyOrderById(const std::string& id) const;
    EffectPtr complexEffect() const;
    EffectPtr complexEffectByStatsId(std::int64_t statsId) const;
    EffectPtr getComplexEffectForId(const std::string& id) const;
    bool hasComplexEffect(const std::string& id) const { return effectsById_.count(id) != 0; }
    std::size_t size() const { return orderedEffects_.size(); }
    bool empty() const { return orderedEffects_.empty(); }
    auto begin() const { return orderedEffects_.begin(); }
    auto end() const { return orderedEffects_.end(); }
    void enumerateComplexEffects(const Visitor& visit) const;
    void reverseEnumerateComplexEffects(const Visitor& visit) const;

    void setRenderShapes(const std::string& id, const RenderShape& src, const RenderShape& dst);
    void setSrcRenderShape(const std::string& id, const RenderShape& shape);
    void setDstRenderShape(const std::string& id, const RenderShape& shape);
    RenderShape getSrcRenderShape(const std::string& id) const;
    RenderShape getDstRenderShape(const std::string& id) const;

    bool allResourcesLoaded() const;
    void setIsActiveEffect(const std::string& id, bool active);
    bool getIsActiveEffect(const std::string& id) const;
    bool hasWatermark() const;

private:
    std::map<ApplyOrder, EffectPtr> orderedEffects_;
    std::map<std::string, EffectPtr> effectsById_;
    std::map<std::string, bool> activeEffects_;
};

}  // namespace BV

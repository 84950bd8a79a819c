/*
 * Keeps a set of lenses reachable in two ways, by apply order for drawing and by id for lookup,
 * with a separate on/off flag for each id. An order settled here is written back into the lens,
 * and removal later relies on that copy to find the ordered entry. Enumerations walk the ordered
 * map alone, so a lens that a reordering left out can still be found by id but is not visited.
 * Visitors run directly over that map and must not add or remove lenses.
 */
#include "Src/Effects/internal/ComplexEffectPack.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"

#include <algorithm>

namespace BV {

// Takes the largest value of each element separately and adds one, so the result shares no chain
// with a lens present: {0, 3} and {2, 1} give {3, 4}.
ApplyOrder ComplexEffectPack::getApplyOrderForLast() const {
    if (orderedEffects_.empty())
        return {0, 0};
    std::int32_t first = 0;
    std::int32_t second = 0;
    for (const auto& [order, effect] : orderedEffects_) {
        first = std::max(first, order.first);
        second = std::max(second, order.second);
    }
    return {first + 1, second + 1};
}

void ComplexEffectPack::addComplexEffect(const EffectPtr& effect) {
    if (!effect)
        return;
    ApplyOrder order = effect->applyOrder;
    if (order.unset())
        order = getApplyOrderForLast();
    // Only the first element moves, which keeps the lens in its chain: with {0, 0} and {1, 0}
    // taken, a request for {0, 0} ends at {2, 0}.
    while (orderedEffects_.count(order)) {
        BV_LOG_WARNING("[EffectsManager] There is already a ComplexEffect with ApplyOrder {%u, %u}\n",
                       static_cast<unsigned>(order.first), static_cast<unsigned>(order.second));
        ++order.first;
    }
    effect->applyOrder = order;
    // Checked before the first insertion, so a duplicate id throws with the three maps unchanged.
    if (effectsById_.count(effect->getEffectId()))
        throw Exception("[EffectsManager] Trying to add a ComplexEffect with duplicate EffectId\n");
    orderedEffects_.emplace(order, effect);
    effectsById_.emplace(effect->getEffectId(), effect);
    activeEffects_[effect->getEffectId()] = true;
}

void ComplexEffectPack::removeComplexEffect(const std::string& id) {
    auto found = effectsById_.find(id);
    if (found == effectsById_.end())
        return;
    // This reference keeps the lens alive until its map entries are gone.
    EffectPtr effect = found->second;
    effect->turnOff();
    auto ordered = orderedEffects_.find(effect->applyOrder);
    // A lens left out by reorderAccordingTo can carry an order that now belongs to another lens,
    // so the entry is erased only if it holds this one.
    if (ordered != orderedEffects_.end() && ordered->second == effect)
        orderedEffects_.erase(ordered);
    effectsById_.erase(id);
    activeEffects_.erase(id);
}

// The old lenses are turned off before clear, because turnOff finds them through the map that
// clear empties. A null effect leaves the pack empty.
void ComplexEffectPack::setComplexEffect(const EffectPtr& effect) {
    turnOff();
    clear();
    addComplexEffect(effect);
}

// Drops the lenses without turning them off. Their flags remain, but getIsActiveEffect checks the
// id first and a new addition sets its flag to true.
void ComplexEffectPack::clear() {
    orderedEffects_.clear();
    effectsById_.clear();
}

void ComplexEffectPack::turnOff() {
    // Copies first: turning off may run lens code that reaches back into the pack.
    auto effects = orderedEffects_;
    for (auto& [order, effect] : effects)
        effect->turnOff();
}

// The first descriptor decides for the whole list: with an explicit order
// every lens keeps its requested one (moved past taken ones); without, the
// lenses are numbered {0, 0}, {1, 1}, ... in list order. Lenses the list does
// not name leave the apply order.
void ComplexEffectPack::reorderAccordingTo(const CompositeComplexEffectDescriptor& descriptors) {
    bool explicitOrder = !descriptors.empty() && descriptors.front() && descriptors.front()->applyOrder.first != -1 &&
                         descriptors.front()->applyOrder.second != -1;
    std::map<ApplyOrder, EffectPtr> reordered;
    std::int32_t next = 0;
    for (const auto& descriptor : descriptors) {
        if (!descriptor)
            continue;
        // Lenses that are not in the pack are skipped without using up a number.
        auto found = effectsById_.find(descriptor->id);
        if (found == effectsById_.end() || !found->second)
            continue;
        ApplyOrder order;
        if (explicitOrder) {
            order = descriptor->applyOrder;
            // Requests for {0, 0}, {0, 0} and {1, 0} become {0, 0}, {1, 0} and {2, 0}.
            while (reordered.count(order)) {
                BV_LOG_WARNING("[EffectsManager] Specified ComplexEffect's have the same ApplyOrder {%u, %u}\n",
                               static_cast<unsigned>(order.first), static_cast<unsigned>(order.second));
                ++order.first;
            }
        } else {
            order = {next, next};
            ++next;
        }
        found->second->applyOrder = order;
        reordered[order] = found->second;
    }
    orderedEffects_ = std::move(reordered);
}

ApplyOrder ComplexEffectPack::getApplyOrderById(const std::string& id) const {
    auto found = effectsById_.find(id);
    return found == effectsById_.end() ? ApplyOrder{} : found->second->applyOrder;
}

// The lens with the lowest apply order, or null for an empty pack.
ComplexEffectPack::EffectPtr ComplexEffectPack::complexEffect() const {
    return orderedEffects_.empty() ? nullptr : orderedEffects_.begin()->second;
}

ComplexEffectPack::EffectPtr ComplexEffectPack::complexEffectByStatsId(std::int64_t statsId) const {
    for (const auto& [order, effect] : orderedEffects_)
        if (effect->getStatsId() == statsId)
            return effect;
    return nullptr;
}

ComplexEffectPack::EffectPtr ComplexEffectPack::getComplexEffectForId(const std::string& id) const {
    auto found = effectsById_.find(id);
    return found == effectsById_.end() ? nullptr : found->second;
}

void ComplexEffectPack::enumerateComplexEffects(const Visitor& visit) const {
    for (const auto& [order, effect] : orderedEffects_)
        visit(effect);
}

void ComplexEffectPack::reverseEnumerateComplexEffects(const Visitor& visit) const {
    for (auto it = orderedEffects_.rbegin(); it != orderedEffects_.rend(); ++it)
        visit(it->second);
}

// An id that is not in the pack is ignored, which lets the manager address both of its packs with
// the same call.
void ComplexEffectPack::setRenderShapes(const std::string& id, const RenderShape& src, const RenderShape& dst) {
    if (auto effect = getComplexEffectForId(id)) {
        effect->srcRenderShape = src;
        effect->dstRenderShape = dst;
    }
}

void ComplexEffectPack::setSrcRenderShape(const std::string& id, const RenderShape& shape) {
    if (auto effect = getComplexEffectForId(id))
        effect->srcRenderShape = shape;
}

void ComplexEffectPack::setDstRenderShape(const std::string& id, const RenderShape& shape) {
    if (auto effect = getComplexEffectForId(id))
        effect->dstRenderShape = shape;
}

RenderShape ComplexEffectPack::getSrcRenderShape(const std::string& id) const {
    if (auto effect = getComplexEffectForId(id))
        return effect->srcRenderShape;
    BV_LOG_ERROR("[Core][ComplexEffectPack] trying to access complex effect that is not in this pack.\n");
    return RenderShape(Rect<float>{0, 0, 1, 1});
}

RenderShape ComplexEffectPack::getDstRenderShape(const std::string& id) const {
    if (auto effect = getComplexEffectForId(id))
        return effect->dstRenderShape;
    BV_LOG_ERROR("[Core][ComplexEffectPack] trying to access complex effect that is not in this pack.\n");
    return RenderShape{};
}

// An empty pack counts as loaded.
bool ComplexEffectPack::allResourcesLoaded() const {
    for (const auto& [order, effect] : orderedEffects_)
        if (!effect->checkIfResourcesLoaded())
            return false;
    return true;
}

void ComplexEffectPack::setIsActiveEffect(const std::string& id, bool active) {
    if (!effectsById_.count(id)) {
        BV_LOG_ERROR("[EffectsManager] Trying to Activate/Deactivate effect that is not in effects pack.\n");
        return;
    }
    activeEffects_[id] = active;
}

bool ComplexEffectPack::getIsActiveEffect(const std::string& id) const {
    if (!effectsById_.count(id)) {
        BV_LOG_INFO("[EffectsManager] There is no complex effect with id %s in effects pack.\n", id.c_str());
        return false;
    }
    auto found = activeEffects_.find(id);
    return found != activeEffects_.end() && found->second;
}

bool ComplexEffectPack::hasWatermark() const {
    return std::any_of(orderedEffects_.begin(), orderedEffects_.end(),
                       [](const auto& entry) { return entry.second->requiresWatermark; });
}

}  // namespace BV

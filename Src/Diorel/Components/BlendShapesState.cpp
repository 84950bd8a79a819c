/*
 * Holds named blend shape weights, each with the time of its last change and the gap before it,
 * next to a separate set of default weights taken from a mesh. Loading goes through the same
 * setter as live changes, with time 0, and saving stores the weights but not the times. Unsetting
 * or clearing zeroes weights and keeps the entries, so a name once set stays known until the next
 * read.
 */
#include "Src/Diorel/Components/BlendShapesState.h"

#include <cmath>
#include <limits>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Resources/MeshRenderObjectProvider.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key WEIGHTS("weights");
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key WEIGHT("weight");
constexpr Serialization::Key NORMAL_BLENDING("blendNormals");
constexpr Serialization::Key ENABLED("enabled");
}  // namespace

void BlendShapesState::read(Serialization::IDeserializationContext* context) {
    weights_.clear();
    normalBlending_ = context->readBool(NORMAL_BLENDING, false);
    enabled_ = context->readBool(ENABLED, true);
    // Old weights are already gone here, so data without a list leaves the state empty. Returning
    // before begin also leaves no scope open.
    if (!context->hasValue(WEIGHTS))
        return;
    context->begin(WEIGHTS);
    int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        std::string name = context->readString(NAME, std::string());
        float weight = context->readFloat(WEIGHT, 0.0f);
        context->end();
        // If a name occurs twice in the list, the later weight wins.
        setBlendShape(name, weight, 0.0f);
    }
    context->end();
}

void BlendShapesState::write(Serialization::ISerializationContext* context) const {
    context->writeBool(NORMAL_BLENDING, normalBlending_);
    context->writeBool(ENABLED, enabled_);
    context->begin(WEIGHTS);
    for (const auto& [name, entry] : weights_) {
        context->begin();
        context->writeString(NAME, name);
        context->writeFloat(WEIGHT, entry.weight);
        context->end();
    }
    context->end();
}

std::vector<std::pair<std::string, float>> BlendShapesState::getSortedBlendShapes() const {
    std::vector<std::pair<std::string, float>> sorted;
    sorted.reserve(weights_.size());
    for (const auto& [name, entry] : weights_)
        sorted.emplace_back(name, entry.weight);
    return sorted;
}

void BlendShapesState::setBlendShape(const std::string& name, float weight, float time) {
    auto found = weights_.find(name);
    if (found == weights_.end()) {
        // A first value has no earlier change to measure from, so its gap is the largest float.
        weights_.emplace(name, Entry{weight, time, std::numeric_limits<float>::max()});
        return;
    }
    Entry& entry = found->second;
    // An unchanged weight keeps its old time. Set 0.2 at time 1 and 0.5 at time 3, and the gap is
    // 2; 0.5 again at time 4 changes nothing. NaN never counts as unchanged.
    if (entry.weight == weight && !std::isnan(weight))
        return;
    entry.weight = weight;
    entry.elapsed = time - entry.time;
    entry.time = time;
}

float BlendShapesState::getBlendShape(const std::string& name) const {
    auto found = weights_.find(name);
    if (found == weights_.end())
        throw Exception("BlendShape can not be found");
    return found->second.weight;
}

// An unknown name is ignored. A known one reads as 0 afterwards instead of making getBlendShape
// throw, and its times stay as they were.
void BlendShapesState::unsetBlendShape(const std::string& name) {
    auto found = weights_.find(name);
    if (found != weights_.end())
        found->second.weight = 0.0f;
}

void BlendShapesState::clearBlendShapes() {
    for (auto& [name, entry] : weights_)
        entry.weight = 0.0f;
}

void BlendShapesState::updateDefaultWeightsFromMesh(const Primitives::RenderMesh* mesh) {
    if (!mesh) {
        defaultWeights_.clear();
        return;
    }
    std::map<std::string, float> fresh;
    if (auto* provider = dynamic_cast<Resources::RenderObjectProvider*>(mesh->getProvider().get()))
        fresh = provider->getDefaultBlendShapeWeights();
    // The mesh decides which names exist, but a value already known wins over the mesh's own. With
    // smile known at 0.3 and a mesh giving smile 0 and blink 0, the result is smile 0.3 and blink
    // 0; known names the mesh lacks are dropped.
    for (auto& [name, weight] : fresh)
        if (auto known = defaultWeights_.find(name); known != defaultWeights_.end())
            weight = known->second;
    defaultWeights_ = std::move(fresh);
}

}  // namespace BV::Diorel::Components

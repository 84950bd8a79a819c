/*
 * Keeps two maps by shape name: the current weights with their change times, and the default
 * weights, which are the only weights saved. Reading fills both from the stored defaults, setting
 * a weight touches just the current map, and a mesh update touches just the defaults. Times come
 * from the caller, so the read time has to be set before reading.
 */
#include "Src/Diorel/Components/Animation/BlendShapesState.h"

#include <cmath>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key DEFAULT_WEIGHTS("defaultWeights");
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key WEIGHT("weight");
constexpr Serialization::Key NORMAL_BLENDING("blendNormals");
constexpr Serialization::Key ENABLED("enabled");
}  // namespace

void BlendShapesState::read(Serialization::IDeserializationContext* context) {
    defaultWeights_.clear();
    if (context->hasValue(DEFAULT_WEIGHTS)) {
        context->begin(DEFAULT_WEIGHTS);
        const int32_t count = context->getCount();
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            std::string name = context->readString(NAME);
            const float weight = context->readFloat(WEIGHT);
            context->end();
            // For a repeated name the first weight stays as the default, since emplace does not
            // overwrite, while the last one becomes the current weight.
            defaultWeights_.emplace(name, weight);
            setBlendShape(name, weight, readTime_);
        }
        context->end();
    }
    normalBlending_ = context->readBool(NORMAL_BLENDING, normalBlending_);
    enabled_ = context->readBool(ENABLED, false);
}

void BlendShapesState::write(Serialization::ISerializationContext* context) {
    context->begin(DEFAULT_WEIGHTS);
    for (const auto& [name, weight] : defaultWeights_) {
        context->begin();
        context->writeString(NAME, name);
        context->writeFloat(WEIGHT, weight);
        context->end();
    }
    context->end();
    context->writeBool(NORMAL_BLENDING, normalBlending_);
    context->writeBool(ENABLED, enabled_);
}

std::multimap<float, std::pair<std::string, float>> BlendShapesState::getSortedBlendShapes() const {
    // Walking the names in order and inserting each at the end of its equal range keeps
    // equal intervals in name order.
    std::multimap<float, std::pair<std::string, float>> sorted;
    for (const auto& [name, entry] : weights_)
        sorted.emplace(entry.elapsed, std::make_pair(name, entry.weight));
    return sorted;
}

void BlendShapesState::setBlendShape(const std::string& name, float weight, float time) {
    auto found = weights_.find(name);
    if (found == weights_.end()) {
        // The largest float as interval sorts a shape that has been set only once behind those
        // that have changed since.
        weights_.emplace(name, BlendShapeWeight{name, weight, time, std::numeric_limits<float>::max()});
        return;
    }
    BlendShapeWeight& entry = found->second;
    // An equal weight leaves the times alone, so the interval measures changes and not calls. Set
    // to 0.2 at time 1, 0.5 at time 3 and 0.5 again at time 4, the entry keeps interval 2 and
    // change time 3. NaN counts as a change each time.
    if (entry.weight == weight && !std::isnan(weight))
        return;
    entry.weight = weight;
    // Needs the previous change time, so it has to run before the next line replaces it.
    entry.elapsed = time - entry.lastChangeTime;
    entry.lastChangeTime = time;
}

float BlendShapesState::getBlendShape(const std::string& name) const {
    auto found = weights_.find(name);
    if (found == weights_.end())
        throw Exception("BlendShape can not be found");
    return found->second.weight;
}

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
    // Walks the mesh's names, so defaults for shapes the mesh lacks are dropped. With a 0.3 and b
    // 0.5 known and a mesh giving b 0 and c 1, the result is b 0.5 and c 1. If the provider is of
    // another type, the fresh map is empty and so are the defaults afterwards.
    for (auto& [name, weight] : fresh)
        if (auto known = defaultWeights_.find(name); known != defaultWeights_.end())
            weight = known->second;
    defaultWeights_ = std::move(fresh);
}

}  // namespace BV::Diorel::Components

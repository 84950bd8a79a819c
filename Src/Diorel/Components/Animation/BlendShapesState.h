#pragma once
// Blend-shape weights by shape name, with the time of each weight's last change and the
// interval between its last two changes; the authored default weights are what is
// stored.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Serialization/ISerializable.h"

namespace BV::Diorel::Primitives {
class RenderMesh;
}

namespace BV::Diorel::Components {

class BlendShapesState : public Serialization::ISerializable {
public:
    struct BlendShapeWeight {
        std::string name;  // the same as the entry's key
        float weight = 0.0f;
        float lastChangeTime = 0.0f;
        // Between the entry's last two changes; the largest float for a new entry.
        float elapsed = 0.0f;
    };

    // The default weights of the current group of the scene file; each also becomes a
    // weight set at the read time. Weights set before stay.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    float getReadTime() const { return readTime_; }
    void setReadTime(float time) { readTime_ = time; }

    // By the interval between the last two changes, shortest first (the animated ones);
    // equal intervals in name order.
    std::multimap<float, std::pair<std::string, float>> getSortedBlendShapes() const;
    void setBlendShape(const std::string& name, float weight, float time);
    // Throws "BlendShape can not be found" for a name without an entry.
    float getBlendShape(const std::string& name) const;
    bool hasBlendShape(const std::string& name) const { return weights_.contains(name); }
    // The entry stays, with weight 0.
    void unsetBlendShape(const std::string& name);
    void clearBlendShapes();
    std::size_t size() const { return weights_.size(); }
    bool empty() const { return weights_.empty(); }
    const std::map<std::string, BlendShapeWeight>& getWeights() const { return weights_; }

    bool isNormalBlended() const { return normalBlending_; }
    void setNormalBlended(bool value) { normalBlending_ = value; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool value) { enabled_ = value; }

    const std::map<std::string, float>& getDefaultWeights() const { return defaultWeights_; }
    // Takes the mesh's default weights, keeping the earlier default of names already known;
    // a null mesh clears them.
    void updateDefaultWeightsFromMesh(const Primitives::RenderMesh* mesh);
    void setDefaultWeight(const std::string& name, float weight) { defaultWeights_[name] = weight; }

private:
    std::map<std::string, BlendShapeWeight> weights_;
    bool normalBlending_ = false;
    float readTime_ = 0.0f;
    bool enabled_ = true;
    std::map<std::string, float> defaultWeights_;
};

}  // namespace BV::Diorel::Components

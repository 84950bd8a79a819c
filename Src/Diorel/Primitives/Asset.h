#pragma once
// Base of every asset: registers itself in its scene's asset manager for its lifetime.

#include <string>

#include "Src/Diorel/Serialization/ISerializable.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Primitives {

class Asset : public Serialization::SerializableWithUID {
public:
    explicit Asset(Scene* scene);
    Asset(Scene* scene, const BV::uid& id);
    ~Asset() override;

    void read(Serialization::IDeserializationContext* context) override;
    // Writes uid, type and name.
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(const std::string& name) const override {
        return name == "Asset" || SerializableWithUID::isOfType(name);
    }

    Scene* getScene() const { return scene_; }
    const std::string& getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    Scene* scene_;
    std::string name_;
};

}  // namespace BV::Diorel::Primitives

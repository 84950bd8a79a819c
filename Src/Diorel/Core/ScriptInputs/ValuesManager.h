#pragma once
// The script values of one script component, saved in its scene-file block.

#include <memory>
#include <vector>

#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel {
class Scene;
class ScriptValue;

class ValuesManager : public Serialization::ISerializable {
public:
    // The scene of the component whose values these are; its owner tells it before it
    // reads and when it awakes.
    void setScene(Scene* scene) { scene_ = scene; }
    Scene* getScene() const { return scene_; }
    void addValue(std::shared_ptr<ScriptValue> value) { values_.push_back(std::move(value)); }
    // Drops every value that nothing but this manager holds.
    void clearUnusedValues();
    const std::vector<std::shared_ptr<ScriptValue>>& getValues() const { return values_; }

    // Replaces the list with the "values" group when there is one; entries that
    // give no script value (a type the lens may not see) are skipped.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // Copies of every value, in order; with a context each copy is registered under
    // the uid of its source, so references to the value lead to the copy.
    std::unique_ptr<ValuesManager> copy(Serialization::ReferenceSerializationContext* context) const;

private:
    std::vector<std::shared_ptr<ScriptValue>> values_;
    Scene* scene_ = nullptr;
};

}  // namespace BV::Diorel

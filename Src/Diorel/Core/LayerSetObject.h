#pragma once
// What scripts see of a layer set: a boxed copy, a new object for every result.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Layer.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {

class LayerSetObject final : public ScriptObject {
public:
    explicit LayerSetObject(Layer layer) : layer(layer) {}
    bool isOfType(std::string_view name) const override { return name == "LayerSet" || ScriptObject::isOfType(name); }
    std::string toString() const override { return layer.toString(); }
    Layer layer;
};

using LayerRef = std::shared_ptr<LayerSetObject>;
inline Layer layerOf(const LayerRef& other) { return other ? other->layer : Layer(); }
inline LayerRef box(Layer layer) { return std::make_shared<LayerSetObject>(layer); }

}  // namespace BV::Diorel

#pragma once
// The mesh visual whose materials are part of the scene file: it reads, writes and
// copies the ordered material list (both material formats) and gives scripts the list
// and the main pass. Render mesh visuals, sprites, images, billboards and post effects
// derive from it.

#include <string>
#include <string_view>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"

namespace BV::Diorel::Components {

class MaterialMeshVisual : public BaseMeshVisual {
public:
    static constexpr std::string_view typeNameString = "Component.MaterialMeshVisual";

    explicit MaterialMeshVisual(Rendering::VisualHandlerType kind = Rendering::VisualHandlerType::MaterialMeshVisual);
    MaterialMeshVisual(const BV::uid& id,
                       Rendering::VisualHandlerType kind = Rendering::VisualHandlerType::MaterialMeshVisual);

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void initializeCopy(BaseMeshVisual* copy, Serialization::ReferenceSerializationContext* context) const override;

    // Lenses of core version 132 and later: one slot per element, nulls kept in place.
    void stableMaterialsRead(Serialization::IDeserializationContext* context);
    // Older lenses: materials appended as they resolve; elements without a uid add nulls first.
    void unstableMaterialsRead(Serialization::IDeserializationContext* context);

    // The script getters are those of BaseMeshVisual.
    void setMainMaterialForScript(const MaterialRef& material) { setMainMaterial(material); }
    [[noreturn]] void setMainPassForScript(const PassRef& pass) { setMainPass(pass); }

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Components

#pragma once
// The asset every visual draws with: an ordered list of passes, the first of which is the
// main pass. An entry may be empty. Copies never share a pass with their source.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Asset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"

namespace BV::Diorel::Resources {
class ShaderProvider;
}

namespace BV::Diorel::Primitives {

class Pass;

class Material : public Asset {
public:
    static constexpr std::string_view typeNameString = "Asset.Material";
    static int32_t getVisibility() { return 100; }

    explicit Material(Scene* scene);
    Material(Scene* scene, const BV::uid& id);

    // A material of one pass over a file shader; the scene may be null (engine materials,
    // whose shader then comes from the engine's resources).
    static std::shared_ptr<Material> makeSinglePass(Scene* scene, const std::string& materialName,
                                                    const std::string& passName, const std::string& shaderPath,
                                                    bool engineResource);

    // Appends a pass over a file shader, named by the path; "filename cannot be empty".
    Pass* createPass(const std::string& shaderPath, bool engineResource);
    // Appends a pass over the provider (which must exist).
    Pass* createPass(std::shared_ptr<Resources::ShaderProvider> provider);
    // Removes the first entry holding the pass; no effect when none does.
    void removePass(const Pass* pass);
    uint64_t getPassCount() const { return passes_.size(); }
    const std::vector<std::shared_ptr<Pass>>& getPasses() const { return passes_; }
    // "N\A" when the index is not below the count.
    std::shared_ptr<Pass> getPassForScript(uint64_t index) const;
    std::shared_ptr<Pass> getMainPassForScript() const { return getPassForScript(0); }
    // Replaces entry 0, or appends to an empty material.
    void setMainPass(std::shared_ptr<Pass> pass);

    std::shared_ptr<Material> clone() const { return std::shared_ptr<Material>(makeClone(false)); }
    std::shared_ptr<Material> deepClone() const { return std::shared_ptr<Material>(makeClone(true)); }
    // A new material of the same scene with copies of the passes (deep: copies of the
    // textures too); the copy's name is empty.
    Material* makeClone(bool deep) const;
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override {
        return makeClone(true);
    }

    void visit(IAssetVisitor* visitor) override {
        if (visitor)
            visitor->visit(this);
    }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == "Asset" || name == "ScriptObject" || name == typeNameString || name == "SerializableWithUID";
    }
    std::string toString() const override;

    static void bindScript(Scripting::Binder& binder);

private:
    std::vector<std::shared_ptr<Pass>> passes_;
};

}  // namespace BV::Diorel::Primitives

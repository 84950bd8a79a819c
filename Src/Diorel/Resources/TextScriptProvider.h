#pragma once
// The provider of a script kept inline in the scene file: it holds one script, read
// from and written into its own record, and never loads anything.

#include <memory>

#include "Src/Diorel/Primitives/Script.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"

namespace BV::Diorel::Resources {

class TextScriptProvider final : public ScriptProvider {
public:
    static constexpr std::string_view typeNameString = "Provider.TextScriptProvider";
    static int32_t getVisibility() { return 100; }

    explicit TextScriptProvider(Scene* scene)
        : ScriptProvider(scene), script_(std::make_shared<Primitives::Script>()) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || ScriptProvider::isOfType(name);
    }
    // The script reads "value", "scriptText" and "scriptType" from the provider's record.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    Primitives::Script* acquireInternal() override { return script_.get(); }
    // A new empty script; holders of the old one keep theirs.
    void clear() override { script_ = std::make_shared<Primitives::Script>(); }
    // Provider visitors never see inline scripts.
    void visit(IResourceProviderVisitor*) override {}

    // Whether the text is stored scrambled in the scene file; the text in memory stays plain.
    void setIsEncrypted(bool encrypted) { script_->setIsEncrypted(encrypted); }
    bool getIsEncrypted() const { return script_->isEncrypted(); }

private:
    std::shared_ptr<Primitives::Script> script_;
};

}  // namespace BV::Diorel::Resources
